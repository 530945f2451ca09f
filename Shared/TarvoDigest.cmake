# SHA-256 and HMAC-SHA256 over OpenSSL's libcrypto: digests of bytes and of files.
add_library(TarvoDigest STATIC ${CMAKE_CURRENT_LIST_DIR}/TarvoDigest.cpp)
target_include_directories(TarvoDigest PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(TarvoDigest PUBLIC TarvoPlatform PRIVATE OpenSSL::Crypto)
