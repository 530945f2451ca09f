# Text helpers.
add_library(TarvoTextUtils STATIC ${CMAKE_CURRENT_LIST_DIR}/TarvoTextUtils.cpp)
target_include_directories(TarvoTextUtils PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(TarvoTextUtils PUBLIC TarvoPlatform)
