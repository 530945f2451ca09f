// The user the process runs as.
#pragma once

#include <cstdint>

// The effective user id of the process (the owner of the folders it creates).
std::uint32_t GetCurrentUserId();
