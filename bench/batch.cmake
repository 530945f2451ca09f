# Whole batch runs, unattended and interactive, with the host in the same process.
add_executable(bench_batch_run ${CMAKE_CURRENT_LIST_DIR}/batch_run.cpp)
target_link_libraries(bench_batch_run PRIVATE UpdateTestTool KPJ5HostCore Qt6::Widgets)
if(TARGET RDMEngine)
  add_dependencies(bench_batch_run RDMEngine kpj5host kpj5samples)
endif()
