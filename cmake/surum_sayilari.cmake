# The numeric forms of the version text TVR_SURUM ("2.1", "2.1.3", "2.2-rc1").
# Windows' version resource holds four 16-bit numbers and an MSI product
# version three (the first two below 256): both are taken from the leading
# dotted numbers of the text, missing places being 0. A text that begins with
# no number (a developer's "dev") gives 0.0.0.0; a number too large for its
# place stops the build rather than wrap, since a wrapped version would make
# an older build look newer to Windows Installer.
#
# Script mode prints the forms, for the tests: cmake -DSURUM=2.1.3 -P surum_sayilari.cmake

function(tvr_surum_sayilari metin kaynak_degiskeni msi_degiskeni)
  string(REGEX MATCH "^[0-9]+(\\.[0-9]+)*" bas "${metin}")
  set(sayilar)
  if(bas)
    string(REPLACE "." ";" sayilar "${bas}")
  endif()
  list(LENGTH sayilar adet)
  if(adet GREATER 4)
    list(SUBLIST sayilar 0 4 sayilar)
  endif()
  while(adet LESS 4)
    list(APPEND sayilar 0)
    list(LENGTH sayilar adet)
  endwhile()
  set(temiz)
  foreach(s IN LISTS sayilar)
    # Leading zeros go ("007" is 7); a long run of digits is caught by its
    # length, before any comparison as a number could overflow.
    string(REGEX REPLACE "^0+([0-9])" "\\1" s "${s}")
    string(LENGTH "${s}" uzunluk)
    if(uzunluk GREATER 5 OR s GREATER 65535)
      message(FATAL_ERROR "TVR_SURUM '${metin}': ${s} does not fit a Windows version number (at most 65535)")
    endif()
    list(APPEND temiz ${s})
  endforeach()
  list(GET temiz 0 ana)
  list(GET temiz 1 ara)
  list(GET temiz 2 yama)
  if(ana GREATER 255 OR ara GREATER 255)
    message(FATAL_ERROR "TVR_SURUM '${metin}': an MSI product version allows at most 255 in its first two places")
  endif()
  list(JOIN temiz "," kaynak)
  set(${kaynak_degiskeni} "${kaynak}" PARENT_SCOPE)
  set(${msi_degiskeni} "${ana}.${ara}.${yama}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  tvr_surum_sayilari("${SURUM}" kaynak msi)
  message("${kaynak} ${msi}")
endif()
