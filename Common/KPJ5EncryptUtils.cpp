// The password transformation and the build's password key.
#include "Common/KPJ5EncryptUtils.h"

#include "Platform/Streams.h"
#include "Shared/TarvoCipher.h"

#ifndef TARVO_PASSWORD_KEY_HEX
#error "TARVO_PASSWORD_KEY_HEX must give the password key as 32 hexadecimal digits"
#endif

namespace {

consteval std::uint8_t HexDigit(char c) {
  const int value = HexDigitValue(c);
  if (value < 0) throw "the password key holds a character that is not a hexadecimal digit";
  return static_cast<std::uint8_t>(value);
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

// A stream that appends what is written to a secret text, so that the passphrase lives
// nowhere else (a memory stream would leave unwiped copies behind as it grows).
class TSecretTextStream : public TStream {
 public:
  explicit TSecretTextStream(TSecretText& text) : FText(text) {}
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    if (count <= 0) return 0;
    FText.Append(std::string_view(static_cast<const char*>(buffer), static_cast<std::size_t>(count)));
    return count;
  }
  std::int64_t Seek(std::int64_t, TSeekOrigin) override { return static_cast<std::int64_t>(FText.Size()); }

 private:
  TSecretText& FText;
};

}  // namespace

TSecretText TKPJ5EncryptUtils::EncryptPassword(const TSecretText& password) {
  if (password.Empty()) return TSecretText();
  TSecretText passphrase;
  TByteViewStream source(password.Data(), static_cast<std::int64_t>(password.Size()));
  TSecretTextStream dest(passphrase);
  EncryptStream(source, dest, PasswordKeyBytes, true);
  return passphrase;
}

const TTripleDESKey& TKPJ5EncryptUtils::PasswordKey() { return PasswordKeyBytes; }
