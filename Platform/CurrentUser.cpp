// The user the process runs as, from the operating system.
#include "Platform/CurrentUser.h"

#include <unistd.h>

std::uint32_t GetCurrentUserId() { return static_cast<std::uint32_t>(::geteuid()); }
