# What turns the built agent into something an administrator installs: on
# Windows the version resource and manifest inside the .exe and the per-user
# MSI package, on Linux the systemd user unit (and the Debian package that
# scripts/deb makes from a build). Their checks (tests/paket) are rows of
# the test table in cmake/testler.cmake.
set(paket_klasoru ${CMAKE_SOURCE_DIR}/paket)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/surum_sayilari.cmake)
  tvr_surum_sayilari("${TVR_SURUM}" TVR_SURUM_KAYNAK TVR_SURUM_MSI)
  string(REPLACE "," "." TVR_SURUM_NOKTALI "${TVR_SURUM_KAYNAK}")
  enable_language(RC)
  set(TVR_MANIFEST_YOLU ${CMAKE_BINARY_DIR}/uretilen/ajan.manifest)
  configure_file(${paket_klasoru}/ajan.manifest ${TVR_MANIFEST_YOLU} @ONLY)
  configure_file(${paket_klasoru}/surum.rc.in ${CMAKE_BINARY_DIR}/uretilen/surum.rc @ONLY)
  target_sources(TavrinelZebraAjani PRIVATE ${CMAKE_BINARY_DIR}/uretilen/surum.rc)
  # windres does not see the manifest as a dependency of the .rc.
  set_source_files_properties(${CMAKE_BINARY_DIR}/uretilen/surum.rc PROPERTIES
                              OBJECT_DEPENDS ${TVR_MANIFEST_YOLU})
endif()

# Authenticode: with a code-signing certificate the program is signed right
# after it is linked, so the MSI is made from the signed program, and the MSI
# is signed in turn. scripts/authenticode does the signing, as it does for
# `scripts/sign-release authenticode`; it reads the certificate's password
# from the environment when it runs, so the password is in no file here.
set(TVR_KOD_IMZASI "" CACHE FILEPATH
    "PKCS#12 file the Windows program and MSI are Authenticode-signed with (password: environment variable TVR_KOD_IMZASI_PAROLASI); empty: unsigned")
set(TVR_ZAMAN_DAMGASI "" CACHE STRING
    "RFC 3161 time-stamp server for the Authenticode signatures; empty: no time stamp")
set(tvr_imzala)
if(WIN32 AND TVR_KOD_IMZASI)
  if(NOT EXISTS "${TVR_KOD_IMZASI}")
    message(FATAL_ERROR "TVR_KOD_IMZASI names no file: ${TVR_KOD_IMZASI}")
  endif()
  if(TVR_HATA_NOKTALARI)
    message(FATAL_ERROR "TVR_KOD_IMZASI: a build with the test-only fault points (TVR_HATA_NOKTALARI) is never signed")
  endif()
  find_program(TVR_OSSLSIGNCODE osslsigncode REQUIRED)
  set(tvr_imzala ${CMAKE_COMMAND} -E env TVR_ZAMAN_DAMGASI=${TVR_ZAMAN_DAMGASI}
                 ${CMAKE_SOURCE_DIR}/scripts/authenticode ${TVR_KOD_IMZASI})
  add_custom_command(TARGET TavrinelZebraAjani POST_BUILD
    COMMAND ${tvr_imzala} $<TARGET_FILE:TavrinelZebraAjani>
    COMMENT "Authenticode signature of TavrinelZebraAjani.exe" VERBATIM)
  # A new certificate signs the program again.
  set_property(TARGET TavrinelZebraAjani APPEND PROPERTY LINK_DEPENDS
               ${TVR_KOD_IMZASI} ${CMAKE_SOURCE_DIR}/scripts/authenticode)
endif()

# build/windows/TavrinelZebraAjani-<version>.msi, with every build of the
# program, when the tools are there (scripts/setup installs them).
if(WIN32)
  find_program(TVR_WIXL wixl)
  find_program(TVR_MSIBUILD msibuild)
  if(TVR_WIXL AND TVR_MSIBUILD)
    set(msi_dosyasi ${CMAKE_BINARY_DIR}/TavrinelZebraAjani-${TVR_SURUM}.msi)
    set(msi_imzasi)
    if(tvr_imzala)
      set(msi_imzasi COMMAND ${tvr_imzala} ${msi_dosyasi})
    endif()
    add_custom_command(OUTPUT ${msi_dosyasi}
      COMMAND ${CMAKE_SOURCE_DIR}/scripts/msi $<TARGET_FILE:TavrinelZebraAjani> ${TVR_SURUM} ${msi_dosyasi}
      ${msi_imzasi}
      DEPENDS TavrinelZebraAjani ${CMAKE_SOURCE_DIR}/scripts/msi ${paket_klasoru}/TavrinelZebraAjani.wxs
              ${CMAKE_CURRENT_LIST_DIR}/surum_sayilari.cmake ${TVR_KOD_IMZASI}
      COMMENT "MSI package ${msi_dosyasi}" VERBATIM)
    add_custom_target(msi ALL DEPENDS ${msi_dosyasi})
  else()
    message(STATUS "wixl or msibuild not found: no MSI package (scripts/setup installs them)")
  endif()
endif()
