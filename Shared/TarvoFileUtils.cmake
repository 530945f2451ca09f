# File and path helpers.
add_library(TarvoFileUtils STATIC ${CMAKE_CURRENT_LIST_DIR}/TarvoFileUtils.cpp)
target_include_directories(TarvoFileUtils PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(TarvoFileUtils PUBLIC TarvoPlatform)
