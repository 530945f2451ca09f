# The archive library: catalogue and loading, Zip64 records, the descriptor search, stored
# bytes, entry data, extraction, reading and writing archive files as they go, traditional
# encryption, writing, buffered readers, codecs (zlib, libdeflate, libbz2).
add_library(TarvoZip STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TarvoBufferedStream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarvoZip64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarvoZipCodecs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarvoZipData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarvoZipEnc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarvoZipExtract.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarvoZipFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarvoZipLoad.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarvoZipLocate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarvoZipReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarvoZipStored.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarvoZipWrite.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarvoZipWriter.cpp)
target_include_directories(TarvoZip PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(TarvoZip PUBLIC TarvoCRC32 TarvoPlatform PRIVATE ZLIB::ZLIB BZip2::BZip2 PkgConfig::LIBDEFLATE)
