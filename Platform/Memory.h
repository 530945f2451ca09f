// Hints to the system about large blocks of memory.
#pragma once

#include <cstddef>

// Asks the system to back the block with large pages where it can, so that filling a block of
// many megabytes costs a few page faults instead of thousands. A hint only: nothing changes
// when the system declines.
void AdviseLargePages(void* address, std::size_t size);
