# The password transformation: the cipher, and the password key of the build setting
# TARVO_PASSWORD_KEY (checked as 32 hexadecimal digits when configuring, parsed when compiling).
target_link_libraries(KPJ5Common PUBLIC TarvoCipher)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/KPJ5EncryptUtils.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "TARVO_PASSWORD_KEY_HEX=\"${TARVO_PASSWORD_KEY}\"")
