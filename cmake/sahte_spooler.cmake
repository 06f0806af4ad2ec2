# TavrinelZebraAjaniSahte: the agent over the scripted fake spooler
# (tests/destek/spooler_sahte_sistem.cpp, configured from the environment),
# for the load tests and the benchmarks. Its own entry point hands the agent
# the fake's table in place of the platform's spooler.
if(TVR_SAHTE_SPOOLER)
  add_executable(TavrinelZebraAjaniSahte ${test_destegi}/sahte_ajan${platform_eki}.cpp
                 ${test_destegi}/spooler_sahte_sistem.cpp ${sahte_kaynaklari})
  target_include_directories(TavrinelZebraAjaniSahte PRIVATE ${test_destegi})
  target_link_libraries(TavrinelZebraAjaniSahte PRIVATE tavrinel)
  target_link_options(TavrinelZebraAjaniSahte PRIVATE ${tvr_calisma_zamani})
  if(WIN32)
    set_target_properties(TavrinelZebraAjaniSahte PROPERTIES WIN32_EXECUTABLE ON)
    target_link_options(TavrinelZebraAjaniSahte PRIVATE -municode -s)
  endif()
endif()
