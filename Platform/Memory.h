// Memory: hints to the system about large blocks, and clearing secrets.
#pragma once

#include <cstddef>

#include "Platform/Text.h"

// Asks the system to back the block with large pages where it can, so that filling a block of
// many megabytes costs a few page faults instead of thousands. A hint only: nothing changes
// when the system declines.
void AdviseLargePages(void* address, std::size_t size);

// Clears the bytes in a way the compiler may not drop: for keys, passwords and the like.
void WipeBytes(void* data, std::size_t size);
inline void WipeText(Text& text) { WipeBytes(text.data(), text.size()); }
