// The POSIX platform instance's processes and descriptors (Platform/Env.h states each one's
// contract); only PosixEnv.cpp calls them.
#pragma once

#include "Platform/Env.h"

namespace PosixProcess {
int Start(const TProcessOptions& options, TProcessHandle& process);
int Wait(TProcessHandle& process, int timeoutMillis, TProcessEnd& end);
int Signal(const TProcessHandle& process, int signal);

int Open(const Text& path, const TDescriptorOptions& options, int& fd);
int Close(int fd);
int Read(int fd, void* buffer, std::size_t count, std::size_t& done);
int Write(int fd, const void* buffer, std::size_t count, std::size_t& done);
int Poll(std::span<TPollItem> items, int timeoutMillis, int& ready);
int SocketPair(int& first, int& second);
bool IsTerminal(int fd);
int SetEcho(int fd, bool on, bool& wasOn);
int Lock(int fd, bool wait);
}  // namespace PosixProcess
