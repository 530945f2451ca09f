// The CRC-32 walk by carry-less multiplication, where the processor has it (x86 PCLMULQDQ):
// several times the table walk's speed on long buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Shared/TarvoCRC32.h"

// Whether this processor runs UpdateCRC32Folding.
bool CRC32FoldingAvailable();

// As UpdateCRC32 on at least 64 bytes; requires CRC32FoldingAvailable().
std::uint32_t UpdateCRC32Folding(std::uint32_t crc, const unsigned char* data, std::size_t size);
