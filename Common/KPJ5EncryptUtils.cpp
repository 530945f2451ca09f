// The password transformation and the build's password key.
#include "Common/KPJ5EncryptUtils.h"

#include "Shared/TarvoCipher.h"

#ifndef TARVO_PASSWORD_KEY_HEX
#error "TARVO_PASSWORD_KEY_HEX must give the password key as 32 hexadecimal digits"
#endif

namespace {

consteval std::uint8_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  throw "the password key holds a character that is not a hexadecimal digit";
}

// Parsed while compiling, so that a malformed setting stops the build.
consteval TTripleDESKey ParseKey(const char (&hex)[33]) {
  TTripleDESKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    key[i] = static_cast<std::uint8_t>(HexDigit(hex[2 * i]) << 4 | HexDigit(hex[2 * i + 1]));
  }
  return key;
}

constexpr TTripleDESKey PasswordKeyBytes = ParseKey(TARVO_PASSWORD_KEY_HEX);

}  // namespace

Text TKPJ5EncryptUtils::EncryptPassword(const Text& password) {
  if (password.empty()) return password;
  return EncryptString(password, PasswordKeyBytes, true);
}

const TTripleDESKey& TKPJ5EncryptUtils::PasswordKey() { return PasswordKeyBytes; }
