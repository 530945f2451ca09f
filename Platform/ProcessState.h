// Other processes: whether one still runs.
#pragma once

#include <cstdint>

// True while a process with that id exists (also one of another user).
bool ProcessExists(std::uint32_t processId);
