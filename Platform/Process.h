// The running process: its id, its executable, its environment, its loaded modules.
#pragma once

#include <cstdint>

#include "Platform/Text.h"

std::uint32_t GetCurrentProcessId();
// Full file name of the process's executable (/proc/self/exe), "" when unknown.
Text GetExecutableFileName();
// Full file name of the shared object or executable that holds `address`, "" when unknown; the
// executable's is its real file, however the process was started.
Text GetModuleFileNameOf(const void* address);
// The variable's value, "" when it is not set.
Text GetEnvironmentVariable(const Text& name);
// The effective user id of the process (the owner of the folders it creates).
std::uint32_t GetCurrentUserId();
// True while a process with that id runs (also one of another user); a zombie has ended.
bool ProcessExists(std::uint32_t processId);
