// Helpers of the archive tests: archives from and to bytes, encrypted fixtures, entry names,
// expected errors, peers.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "Platform/Streams.h"
#include "Shared/TarvoZipFile.h"
#include "archive/ArchiveFixtures.h"
#include "support/TestSupport.h"

// An archive loaded from the bytes (raises what LoadFromStream raises).
ComPtr<IZipFile> LoadBytes(const Text& bytes, const Text& password = Text());
// The archive as SaveToStream writes it into an empty stream.
Text SaveBytes(IZipFile* archive);

// An encrypted entry: `data` stored or deflated, then encrypted under `passphrase`; the check
// byte from the CRC-32, or from the time when flag bit 3 is set.
TRawEntry EncryptedEntry(const Text& name, const Text& data, const Text& passphrase, std::uint16_t method = 8,
                         bool descriptorFlag = false, std::uint16_t time = 0x6000);

// The entry names in the archive's order.
std::vector<Text> EntryNames(IZipFile* archive);
// The entry names, sorted.
std::vector<Text> SortedNames(IZipFile* archive);

// True when the program can be run (peers that a test needs).
bool HavePeer(const char* program);
#define REQUIRE_PEER(program) \
  if (!HavePeer(program)) GTEST_SKIP() << program << " is not installed"
