// Process information through the current platform instance.
#include "Platform/Process.h"

#include "Platform/Env.h"
#include "Platform/FileSystem.h"

// Forwards each question about the running process to the platform instance that is current at the
// time of the call, and turns "not found" into an empty text.
std::uint32_t GetCurrentProcessId() { return CurrentEnv().CurrentProcessId(); }

Text GetExecutableFileName() { return CurrentEnv().ExecutableFileName(); }

Text GetModuleFileNameOf(const void* address) {
  const Text name = CurrentEnv().ModuleFileNameOf(address);
  // Unknown must stay "", so only a name that was found is expanded.
  return name.empty() ? name : ExpandFileName(name);
}

Text GetEnvironmentVariable(const Text& name) {
  Text value;
  return CurrentEnv().GetEnvironmentVariable(name, value) ? value : Text();
}

std::uint32_t GetCurrentUserId() { return CurrentEnv().CurrentUserId(); }

bool ProcessExists(std::uint32_t processId) { return CurrentEnv().ProcessExists(processId); }
