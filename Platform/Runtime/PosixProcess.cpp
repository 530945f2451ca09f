// Processes and descriptors on Linux. Divided into: starting a process (the child's side, then
// the parent's), waiting for one and signalling it, then the descriptors.
//
// A started process is waited for through a pidfd where the kernel gives one (5.3 and later):
// the kernel marks it readable when the process ends, so a wait sleeps until then or its
// deadline, and a caller can poll it beside its other descriptors; no SIGCHLD handler and no
// blocking waitpid is needed. Without one, the wait looks with WNOHANG in short sleeps.
#include "Platform/Runtime/PosixProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// ---- starting a process: the child's side -----------------------------------------------------

// Everything the child needs, made before the fork: after it only async-signal-safe calls run.
struct TChildPlan {
  const char* Program = nullptr;
  char* const* Argv = nullptr;
  const TDescriptorMapping* Mappings = nullptr;
  std::size_t MappingCount = 0;
  int* Copies = nullptr;  // one place per mapping
  int Above = 3;          // a number above every mapped one: where copies go
  bool NewSession = false;
  int DeathSignal = 0;
  pid_t Parent = 0;
  int Report = -1;          // the pipe's writing end: the errno of a step that failed
  int DescriptorLimit = 0;  // the numbers below which descriptors may be open
};

// Marks every descriptor from 3 up close-on-exec: the child keeps none of this process's but
// the mapped ones, whether or not their opener asked for close-on-exec.
void CloseAllOnExec(int limit) noexcept {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  for (int fd = 3; fd < limit; ++fd) {  // a kernel before 5.11
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

// The child from the fork to the exec. The descriptors are copied above every mapped number
// first, so that no mapping overwrites another's source (the report's end included).
[[noreturn]] void RunChild(const TChildPlan& plan) noexcept {
  const int report = ::fcntl(plan.Report, F_DUPFD_CLOEXEC, plan.Above);
  if (report < 0) {
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(plan.Report, &error, sizeof error);
    ::_exit(127);
  }
  const auto fail = [report](int error) {
    [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
    ::_exit(127);
  };
  // This process's handlers must not run here (one removes the parent's folders): every caught
  // signal goes back to its default before the signals, blocked by the parent, are let in.
  for (int number = 1; number < NSIG; ++number) {
    struct sigaction action {};
    if (::sigaction(number, nullptr, &action) != 0) continue;
    if (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN) continue;
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(number, &fallback, nullptr);
  }
  if (plan.NewSession && ::setsid() < 0) fail(errno);
  if (plan.DeathSignal != 0) {
    if (::prctl(PR_SET_PDEATHSIG, plan.DeathSignal) != 0) fail(errno);
    if (::getppid() != plan.Parent) ::_exit(127);  // the parent went first: nobody asks for it
  }
  for (std::size_t i = 0; i < plan.MappingCount; ++i) {
    const TDescriptorMapping& mapping = plan.Mappings[i];
    int source = mapping.Parent;
    if (source < 0) {
      source = ::open("/dev/null", O_RDWR | O_CLOEXEC | O_NOCTTY);
      if (source < 0) fail(errno);
    }
    plan.Copies[i] = ::fcntl(source, F_DUPFD_CLOEXEC, plan.Above);
    if (plan.Copies[i] < 0) fail(errno);
  }
  // dup2 leaves the new number open across the exec; the copies close with it.
  CloseAllOnExec(plan.DescriptorLimit);
  for (std::size_t i = 0; i < plan.MappingCount; ++i) {
    if (::dup2(plan.Copies[i], plan.Mappings[i].Child) < 0) fail(errno);
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execv(plan.Program, plan.Argv);
  fail(errno);
  ::_exit(127);  // not reached
}

// ---- starting a process: the parent's side ----------------------------------------------------

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);  // close-on-exec
  return fd >= 0 ? static_cast<int>(fd) : -1;
#else
  return -1;
#endif
}

int ReapNow(pid_t pid, int& status) {
  pid_t result;
  do {
    result = ::waitpid(pid, &status, 0);
  } while (result < 0 && errno == EINTR);
  return result < 0 ? errno : 0;
}

// Reads the child's report: the errno of the step that failed, or 0 when the exec closed the
// pipe (or the child ended without a word, which its wait tells).
int ReadReport(int fd) {
  int error = 0;
  std::size_t got = 0;
  while (got < sizeof error) {
    const ssize_t n = ::read(fd, reinterpret_cast<char*>(&error) + got, sizeof error - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < sizeof error) return 0;
  return error != 0 ? error : EIO;
}

// ---- waiting and signalling -------------------------------------------------------------------

void SetEnd(int status, TProcessEnd& end) {
  end.Ended = true;
  if (WIFSIGNALED(status)) {
    end.Signal = WTERMSIG(status);
  } else {
    end.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : status;
  }
}

// Sleeps until the process may have ended or `millis` (negative: no limit) passed; the error
// number (EINTR for a signal).
int Doze(const TProcessHandle& process, int millis, int& step) {
  if (process.Fd >= 0) {
    pollfd polled{process.Fd, POLLIN, 0};
    return ::poll(&polled, 1, millis) < 0 ? errno : 0;
  }
  // Without a pidfd: short looks, a little longer each time.
  const int sleep = millis < 0 ? step : std::min(step, millis);
  step = std::min(step * 2, 50);
  return ::poll(nullptr, 0, sleep) < 0 ? errno : 0;
}

}  // namespace

namespace PosixProcess {

int Start(const TProcessOptions& options, TProcessHandle& process) {
  process = TProcessHandle{};
  if (options.Program.empty()) return ENOENT;
  int highest = 2;
  for (const TDescriptorMapping& mapping : options.Descriptors) {
    if (mapping.Child < 0) return EINVAL;
    for (const TDescriptorMapping& other : options.Descriptors) {
      if (&other != &mapping && other.Child == mapping.Child) return EINVAL;
    }
    highest = std::max(highest, mapping.Child);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(options.Program.c_str()));
  for (const Text& argument : options.Arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<int> copies(options.Descriptors.size(), -1);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  TChildPlan plan;
  plan.Program = options.Program.c_str();
  plan.Argv = argv.data();
  plan.Mappings = options.Descriptors.data();
  plan.MappingCount = options.Descriptors.size();
  plan.Copies = copies.data();
  plan.Above = highest + 1;
  plan.NewSession = options.NewSession;
  plan.DeathSignal = options.ParentDeathSignal;
  plan.Parent = ::getpid();
  plan.Report = report[1];
  rlimit limit{};
  plan.DescriptorLimit = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 1u << 30
                             ? static_cast<int>(limit.rlim_cur)
                             : 1 << 20;

  // Every signal waits until the child has its own handlers: none of this process's runs in it.
  sigset_t all, previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::fork();
  if (pid == 0) RunChild(plan);
  const int forkError = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return forkError;
  }
  const int childError = ReadReport(report[0]);
  ::close(report[0]);
  if (childError != 0) {
    int status = 0;
    ReapNow(pid, status);  // it is ending already
    return childError;
  }
  process.Pid = pid;
  process.Fd = OpenPidFd(pid);  // it cannot be another's: it is not reaped yet
  return 0;
}

int Wait(TProcessHandle& process, int timeoutMillis, TProcessEnd& end) {
  end = TProcessEnd{};
  if (process.Pid <= 0) return ECHILD;
  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(std::max(timeoutMillis, 0));
  int step = 1;
  for (;;) {
    int status = 0;
    const pid_t result = ::waitpid(process.Pid, &status, WNOHANG);
    if (result < 0) return errno;
    if (result == process.Pid) {
      SetEnd(status, end);
      if (process.Fd >= 0) ::close(process.Fd);
      process = TProcessHandle{};
      return 0;
    }
    int left = -1;
    if (timeoutMillis >= 0) {
      const auto millis = std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
      if (millis <= 0) return 0;
      left = static_cast<int>(millis);
    }
    if (const int error = Doze(process, left, step)) return error;
  }
}

int Signal(const TProcessHandle& process, int signal) {
  if (process.Pid <= 0) return ESRCH;
#ifdef SYS_pidfd_send_signal
  if (process.Fd >= 0) {
    if (::syscall(SYS_pidfd_send_signal, process.Fd, signal, nullptr, 0) == 0) return 0;
    if (errno != ENOSYS) return errno;
  }
#endif
  // Not reaped yet, the number is still the process's own.
  return ::kill(process.Pid, signal) == 0 ? 0 : errno;
}

// ---- descriptors ------------------------------------------------------------------------------

int Open(const Text& path, const TDescriptorOptions& options, int& fd) {
  int flags = O_CLOEXEC | O_NOCTTY | (options.Write ? O_RDWR : O_RDONLY);
  if (options.Folder) flags |= O_DIRECTORY;
  if (options.NoWait) flags |= O_NONBLOCK;
  fd = ::open(path.c_str(), flags);
  return fd < 0 ? errno : 0;
}

// A close that a signal interrupted has closed the descriptor all the same (Linux): never again.
int Close(int fd) {
  if (fd < 0) return EBADF;
  return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

int Read(int fd, void* buffer, std::size_t count, std::size_t& done) {
  done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < count) {
    const ssize_t n = ::read(fd, out + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

namespace {
// write() with SIGPIPE held back for the call: an EPIPE takes the signal it raised away, unless
// one was waiting already.
ssize_t WriteWithoutSigpipe(int fd, const char* data, std::size_t size) {
  sigset_t brokenPipe, previous, pending;
  ::sigemptyset(&brokenPipe);
  ::sigaddset(&brokenPipe, SIGPIPE);
  ::sigpending(&pending);
  const bool waiting = ::sigismember(&pending, SIGPIPE) == 1;
  ::pthread_sigmask(SIG_BLOCK, &brokenPipe, &previous);
  const ssize_t n = ::write(fd, data, size);
  const int error = errno;
  if (n < 0 && error == EPIPE && !waiting) {
    const timespec now{};
    while (::sigtimedwait(&brokenPipe, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return n;
}
}  // namespace

// A socket is written with send(MSG_NOSIGNAL); anything else (ENOTSOCK) with write().
int Write(int fd, const void* buffer, std::size_t count, std::size_t& done) {
  done = 0;
  const auto* in = static_cast<const char*>(buffer);
  bool socket = true;
  while (done < count) {
    const ssize_t n = socket ? ::send(fd, in + done, count - done, MSG_NOSIGNAL)
                             : WriteWithoutSigpipe(fd, in + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (socket && errno == ENOTSOCK) {
        socket = false;
        continue;
      }
      return errno;
    }
    if (n == 0) return EIO;  // nothing taken and no reason given
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int Poll(std::span<TPollItem> items, int timeoutMillis, int& ready) {
  ready = 0;
  std::vector<pollfd> polled(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    TPollItem& item = items[i];
    item.CanRead = item.CanWrite = item.Closed = false;
    polled[i].fd = item.Fd;
    polled[i].events = static_cast<short>((item.WantRead ? POLLIN : 0) | (item.WantWrite ? POLLOUT : 0));
  }
  if (::poll(polled.data(), polled.size(), timeoutMillis < 0 ? -1 : timeoutMillis) < 0) return errno;
  for (std::size_t i = 0; i < items.size(); ++i) {
    TPollItem& item = items[i];
    const short events = polled[i].revents;
    item.CanRead = (events & POLLIN) != 0;
    item.CanWrite = (events & POLLOUT) != 0;
    item.Closed = (events & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    ready += item.Ready();
  }
  return 0;
}

int SocketPair(int& first, int& second) {
  int ends[2];
  first = second = -1;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return errno;
  first = ends[0];
  second = ends[1];
  return 0;
}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

int SetEcho(int fd, bool on, bool& wasOn) {
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) return errno;
  wasOn = (settings.c_lflag & ECHO) != 0;
  if (on) {
    settings.c_lflag |= ECHO;
  } else {
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  }
  return ::tcsetattr(fd, TCSANOW, &settings) == 0 ? 0 : errno;
}

int Lock(int fd, bool wait) {
  const int operation = LOCK_EX | (wait ? 0 : LOCK_NB);
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

}  // namespace PosixProcess
