# Two-key triple DES: the block operation, the stream routine over a larger buffer, and a
# password-sized string with its key schedules built anew, as the password transformation does.
add_executable(bench_cipher ${CMAKE_CURRENT_LIST_DIR}/cipher.cpp)
target_link_libraries(bench_cipher PRIVATE TarvoCipher benchmark::benchmark)
