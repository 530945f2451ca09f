// Helpers of the cipher tests: hexadecimal texts and OpenSSL's two-key triple DES as a peer.
#pragma once

#include <optional>

#include "Platform/Text.h"
#include "Shared/TarvoDES.h"

Text FromHex(const Text& hex);
Text ToHex(const Text& bytes);
TTripleDESKey KeyFromHex(const Text& hex);
Text RandomBytes(std::size_t count, unsigned seed);
// The plaintext the final-block rule enciphers: the data, zeros to the end of its last block but
// one byte, and the count of data bytes in that block.
Text PaddedPlain(const Text& data);
// Our triple DES block operation over every whole block of `data` (ECB, no final-block rule).
Text CryptBlocks(const Text& data, const TTripleDESKey& key, bool encrypt);

// OpenSSL's des-ede-ecb without padding over `data` (a multiple of 8 bytes), or nothing when
// the openssl program cannot be run.
std::optional<Text> OpenSSLTripleDES(const TTripleDESKey& key, const Text& data, bool encrypt);
