# The ZIP CRC-32 (compile-time tables, no zlib).
add_library(TarvoCRC32 STATIC ${CMAKE_CURRENT_LIST_DIR}/TarvoCRC32.cpp ${CMAKE_CURRENT_LIST_DIR}/TarvoCRC32Folding.cpp)
target_include_directories(TarvoCRC32 PUBLIC ${PROJECT_SOURCE_DIR})
