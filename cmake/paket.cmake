# What turns the built agent into something an administrator installs: on
# Windows the version resource and manifest inside the .exe and the per-user
# MSI package, on Linux the systemd user unit. The checks of these, in the
# Linux build, are registered here as well.
include(${CMAKE_CURRENT_LIST_DIR}/surum_sayilari.cmake)
tvr_surum_sayilari("${TVR_SURUM}" TVR_SURUM_KAYNAK TVR_SURUM_MSI)
string(REPLACE "," "." TVR_SURUM_NOKTALI "${TVR_SURUM_KAYNAK}")
set(paket_klasoru ${CMAKE_SOURCE_DIR}/paket)

if(WIN32)
  enable_language(RC)
  set(TVR_MANIFEST_YOLU ${CMAKE_BINARY_DIR}/uretilen/ajan.manifest)
  configure_file(${paket_klasoru}/ajan.manifest ${TVR_MANIFEST_YOLU} @ONLY)
  configure_file(${paket_klasoru}/surum.rc.in ${CMAKE_BINARY_DIR}/uretilen/surum.rc @ONLY)
  target_sources(TavrinelZebraAjani PRIVATE ${CMAKE_BINARY_DIR}/uretilen/surum.rc)
  # windres does not see the manifest as a dependency of the .rc.
  set_source_files_properties(${CMAKE_BINARY_DIR}/uretilen/surum.rc PROPERTIES
                              OBJECT_DEPENDS ${TVR_MANIFEST_YOLU})
endif()
