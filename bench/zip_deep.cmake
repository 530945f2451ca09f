# bench_zip_deep: extracting names thousands of folders deep (and the archives given), into the
# in-memory tree and onto the disk, to show the cost per folder level stays flat.
add_executable(bench_zip_deep ${CMAKE_CURRENT_LIST_DIR}/zip_deep_bench.cpp)
target_link_libraries(bench_zip_deep PRIVATE TarvoZip)
