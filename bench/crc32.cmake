# bench_crc32: our table-driven CRC-32 against zlib's crc32 on the same buffers.
add_executable(bench_crc32 ${CMAKE_CURRENT_LIST_DIR}/crc32_bench.cpp)
target_link_libraries(bench_crc32 PRIVATE TarvoCRC32 ZLIB::ZLIB)
