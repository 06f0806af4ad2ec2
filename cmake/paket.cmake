# What turns the built agent into something an administrator installs: on
# Windows the version resource and manifest inside the .exe and the per-user
# MSI package, on Linux the systemd user unit. The checks of these, in the
# Linux build, are registered here as well.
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

# build/windows/TavrinelZebraAjani-<version>.msi, with every build of the
# program, when the tools are there (scripts/setup installs them).
if(WIN32)
  find_program(TVR_WIXL wixl)
  find_program(TVR_MSIBUILD msibuild)
  if(TVR_WIXL AND TVR_MSIBUILD)
    set(msi_dosyasi ${CMAKE_BINARY_DIR}/TavrinelZebraAjani-${TVR_SURUM}.msi)
    add_custom_command(OUTPUT ${msi_dosyasi}
      COMMAND ${CMAKE_SOURCE_DIR}/scripts/msi $<TARGET_FILE:TavrinelZebraAjani> ${TVR_SURUM} ${msi_dosyasi}
      DEPENDS TavrinelZebraAjani ${CMAKE_SOURCE_DIR}/scripts/msi ${paket_klasoru}/TavrinelZebraAjani.wxs
              ${CMAKE_CURRENT_LIST_DIR}/surum_sayilari.cmake
      COMMENT "MSI package ${msi_dosyasi}" VERBATIM)
    add_custom_target(msi ALL DEPENDS ${msi_dosyasi})
  else()
    message(STATUS "wixl or msibuild not found: no MSI package (scripts/setup installs them)")
  endif()
endif()

# ---- Checks, in the Linux build (after the test settings are known) -------
function(tvr_paket_testleri)
  if(WIN32 OR NOT TVR_TESTLER)
    return()
  endif()
  set(ortak_ortam "TVR_KOK=${CMAKE_SOURCE_DIR};TVR_WINDOWS_YAPISI=${TVR_WINDOWS_YAPISI}")
  add_test(NAME surum_kaynagi COMMAND ${PYTHON3} ${CMAKE_SOURCE_DIR}/tests/surum_kaynagi.py)
  set_tests_properties(surum_kaynagi PROPERTIES ENVIRONMENT "${ortak_ortam}")
  add_test(NAME systemd_birimi COMMAND ${PYTHON3} ${CMAKE_SOURCE_DIR}/tests/systemd_birimi.py)
  set_tests_properties(systemd_birimi PROPERTIES
    ENVIRONMENT "${ortak_ortam};TVR_AJAN=$<TARGET_FILE:TavrinelZebraAjani>")
  if(TVR_WINDOWS_YAPISI)
    # Installs under Wine in a prefix of its own and starts the agent on the
    # shared port, so it takes the port lock like the process suites.
    add_test(NAME msi_kurulumu COMMAND ${PYTHON3} ${CMAKE_SOURCE_DIR}/tests/msi_kurulumu.py)
    set_tests_properties(msi_kurulumu PROPERTIES RESOURCE_LOCK "${port_kilidi}" TIMEOUT 600
      ENVIRONMENT "${ortak_ortam};TVR_CALISMA=${CMAKE_BINARY_DIR}/test_calisma")
  endif()
endfunction()
cmake_language(DEFER CALL tvr_paket_testleri)
