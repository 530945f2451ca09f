// Process information on Linux.
#include "Platform/Process.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "Platform/FileSystem.h"

std::uint32_t GetCurrentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

Text GetExecutableFileName() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  return n > 0 ? Text(buffer, static_cast<size_t>(n)) : Text();
}

Text GetModuleFileNameOf(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return Text();
  const Text name = info.dli_fname;
  // The main program is reported by the name it was started with.
  if (info.dli_fbase == nullptr || name.empty() || name.find(PathDelim) == Text::npos) {
    return GetExecutableFileName();
  }
  return ExpandFileName(name);
}

Text GetEnvironmentVariable(const Text& name) {
  const char* value = std::getenv(name.c_str());
  return value ? Text(value) : Text();
}

std::uint32_t GetCurrentUserId() { return static_cast<std::uint32_t>(::geteuid()); }

bool ProcessExists(std::uint32_t processId) {
  if (processId == 0 || processId > 0x7FFFFFFFu) return false;
  // Signal 0 only checks: EPERM still means the process is there.
  return ::kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
}
