# TarvoDialogs: message boxes with the Windows flags and button codes, and what the system's
# windows share (whether a display exists, the dialog font).
add_library(TarvoDialogs STATIC ${CMAKE_CURRENT_LIST_DIR}/TarvoDialogs.cpp)
target_include_directories(TarvoDialogs PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(TarvoDialogs PUBLIC TarvoPlatform Qt6::Widgets)
