# bench_zip_load: loading archives of more and more entries (plain and streamed), to show the
# cost per entry stays flat.
add_executable(bench_zip_load ${CMAKE_CURRENT_LIST_DIR}/zip_load_bench.cpp)
target_link_libraries(bench_zip_load PRIVATE TarvoZip)
