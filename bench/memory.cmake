# The memory of reading models: the host's opening of one project in a process of its own
# (host_open_peak, which bench/memory.sh runs; not named bench_* since it takes a project).
if(TARGET KPJ5HostCore)
  add_executable(host_open_peak ${CMAKE_CURRENT_LIST_DIR}/host_open.cpp)
  target_link_libraries(host_open_peak PRIVATE KPJ5HostCore)
  add_dependencies(host_open_peak kpj5host_migrations)
  if(TARGET RDMEngine)
    add_dependencies(host_open_peak RDMEngine)
  endif()
endif()
