# The data engine: lookups over a million records (bench_engine), and reading a 100 MB model
# file against the sqlite3 shell restoring it (bench_engine_load).
add_executable(bench_engine ${CMAKE_CURRENT_LIST_DIR}/engine_bench.cpp)
target_link_libraries(bench_engine PRIVATE RDMEngineUtils benchmark::benchmark)
add_executable(bench_engine_load ${CMAKE_CURRENT_LIST_DIR}/engine_load.cpp)
target_link_libraries(bench_engine_load PRIVATE RDMEngineUtils KPJ5SamplesGen)
if(TARGET RDMEngine)
  add_dependencies(bench_engine RDMEngine)
  add_dependencies(bench_engine_load RDMEngine)
endif()
