// Helpers of the cipher tests.
#include "CipherTestSupport.h"

#include <random>
#include <stdexcept>

#include "support/TestSupport.h"

// Converts between hexadecimal text and bytes, makes repeatable random input, and computes
// expected ciphertext by two routes. One runs the project's own block operation without the
// final-block rule, the other runs the openssl program through files in a scratch folder. An odd
// last digit is dropped.
Text FromHex(const Text& hex) {
  Text bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

Text ToHex(const Text& bytes) {
  Text hex;
  for (const char c : bytes) hex += IntToHex(static_cast<unsigned char>(c), 2);
  return hex;
}

TTripleDESKey KeyFromHex(const Text& hex) {
  const Text bytes = FromHex(hex);
  // Starts zeroed, so a short text leaves zero bytes at the end, and surplus bytes are ignored.
  TTripleDESKey key{};
  for (std::size_t i = 0; i < key.size() && i < bytes.size(); ++i)
    key[i] = static_cast<std::uint8_t>(bytes[i]);
  return key;
}

Text RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  Text bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

Text PaddedPlain(const Text& data) {
  const std::size_t rest = data.size() % 8;
  // "abc" gets four zeros and then the count 3. Eight bytes leave a rest of 0 and gain a whole
  // block of zeros.
  Text plain = data + Text(7 - rest, '\0');
  plain.push_back(static_cast<char>(rest));
  return plain;
}

Text CryptBlocks(const Text& data, const TTripleDESKey& key, bool encrypt) {
  const TTripleDESKeySchedule schedule(key);
  Text result = data;
  // Bytes after the last whole block stay as they were.
  for (std::size_t at = 0; at + 8 <= result.size(); at += 8) {
    auto* block = reinterpret_cast<std::uint8_t*>(result.data() + at);
    encrypt ? schedule.EncryptBlock(block) : schedule.DecryptBlock(block);
  }
  return result;
}

std::optional<Text> OpenSSLTripleDES(const TTripleDESKey& key, const Text& data, bool encrypt) {
  // Static, so the program is looked for once per run.
  static const bool available = RunCommand("openssl version >/dev/null 2>&1") == 0;
  if (!available) return std::nullopt;
  TScratchFolder folder("openssl");
  WriteFileBytes(folder / "in", data);
  const Text keyHex = ToHex(Text(key.begin(), key.end()));
  Text output;
  const int status =
      RunCommand("openssl enc -des-ede-ecb -nopad " + Text(encrypt ? "-e" : "-d") + " -K " + keyHex +
                     " -in " + ShellQuote(folder / "in") + " -out " + ShellQuote(folder / "out"),
                 &output);
  if (status != 0) throw std::runtime_error("openssl failed: " + output);
  return ReadFileBytes(folder / "out");
}
