# The cipher: DES and two-key triple DES blocks, and the stream and string routines over them.
add_library(TarvoCipher STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TarvoDES.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarvoCipher.cpp)
target_include_directories(TarvoCipher PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(TarvoCipher PUBLIC TarvoPlatform)
