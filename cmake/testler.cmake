# Test registration for ctest, in the Linux build: every test is a row of one
# table (tvr_testi below), its fixtures, lock, time limit and environment
# written as data. Unit tests run natively; when TVR_WINDOWS_YAPISI names a
# Windows build folder, its unit tests and the process-level suites of the
# .exe run under Wine as well, against the same private CUPS and virtual
# label printer; then the runs of the sanitizer builds, and the packaging
# checks.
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

# One row of the test table: a test, its command and its settings as data.
#   tvr_testi(AD KOMUT program arg... [KURAR fixture] [BITIRIR fixture]
#             [GEREKLI fixture...] [KILITLI] [SURE seconds] [ORTAM VAR=value...])
# KURAR and BITIRIR make the test a fixture's set-up or clean-up; GEREKLI
# names the fixtures it needs; KILITLI takes the port lock; SURE is its
# time limit (ctest's own default when left out).
function(tvr_testi ad)
  cmake_parse_arguments(PARSE_ARGV 1 t "KILITLI" "KURAR;BITIRIR;SURE" "KOMUT;GEREKLI;ORTAM")
  if(t_UNPARSED_ARGUMENTS OR NOT t_KOMUT)
    message(FATAL_ERROR "tvr_testi(${ad}): unknown settings '${t_UNPARSED_ARGUMENTS}' or no KOMUT")
  endif()
  add_test(NAME ${ad} COMMAND ${t_KOMUT})
  set(ayarlar KURAR BITIRIR GEREKLI SURE ORTAM)
  set(ozellikler FIXTURES_SETUP FIXTURES_CLEANUP FIXTURES_REQUIRED TIMEOUT ENVIRONMENT)
  foreach(ayar ozellik IN ZIP_LISTS ayarlar ozellikler)
    if(DEFINED t_${ayar})
      set_tests_properties(${ad} PROPERTIES ${ozellik} "${t_${ayar}}")
    endif()
  endforeach()
  if(t_KILITLI)
    set_tests_properties(${ad} PROPERTIES RESOURCE_LOCK "${port_kilidi}")
  endif()
endfunction()

# Private cupsd with raw queues that point at the virtual label printer.
set(cups_ortami "CUPS_SERVER=${cups_klasoru}/cups.sock;TVR_SANAL_YAZICI_ISLERI=${cups_klasoru}/isler")
tvr_testi(cups_baslat KOMUT ${PYTHON3} ${test_klasoru}/fikstur/ozel_cups.py baslat ${cups_klasoru} KURAR cups)
tvr_testi(cups_durdur KOMUT ${PYTHON3} ${test_klasoru}/fikstur/ozel_cups.py durdur ${cups_klasoru} BITIRIR cups)

# The virtual label printer that scripts/run prints to; it listens on a port
# of its own choosing, so it needs no lock.
find_program(NODE node REQUIRED)
tvr_testi(sanal_yazici_araci KOMUT ${NODE} --test ${CMAKE_SOURCE_DIR}/tools/sanal-yazici/sanal-yazici.test.mjs)
# The example page's client module on its own, over a stand-in fetch.
tvr_testi(istemci_modulu KOMUT ${NODE} --test ${test_klasoru}/tarayici/istemci.test.mjs)

# The update's HTTPS test server (ports 18443-18445), trusted through a test
# CA that is in the system store for the run only.
set(https_klasoru ${calisma}/https)
tvr_testi(https_baslat KOMUT ${PYTHON3} ${test_klasoru}/fikstur/https_sunucu.py baslat ${https_klasoru}
          KURAR https SURE 300)
tvr_testi(https_durdur KOMUT ${PYTHON3} ${test_klasoru}/fikstur/https_sunucu.py durdur ${https_klasoru}
          BITIRIR https)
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
tvr_testi(birim KOMUT ${birim_calistir} $<TARGET_FILE:tavrinel_birim_testleri>
          GEREKLI cups https KILITLI ORTAM ${cups_ortami} ${https_ortami})

# The process-level suites of tests/suitler, each run unchanged against
# each build. The update suites first build the agent as 2.1 and 2.2
# (guncelleme_derle_<platform>).
function(surec_testleri platform exe)
  set(ortam TVR_AJAN=${exe} TVR_PLATFORM=${platform} TVR_KOK=${CMAKE_SOURCE_DIR})
  tvr_testi(guncelleme_derle_${platform} KOMUT ${PYTHON3} ${test_klasoru}/ortak/guncelleme_destek.py derle
            KURAR guncelleme_${platform} SURE 3600 ORTAM ${ortam})
  file(GLOB dosyalar CONFIGURE_DEPENDS ${test_klasoru}/suitler/*_test.py)
  foreach(dosya IN LISTS dosyalar)
    get_filename_component(ad ${dosya} NAME_WE)
    # The window an installer asks to close exists on Windows only.
    if(ad STREQUAL "kapanis_istegi_test" AND NOT platform STREQUAL "windows")
      continue()
    endif()
    set(gerekenler cups ${ARGN})
    if(ad MATCHES "^guncelleme_")
      list(APPEND gerekenler guncelleme_${platform})
    endif()
    tvr_testi(${ad}_${platform} KOMUT ${PYTHON3} ${dosya} GEREKLI ${gerekenler} KILITLI SURE 900
              ORTAM ${cups_ortami} ${ortam} ${wine_ortami})
  endforeach()
endfunction()

surec_testleri(linux $<TARGET_FILE:TavrinelZebraAjani>)

if(TVR_WINDOWS_YAPISI)
  tvr_testi(wine_hazirla KOMUT ${test_klasoru}/fikstur/wine_onek.sh hazirla
            KURAR wine GEREKLI cups ORTAM ${cups_ortami} ${wine_ortami})
  tvr_testi(wine_durdur KOMUT ${test_klasoru}/fikstur/wine_onek.sh durdur BITIRIR wine ORTAM ${wine_ortami})
  tvr_testi(birim_wine KOMUT ${birim_calistir} wine ${TVR_WINDOWS_YAPISI}/tavrinel_birim_testleri.exe
            GEREKLI cups wine https KILITLI SURE 900 ORTAM ${cups_ortami} ${https_ortami} ${wine_ortami})
  surec_testleri(windows ${TVR_WINDOWS_YAPISI}/TavrinelZebraAjani.exe wine)
  # The browser policies of docs/, loaded into the test prefix's registry
  # (and taken out again); no port, so no lock.
  tvr_testi(tarayici_politikalari KOMUT ${PYTHON3} ${test_klasoru}/paket/tarayici_politikalari.py
            GEREKLI wine SURE 600 ORTAM TVR_KOK=${CMAKE_SOURCE_DIR} ${wine_ortami})
endif()

# ---- Runs of the sanitizer builds (cmake/sertlik.cmake builds them) ----------
# Any report fails the run: the first one ends the process with a failing code.
set(asan_secenekleri "ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:exitcode=23:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:strict_string_checks=1:handle_abort=1")
set(ubsan_secenekleri "UBSAN_OPTIONS=halt_on_error=1:exitcode=24:print_stacktrace=1:report_error_type=1")
set(tsan_secenekleri "TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=${test_klasoru}/destek/tsan.supp")
set(sembolleyici "")
find_program(LLVM_SEMBOLLEYICI NAMES llvm-symbolizer-14 llvm-symbolizer)
if(LLVM_SEMBOLLEYICI)
  set(sembolleyici "ASAN_SYMBOLIZER_PATH=${LLVM_SEMBOLLEYICI};TSAN_SYMBOLIZER_PATH=${LLVM_SEMBOLLEYICI};UBSAN_SYMBOLIZER_PATH=${LLVM_SEMBOLLEYICI}")
endif()

# A row that copies another: a run of another build's binary with the
# fixtures, locks and environment of the test `ornek` of this build (so both follow the same setup), TVR_AJAN
# pointing at `ajan` when given, and the sanitizer settings `ek`.
function(ornek_gibi ad ornek ajan ek)
  get_test_property(${ornek} ENVIRONMENT ortam)
  get_test_property(${ornek} FIXTURES_REQUIRED fiksturler)
  get_test_property(${ornek} RESOURCE_LOCK kilitler)
  foreach(degisken ortam fiksturler kilitler)
    if(NOT ${degisken})
      set(${degisken} "")
    endif()
  endforeach()
  if(ajan)
    list(TRANSFORM ortam REPLACE "^TVR_AJAN=.*$" "TVR_AJAN=${ajan}")
  endif()
  list(APPEND ortam ${ek})
  list(APPEND fiksturler ${ARGN})
  list(REMOVE_ITEM fiksturler "")
  set_tests_properties(${ad} PROPERTIES ENVIRONMENT "${ortam}" FIXTURES_REQUIRED "${fiksturler}"
                       RESOURCE_LOCK "${kilitler}" TIMEOUT 1800)
endfunction()

if(TVR_ADRES_YAPISI)
  set(adres_ortami "${asan_secenekleri};${ubsan_secenekleri};${sembolleyici}")
  # The descriptor exhaustion test is left out: UBSan checks a pointer's
  # memory through a pipe, which fails then and reads as a bad vptr.
  add_test(NAME birim_adres COMMAND ${birim_calistir} ${TVR_ADRES_YAPISI}/tavrinel_birim_testleri
           --gtest_filter=-SunucuPosix.RunningOutOfDescriptorsPausesAcceptingOnly)
  ornek_gibi(birim_adres birim "" "${adres_ortami}")

  # The process-level suites against the instrumented agent. Its reports go
  # to files (the suites read only its replies and exit codes); the cleanup
  # step fails when any was written.
  set(rapor_klasoru ${calisma}/temizleyici_raporlari)
  tvr_testi(adres_raporlari_hazirla KOMUT ${PYTHON3} ${test_klasoru}/fikstur/temizleyici_raporlari.py hazirla
            ${rapor_klasoru} KURAR adres_ajan)
  tvr_testi(adres_raporlari_denetle KOMUT ${PYTHON3} ${test_klasoru}/fikstur/temizleyici_raporlari.py denetle
            ${rapor_klasoru} BITIRIR adres_ajan)
  # The update suite is left out: it swaps builds of its own, made without
  # the sanitizer, so a run here would only build and test them again.
  file(GLOB dosyalar CONFIGURE_DEPENDS ${test_klasoru}/suitler/*_test.py)
  list(FILTER dosyalar EXCLUDE REGEX "/guncelleme_test\\.py$")
  foreach(dosya IN LISTS dosyalar)
    get_filename_component(ad ${dosya} NAME_WE)
    add_test(NAME ${ad}_adres COMMAND ${PYTHON3} ${dosya})
    ornek_gibi(${ad}_adres ${ad}_linux ${TVR_ADRES_YAPISI}/TavrinelZebraAjani
              "${asan_secenekleri}:log_path=${rapor_klasoru}/asan;${ubsan_secenekleri}:log_path=${rapor_klasoru}/ubsan;${sembolleyici};TVR_TEMIZLEYICI=adres"
              adres_ajan)
  endforeach()

  # A short run of each fuzz target from its committed seeds; what it
  # finds new stays in the build folder, a crash fails the test.
  foreach(kaynak IN LISTS fuzz_kaynaklari)
    get_filename_component(ad ${kaynak} NAME_WE)
    set(derlem ${calisma}/fuzz/${ad})
    file(MAKE_DIRECTORY ${derlem})
    set(sozluk)
    if(EXISTS ${fuzz_klasoru}/${ad}.dict)
      set(sozluk -dict=${fuzz_klasoru}/${ad}.dict)
    endif()
    tvr_testi(fuzz_${ad} KOMUT ${TVR_ADRES_YAPISI}/fuzz_${ad}
      -max_total_time=${TVR_FUZZ_SURESI} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 ${sozluk}
      -artifact_prefix=${calisma}/fuzz/${ad}- ${derlem} ${fuzz_klasoru}/derlem/${ad}
      SURE 300 ORTAM ${adres_ortami})
  endforeach()
endif()

if(TVR_IS_PARCACIGI_YAPISI)
  add_test(NAME birim_is_parcacigi COMMAND ${birim_calistir} ${TVR_IS_PARCACIGI_YAPISI}/tavrinel_birim_testleri)
  ornek_gibi(birim_is_parcacigi birim "" "${tsan_secenekleri};${sembolleyici}")
endif()

# The packaging checks of tests/paket: what cmake/paket.cmake builds, as an
# administrator receives it.
set(paket_ortami TVR_KOK=${CMAKE_SOURCE_DIR} TVR_WINDOWS_YAPISI=${TVR_WINDOWS_YAPISI})
set(ajan_ortami TVR_AJAN=$<TARGET_FILE:TavrinelZebraAjani>)
tvr_testi(surum_kaynagi KOMUT ${PYTHON3} ${test_klasoru}/paket/surum_kaynagi.py ORTAM ${paket_ortami})
tvr_testi(systemd_birimi KOMUT ${PYTHON3} ${test_klasoru}/paket/systemd_birimi.py
          ORTAM ${paket_ortami} ${ajan_ortami})
# The Debian package of this build's agent (scripts/deb): lintian, then
# installed on this machine, run under a user's systemd on the shared
# port and purged, so it takes the port lock like the process suites.
tvr_testi(deb_paketi KOMUT ${PYTHON3} ${test_klasoru}/paket/deb_paketi.py KILITLI SURE 900
          ORTAM ${paket_ortami} ${ajan_ortami} TVR_CALISMA=${calisma})
if(TVR_WINDOWS_YAPISI)
  # Installs under Wine in a prefix of its own and starts the agent on the
  # shared port, so it takes the port lock like the process suites.
  tvr_testi(msi_kurulumu KOMUT ${PYTHON3} ${test_klasoru}/paket/msi_kurulumu.py KILITLI SURE 600
            ORTAM ${paket_ortami} TVR_CALISMA=${calisma} ${wine_ortami})

  # Authenticode: the Windows build once more, beside the one under test
  # and signed with a test certificate that the checks make themselves;
  # then the signatures, and the signed program and package run as the
  # unsigned ones are.
  set(imzali_yapi ${TVR_WINDOWS_YAPISI}-imzali)
  set(imza_ortami ${paket_ortami} TVR_IMZALI_YAPI=${imzali_yapi}
      TVR_KOD_IMZASI_KLASORU=${calisma}/kod_imzasi TVR_CALISMA=${calisma})
  tvr_testi(kod_imzasi_derle KOMUT ${PYTHON3} ${test_klasoru}/paket/kod_imzasi.py derle
            KURAR kod_imzasi SURE 3600 ORTAM ${imza_ortami})
  tvr_testi(kod_imzasi KOMUT ${PYTHON3} ${test_klasoru}/paket/kod_imzasi.py
            GEREKLI kod_imzasi SURE 600 ORTAM ${imza_ortami})
  tvr_testi(msi_kurulumu_imzali KOMUT ${PYTHON3} ${test_klasoru}/paket/msi_kurulumu.py
            GEREKLI kod_imzasi KILITLI SURE 600
            ORTAM TVR_KOK=${CMAKE_SOURCE_DIR} TVR_WINDOWS_YAPISI=${imzali_yapi} TVR_CALISMA=${calisma}
                  ${wine_ortami})
  tvr_testi(omurga_test_windows_imzali KOMUT ${PYTHON3} ${test_klasoru}/suitler/omurga_test.py
            GEREKLI cups wine kod_imzasi KILITLI SURE 900
            ORTAM ${cups_ortami} TVR_AJAN=${imzali_yapi}/TavrinelZebraAjani.exe TVR_PLATFORM=windows
                  TVR_KOK=${CMAKE_SOURCE_DIR} ${wine_ortami})
endif()
