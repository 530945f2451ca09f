// An open file descriptor, closed when the object goes.
#pragma once

#include <unistd.h>

class TFileDescriptor {
 public:
  // Takes `fd` over; a negative one (a failed open) holds nothing.
  explicit TFileDescriptor(int fd = -1) : FFd(fd) {}
  ~TFileDescriptor() {
    if (FFd >= 0) ::close(FFd);
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;

  int Get() const { return FFd; }

 private:
  int FFd;
};
