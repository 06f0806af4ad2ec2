# Hardening: sanitizer builds of the Linux agent and its unit tests, and the
# libFuzzer targets of tests/fuzz.
#
# A sanitizer build goes into a build folder of its own:
#   scripts/build linux build/asan -DTVR_TEMIZLEYICI=adres -DTVR_FUZZ=ON \
#     -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14
#   scripts/build linux build/tsan -DTVR_TEMIZLEYICI=is_parcacigi
# and the Linux build that runs ctest registers their runs when
# TVR_ADRES_YAPISI / TVR_IS_PARCACIGI_YAPISI name those folders.

# The options are declared with the others in CMakeLists.txt.

# ---- Instrumented build ----------------------------------------------------------
set(temizleyici_bayraklari)
if(TVR_TEMIZLEYICI STREQUAL "adres")
  # Every report ends the process: a run with a report is a failed run.
  set(temizleyici_bayraklari -fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(TVR_TEMIZLEYICI STREQUAL "is_parcacigi")
  set(temizleyici_bayraklari -fsanitize=thread)
elseif(TVR_TEMIZLEYICI)
  message(FATAL_ERROR "TVR_TEMIZLEYICI is adres, is_parcacigi or empty: '${TVR_TEMIZLEYICI}'")
endif()
if(TVR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TVR_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14")
  endif()
  if(TVR_TEMIZLEYICI STREQUAL "is_parcacigi")
    message(FATAL_ERROR "TVR_FUZZ goes with TVR_TEMIZLEYICI=adres, not is_parcacigi")
  endif()
  # Coverage for libFuzzer in the library too; the unit tests run with it unharmed.
  list(APPEND temizleyici_bayraklari -fsanitize=fuzzer-no-link)
endif()

if(temizleyici_bayraklari AND NOT WIN32)
  # -O1 with line tables: reports name source lines, and the Beast units,
  # heavy with templates, are spared the optimiser's full work on top of the
  # instrumentation.
  # Assertions stay on.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(satir_bilgisi -gline-tables-only)
  else()
    set(satir_bilgisi -g1)
  endif()
  set(derleme ${temizleyici_bayraklari} -O1 -fno-omit-frame-pointer ${satir_bilgisi} -UNDEBUG)
  target_compile_options(tavrinel PUBLIC ${derleme})
  target_link_options(tavrinel PUBLIC ${temizleyici_bayraklari})
  # GoogleTest too: its threads and locks must be visible to TSan.
  foreach(hedef gtest gtest_main gmock)
    if(TARGET ${hedef})
      target_compile_options(${hedef} PRIVATE ${derleme})
    endif()
  endforeach()
endif()

# ---- Fuzz targets: tests/fuzz/<ad>.cpp gives fuzz_<ad> ---------------------------------
set(fuzz_klasoru ${CMAKE_SOURCE_DIR}/tests/fuzz)
file(GLOB fuzz_kaynaklari CONFIGURE_DEPENDS ${fuzz_klasoru}/*.cpp)
if(TVR_FUZZ AND NOT WIN32)
  # The test doubles and their support (the fake spooler, one connection
  # without a listener, the log's catcher), compiled once for every target.
  add_library(tavrinel_sahte OBJECT ${sahte_kaynaklari} ${destek_kaynaklari})
  target_include_directories(tavrinel_sahte PUBLIC ${test_destegi})
  target_link_libraries(tavrinel_sahte PUBLIC tavrinel)
  foreach(kaynak IN LISTS fuzz_kaynaklari)
    get_filename_component(ad ${kaynak} NAME_WE)
    add_executable(fuzz_${ad} ${kaynak})
    target_link_libraries(fuzz_${ad} PRIVATE tavrinel_sahte tavrinel)
    target_link_options(fuzz_${ad} PRIVATE -fsanitize=fuzzer)
  endforeach()
endif()

# ---- Runs registered in the Linux build that runs ctest -------------------------------
if(WIN32 OR NOT TVR_TESTLER)
  return()
endif()

# Any report fails the run: the first one ends the process with a failing code.
set(asan_secenekleri "ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:exitcode=23:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:strict_string_checks=1:handle_abort=1")
set(ubsan_secenekleri "UBSAN_OPTIONS=halt_on_error=1:exitcode=24:print_stacktrace=1:report_error_type=1")
set(tsan_secenekleri "TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=${test_klasoru}/destek/tsan.supp")
set(sembolleyici "")
find_program(LLVM_SEMBOLLEYICI NAMES llvm-symbolizer-14 llvm-symbolizer)
if(LLVM_SEMBOLLEYICI)
  set(sembolleyici "ASAN_SYMBOLIZER_PATH=${LLVM_SEMBOLLEYICI};TSAN_SYMBOLIZER_PATH=${LLVM_SEMBOLLEYICI};UBSAN_SYMBOLIZER_PATH=${LLVM_SEMBOLLEYICI}")
endif()

# A run of another build's binary with the fixtures, locks and environment
# of the test `ornek` of this build (so both follow the same setup), TVR_AJAN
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
  add_test(NAME adres_raporlari_hazirla
           COMMAND ${PYTHON3} ${test_klasoru}/fikstur/temizleyici_raporlari.py hazirla ${rapor_klasoru})
  add_test(NAME adres_raporlari_denetle
           COMMAND ${PYTHON3} ${test_klasoru}/fikstur/temizleyici_raporlari.py denetle ${rapor_klasoru})
  set_tests_properties(adres_raporlari_hazirla PROPERTIES FIXTURES_SETUP adres_ajan)
  set_tests_properties(adres_raporlari_denetle PROPERTIES FIXTURES_CLEANUP adres_ajan)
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
    add_test(NAME fuzz_${ad} COMMAND ${TVR_ADRES_YAPISI}/fuzz_${ad}
      -max_total_time=${TVR_FUZZ_SURESI} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 ${sozluk}
      -artifact_prefix=${calisma}/fuzz/${ad}- ${derlem} ${fuzz_klasoru}/derlem/${ad})
    set_tests_properties(fuzz_${ad} PROPERTIES TIMEOUT 300 ENVIRONMENT "${adres_ortami}")
  endforeach()
endif()

if(TVR_IS_PARCACIGI_YAPISI)
  add_test(NAME birim_is_parcacigi COMMAND ${birim_calistir} ${TVR_IS_PARCACIGI_YAPISI}/tavrinel_birim_testleri)
  ornek_gibi(birim_is_parcacigi birim "" "${tsan_secenekleri};${sembolleyici}")
endif()
