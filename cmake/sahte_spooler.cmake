# TavrinelZebraAjaniSahte: the agent over the scripted fake spooler
# (src/spooler_sahte_sistem.cpp, configured from the environment), for the
# load tests and the benchmarks. It links the same library as the agent;
# its own spooler::sistem() comes first on the link line, so the linker
# never takes the platform's spooler file out of the library.
option(TVR_SAHTE_SPOOLER "Also build TavrinelZebraAjaniSahte, the agent over the fake spooler" ON)

# The fake's configuration is never part of the library the agent ships.
get_target_property(tvr_kaynaklar tavrinel SOURCES)
list(FILTER tvr_kaynaklar EXCLUDE REGEX "_sahte_sistem\\.cpp$")
set_target_properties(tavrinel PROPERTIES SOURCES "${tvr_kaynaklar}")

if(TVR_SAHTE_SPOOLER)
  add_executable(TavrinelZebraAjaniSahte src/main${platform_eki}.cpp
                 src/spooler_sahte_sistem.cpp src/spooler_sahte.cpp)
  target_link_libraries(TavrinelZebraAjaniSahte PRIVATE tavrinel)
  target_link_options(TavrinelZebraAjaniSahte PRIVATE ${tvr_calisma_zamani})
  if(WIN32)
    set_target_properties(TavrinelZebraAjaniSahte PROPERTIES WIN32_EXECUTABLE ON)
    target_link_options(TavrinelZebraAjaniSahte PRIVATE -municode -s)
  endif()
endif()
