# bench_format: Format against measuring with vsnprintf and then writing (two passes), on a
# report line and on a result beyond the stack buffer.
add_executable(bench_format ${CMAKE_CURRENT_LIST_DIR}/format_bench.cpp)
target_link_libraries(bench_format PRIVATE TarvoPlatform)
