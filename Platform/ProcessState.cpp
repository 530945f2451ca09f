// Processes on Linux.
#include "Platform/ProcessState.h"

#include <signal.h>

#include <cerrno>

bool ProcessExists(std::uint32_t processId) {
  if (processId == 0 || processId > 0x7FFFFFFFu) return false;
  // Signal 0 only checks: EPERM still means the process is there.
  return ::kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
}
