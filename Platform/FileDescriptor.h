// An open file descriptor, closed through the current platform instance when the object goes.
#pragma once

#include "Platform/Env.h"

class TFileDescriptor {
 public:
  // Takes `fd` over; a negative one (a failed open) holds nothing.
  explicit TFileDescriptor(int fd = -1) : FFd(fd) {}
  ~TFileDescriptor() {
    if (FFd >= 0) CurrentEnv().CloseDescriptor(FFd);
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;

  int Get() const { return FFd; }
  // Gives the descriptor up to the caller, who closes it; the object then holds nothing.
  int Release() {
    const int fd = FFd;
    FFd = -1;
    return fd;
  }

 private:
  int FFd;
};
