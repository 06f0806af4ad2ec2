# Test registration for ctest, in the Linux build. Unit tests run natively;
# when TVR_WINDOWS_YAPISI names a Windows build folder, its unit tests and the
# process-level suites of the .exe run under Wine as well, against the same
# private CUPS and virtual label printer.
if(WIN32)
  return()
endif()

find_program(PYTHON3 python3 REQUIRED)
set(test_klasoru ${CMAKE_SOURCE_DIR}/tests)
set(calisma ${CMAKE_BINARY_DIR}/test_calisma)
set(cups_klasoru ${calisma}/cups)
set(wine_oneki ${calisma}/wineprefix)
# How every test reaches the Windows build: the prefix kept for the run,
# no debug channels, no Mono or Gecko to install.
set(wine_ortami "WINEPREFIX=${wine_oneki};WINEARCH=win64;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")

# Ports 9110 (the agent) and 9100 (the virtual printer) are shared: every
# test that uses them takes this lock, so they run one at a time.
set(port_kilidi "port9110;port9100")

# Private cupsd with raw queues that point at the virtual label printer.
add_test(NAME cups_baslat COMMAND ${PYTHON3} ${test_klasoru}/fikstur/ozel_cups.py baslat ${cups_klasoru})
add_test(NAME cups_durdur COMMAND ${PYTHON3} ${test_klasoru}/fikstur/ozel_cups.py durdur ${cups_klasoru})
set_tests_properties(cups_baslat PROPERTIES FIXTURES_SETUP cups)
set_tests_properties(cups_durdur PROPERTIES FIXTURES_CLEANUP cups)
set(cups_ortami "CUPS_SERVER=${cups_klasoru}/cups.sock;TVR_SANAL_YAZICI_ISLERI=${cups_klasoru}/isler")

# The virtual label printer that scripts/run prints to; it listens on a port
# of its own choosing, so it needs no lock.
find_program(NODE node REQUIRED)
add_test(NAME sanal_yazici_araci COMMAND ${NODE} --test ${CMAKE_SOURCE_DIR}/tools/sanal-yazici/sanal-yazici.test.mjs)
# The example page's client module on its own, over a stand-in fetch.
add_test(NAME istemci_modulu COMMAND ${NODE} --test ${test_klasoru}/tarayici/istemci.test.mjs)

# The update's HTTPS test server (ports 18443-18445), trusted through a test
# CA that is in the system store for the run only.
set(https_klasoru ${calisma}/https)
add_test(NAME https_baslat COMMAND ${PYTHON3} ${test_klasoru}/fikstur/https_sunucu.py baslat ${https_klasoru})
add_test(NAME https_durdur COMMAND ${PYTHON3} ${test_klasoru}/fikstur/https_sunucu.py durdur ${https_klasoru})
set_tests_properties(https_baslat PROPERTIES FIXTURES_SETUP https TIMEOUT 300)
set_tests_properties(https_durdur PROPERTIES FIXTURES_CLEANUP https)
set(https_ortami "TVR_TEST_HTTPS=https://localhost:18443;TVR_TEST_HTTPS_YABANCI=https://localhost:18444;TVR_TEST_VEKIL=http://127.0.0.1:18445")

# The tree is formatted by its .clang-format: a source that is not fails
# here, with the lines that differ. One version of the formatter, for each
# version formats a little differently.
find_program(CLANG_FORMAT clang-format-14 REQUIRED)
add_test(NAME bicim COMMAND sh -c "git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 '${CLANG_FORMAT}' --dry-run -Werror"
         WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})

# Unit runs print their failures and summary only (tests/fikstur/birim_calistir.sh),
# and name the test that hangs: under ctest's 900 s and 1200 s limits.
set(birim_calistir ${test_klasoru}/fikstur/birim_calistir.sh 840)
add_test(NAME birim COMMAND ${birim_calistir} $<TARGET_FILE:tavrinel_birim_testleri>)
set_tests_properties(birim PROPERTIES FIXTURES_REQUIRED "cups;https" RESOURCE_LOCK "${port_kilidi}"
                     ENVIRONMENT "${cups_ortami};${https_ortami}")

# One process-level suite, run unchanged against each build. The update
# suites first build the agent as 2.1 and 2.2 (guncelleme_derle_<platform>).
function(surec_testleri platform exe)
  set(ortam "TVR_AJAN=${exe};TVR_PLATFORM=${platform};TVR_KOK=${CMAKE_SOURCE_DIR}")
  add_test(NAME guncelleme_derle_${platform} COMMAND ${PYTHON3} ${test_klasoru}/ortak/guncelleme_destek.py derle)
  set_tests_properties(guncelleme_derle_${platform} PROPERTIES
    FIXTURES_SETUP guncelleme_${platform} TIMEOUT 3600 ENVIRONMENT "${ortam}")
  file(GLOB dosyalar CONFIGURE_DEPENDS ${test_klasoru}/suitler/*_test.py)
  foreach(dosya IN LISTS dosyalar)
    get_filename_component(ad ${dosya} NAME_WE)
    # The window an installer asks to close exists on Windows only.
    if(ad STREQUAL "kapanis_istegi_test" AND NOT platform STREQUAL "windows")
      continue()
    endif()
    add_test(NAME ${ad}_${platform} COMMAND ${PYTHON3} ${dosya})
    set(gerekenler cups ${ARGN})
    if(ad MATCHES "^guncelleme_")
      list(APPEND gerekenler guncelleme_${platform})
    endif()
    set_tests_properties(${ad}_${platform} PROPERTIES
      FIXTURES_REQUIRED "${gerekenler}" RESOURCE_LOCK "${port_kilidi}" TIMEOUT 900
      ENVIRONMENT "${cups_ortami};TVR_AJAN=${exe};TVR_PLATFORM=${platform};TVR_KOK=${CMAKE_SOURCE_DIR};${wine_ortami}")
  endforeach()
endfunction()

surec_testleri(linux $<TARGET_FILE:TavrinelZebraAjani>)

if(TVR_WINDOWS_YAPISI)
  add_test(NAME wine_hazirla COMMAND ${test_klasoru}/fikstur/wine_onek.sh hazirla ${wine_oneki})
  add_test(NAME wine_durdur COMMAND ${test_klasoru}/fikstur/wine_onek.sh durdur ${wine_oneki})
  set_tests_properties(wine_hazirla PROPERTIES FIXTURES_SETUP wine FIXTURES_REQUIRED cups
                       ENVIRONMENT "${cups_ortami}")
  set_tests_properties(wine_durdur PROPERTIES FIXTURES_CLEANUP wine)
  add_test(NAME birim_wine COMMAND ${birim_calistir} wine ${TVR_WINDOWS_YAPISI}/tavrinel_birim_testleri.exe)
  set_tests_properties(birim_wine PROPERTIES FIXTURES_REQUIRED "cups;wine;https"
    RESOURCE_LOCK "${port_kilidi}" TIMEOUT 900
    ENVIRONMENT "${cups_ortami};${https_ortami};${wine_ortami}")
  surec_testleri(windows ${TVR_WINDOWS_YAPISI}/TavrinelZebraAjani.exe wine)
  # The browser policies of docs/, loaded into the test prefix's registry
  # (and taken out again); no port, so no lock.
  add_test(NAME tarayici_politikalari COMMAND ${PYTHON3} ${test_klasoru}/paket/tarayici_politikalari.py)
  set_tests_properties(tarayici_politikalari PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 600
    ENVIRONMENT "TVR_KOK=${CMAKE_SOURCE_DIR};${wine_ortami}")
endif()
