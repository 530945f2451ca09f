# The data engine loader.
add_library(RDMEngineUtils STATIC ${CMAKE_CURRENT_LIST_DIR}/RDMEngineUtils.cpp)
target_include_directories(RDMEngineUtils PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(RDMEngineUtils PUBLIC KPJ5Interfaces TarvoPlatform)
# An installed program finds the engine in the installation's library folder.
target_compile_definitions(RDMEngineUtils PRIVATE ${KPJ5_LAYOUT_DEFINITIONS})
