# Hardening: sanitizer builds of the Linux agent and its unit tests, and the
# libFuzzer targets of tests/fuzz.
#
# A sanitizer build goes into a build folder of its own:
#   scripts/build linux build/asan -DTVR_TEMIZLEYICI=adres -DTVR_FUZZ=ON \
#     -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14
#   scripts/build linux build/tsan -DTVR_TEMIZLEYICI=is_parcacigi
# and the Linux build that runs ctest registers their runs (in
# cmake/testler.cmake) when TVR_ADRES_YAPISI / TVR_IS_PARCACIGI_YAPISI name
# those folders.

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
