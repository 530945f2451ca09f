// Stop signals and the folders removed when a signal ends the process. Divided into: the
// removal of a tree by system calls, the table of urgent folders, the handlers.
#include "Platform/Signals.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// ---- the removal of a tree by system calls --------------------------------------------------

constexpr int kMaxDepth = 48;

// Removes the entry `name` of the open folder `parent`: a file or a link at once, a folder with
// everything in it. Never follows a link.
void RemoveEntryAt(int parent, const char* name, int depth) noexcept {
  if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT) return;
  if (errno != EISDIR && errno != EPERM) return;
  if (depth >= kMaxDepth) return;
  const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return;
  // Entries are removed as they are read; the folder is read again until a pass finds none.
  for (int pass = 0; pass < 64; ++pass) {
    bool any = false;
    alignas(8) char buffer[2048];
    ::lseek(folder, 0, SEEK_SET);
    for (;;) {
      const ssize_t count = ::getdents64(folder, buffer, sizeof buffer);
      if (count <= 0) break;
      for (ssize_t at = 0; at < count;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
        at += entry->d_reclen;
        const char* entryName = entry->d_name;
        if (std::strcmp(entryName, ".") == 0 || std::strcmp(entryName, "..") == 0) continue;
        any = true;
        RemoveEntryAt(folder, entryName, depth + 1);
      }
    }
    if (!any) break;
  }
  ::close(folder);
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

void RemoveTree(const char* path) noexcept {
  const char* slash = std::strrchr(path, '/');
  if (!slash) {
    RemoveEntryAt(AT_FDCWD, path, 0);
    return;
  }
  // The parent is opened by its path; the folder itself by its name in it, never through a link.
  char parent[1024];
  const size_t length = static_cast<size_t>(slash - path);
  if (length >= sizeof parent) return;
  std::memcpy(parent, path, length);
  parent[length] = '\0';
  const int fd = ::open(length == 0 ? "/" : parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (slash[1] != '\0') RemoveEntryAt(fd, slash + 1, 0);
  ::close(fd);
}

// ---- the table of urgent folders ------------------------------------------------------------

constexpr int kSlots = 32;
constexpr size_t kPathBytes = 1024;

struct TSlot {
  std::atomic<bool> Used{false};
  std::atomic<bool> Ready{false};  // the path is complete
  char Path[kPathBytes];
};
TSlot gSlots[kSlots];

// ---- the handlers ---------------------------------------------------------------------------

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t gReceived = 0;
volatile sig_atomic_t gUrgent = 0;
volatile sig_atomic_t gGraceOver = 0;  // EndGrace: the grace no longer ends the process
TStopSignals::Mode gMode = TStopSignals::Mode::Graceful;
int gGraceSeconds = 0;
int gWakePipe[2] = {-1, -1};
bool gInstalled = false;
struct sigaction gPrevious[3];
struct sigaction gPreviousAlarm;

// The last words, double-buffered so that a handler never reads a half-copied text.
char gLastWords[2][1024];
std::atomic<int> gLastWordsShown{-1};

void WriteAll(int fd, const char* data, size_t size) noexcept {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    size -= static_cast<size_t>(written);
  }
}

[[noreturn]] void EndNow(int signal) noexcept {
  RemoveUrgentFolders();
  const int shown = gLastWordsShown.load(std::memory_order_acquire);
  if (shown >= 0) WriteAll(STDERR_FILENO, gLastWords[shown], std::strlen(gLastWords[shown]));
  ::_exit(128 + signal);
}

void OnStopSignal(int signal) {
  const int saved = errno;
  if (gMode == TStopSignals::Mode::EndAtOnce) {
    RemoveUrgentFolders();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    ::_exit(128 + signal);
  }
  if (gReceived == 0) {
    gReceived = signal;
    if (gGraceSeconds > 0 && !gGraceOver) ::alarm(static_cast<unsigned>(gGraceSeconds));
  } else if (gReceived == signal) {
    // Asked twice: no more waiting.
    if (gMode == TStopSignals::Mode::Supervisor) {
      gUrgent = 1;
    } else if (!gGraceOver) {
      EndNow(signal);
    }
  }
  if (gWakePipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(gWakePipe[1], &byte, 1);
  }
  errno = saved;
}

void OnGraceOver(int) {
  if (gReceived != 0 && !gGraceOver) EndNow(gReceived);
}

}  // namespace

TUrgentRemoval::TUrgentRemoval(const Text& folder) : FSlot(-1) {
  Text path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path.size() >= kPathBytes || path.find('\0') != Text::npos) return;
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (!gSlots[i].Used.compare_exchange_strong(expected, true)) continue;
    std::memcpy(gSlots[i].Path, path.c_str(), path.size() + 1);
    gSlots[i].Ready.store(true, std::memory_order_release);
    FSlot = i;
    return;
  }
}

TUrgentRemoval::~TUrgentRemoval() {
  if (FSlot < 0) return;
  gSlots[FSlot].Ready.store(false, std::memory_order_release);
  gSlots[FSlot].Used.store(false, std::memory_order_release);
}

void RemoveUrgentFolders() noexcept {
  for (TSlot& slot : gSlots) {
    if (slot.Ready.load(std::memory_order_acquire)) RemoveTree(slot.Path);
  }
}

TStopSignals::TStopSignals(Mode mode, int graceSeconds) {
  if (gInstalled) return;
  gInstalled = true;
  gMode = mode;
  gGraceSeconds = graceSeconds;
  gReceived = 0;
  gUrgent = 0;
  gGraceOver = 0;
  if (::pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) gWakePipe[0] = gWakePipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = &OnStopSignal;
  ::sigemptyset(&action.sa_mask);
  for (const int signal : kStopSignals) ::sigaddset(&action.sa_mask, signal);
  ::sigaddset(&action.sa_mask, SIGALRM);
  // Interrupted system calls go on: the run notices the request where it looks for it.
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) ::sigaction(kStopSignals[i], &action, &gPrevious[i]);
  struct sigaction alarmAction = action;
  alarmAction.sa_handler = &OnGraceOver;
  ::sigaction(SIGALRM, &alarmAction, &gPreviousAlarm);
}

TStopSignals::~TStopSignals() {
  if (!gInstalled) return;
  ::alarm(0);
  for (int i = 0; i < 3; ++i) ::sigaction(kStopSignals[i], &gPrevious[i], nullptr);
  ::sigaction(SIGALRM, &gPreviousAlarm, nullptr);
  for (int& fd : gWakePipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  gLastWordsShown.store(-1, std::memory_order_release);
  gInstalled = false;
}

int TStopSignals::Received() { return gReceived; }

bool TStopSignals::Urgent() { return gUrgent != 0; }

int TStopSignals::WakeFd() { return gWakePipe[0]; }

void TStopSignals::EndGrace() {
  gGraceOver = 1;
  ::alarm(0);
}

void TStopSignals::SetLastWords(const Text& text) {
  const int next = gLastWordsShown.load(std::memory_order_acquire) == 0 ? 1 : 0;
  const size_t size = std::min(text.size(), sizeof gLastWords[next] - 1);
  std::memcpy(gLastWords[next], text.data(), size);
  gLastWords[next][size] = '\0';
  gLastWordsShown.store(next, std::memory_order_release);
}

Text SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGKILL:
      return "SIGKILL";
    default:
      return "SIG" + std::to_string(signal);
  }
}
