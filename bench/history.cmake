# bench_history: reading a history of 100,000 projects over 30 runs (goal: at most 2 s).
add_executable(bench_history ${CMAKE_CURRENT_LIST_DIR}/history_bench.cpp)
target_link_libraries(bench_history PRIVATE TestGeneratedRun)
