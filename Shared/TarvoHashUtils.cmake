# Keyed hash tables and the data-type name tables.
add_library(TarvoHashUtils STATIC ${CMAKE_CURRENT_LIST_DIR}/TarvoHashUtils.cpp)
target_include_directories(TarvoHashUtils PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(TarvoHashUtils PUBLIC TarvoPlatform)
