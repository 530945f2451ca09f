# The archive library: catalogue, entry data and extraction, traditional encryption, writing,
# buffered readers, codecs (zlib, libbz2).
add_library(TarvoZip STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TarvoBufferedStream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarvoZipCodecs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarvoZipData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarvoZipEnc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarvoZipFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarvoZipWrite.cpp)
target_include_directories(TarvoZip PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(TarvoZip PUBLIC TarvoCRC32 TarvoPlatform PRIVATE ZLIB::ZLIB BZip2::BZip2)
