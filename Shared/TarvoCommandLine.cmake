# A program's command line from one table: the parser, the help, the man page and the completion.
add_library(TarvoCommandLine STATIC ${CMAKE_CURRENT_LIST_DIR}/TarvoCommandLine.cpp)
target_include_directories(TarvoCommandLine PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(TarvoCommandLine PUBLIC TarvoPlatform)
