# The data engine loader.
add_library(RDMEngineUtils STATIC ${CMAKE_CURRENT_LIST_DIR}/RDMEngineUtils.cpp)
target_include_directories(RDMEngineUtils PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(RDMEngineUtils PUBLIC KPJ5Interfaces TarvoPlatform)
