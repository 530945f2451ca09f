// Processes and descriptors through the platform interface: real children started, waited for
// with a deadline and signalled, a start that fails told as such; socket pairs and polls; the
// checks a run makes of a file it opens; the fault wrapper failing each of their kinds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>

#include "Platform/Env.h"
#include "Platform/Exceptions.h"
#include "Platform/Faults.h"
#include "Platform/FileSystem.h"
#include "Platform/FolderLock.h"
#include "Platform/MemEnv.h"
#include "support/TestSupport.h"

namespace {

// Closes the descriptors given through the platform instance when it goes.
struct TClosing {
  // A descriptor that a test closes by hand must not be in here or must be taken out: its number
  // may be in use again by then, and the second close would hit the new owner.
  std::vector<int> Fds;
  ~TClosing() {
    for (const int fd : Fds) PosixEnv().CloseDescriptor(fd);
  }
};

// Has the shell run the script, so that a test can state in one line how its child behaves.
// Descriptors, session and death signal are added by the caller.
TProcessOptions Shell(const Text& script) {
  TProcessOptions options;
  options.Program = "/bin/sh";
  options.Arguments = {"-c", script};
  return options;
}

// What the descriptor gives until its end (or `limit` seconds pass without a byte).
Text ReadToEnd(int fd, int limit = 30) {
  Text all;
  for (;;) {
    TPollItem item;
    item.Fd = fd;
    int ready = 0;
    // Polls before each byte, so a child that never closes its end makes the test fail instead of
    // hang. The limit is in seconds and the poll's in milliseconds; it starts anew with each byte.
    const int error = PosixEnv().PollDescriptors(std::span<TPollItem>(&item, 1), limit * 1000, ready);
    // A signal is no end and no error here; the poll is simply repeated.
    if (error == EINTR) continue;
    // The mark makes a comparison fail and still shows what had come until then.
    if (error != 0 || ready == 0) return all + "<no end>";
    char byte;
    std::size_t done = 0;
    // A failed read ends the text like the real end does, so callers can't tell the two apart.
    if (PosixEnv().ReadDescriptor(fd, &byte, 1, done) != 0 || done == 0) return all;
    all += byte;
  }
}

// The line a started child writes first (its handshake: what it set up before is in place).
Text ReadLine(int fd) {
  Text line;
  // Read one byte at a time, so nothing behind the line break is taken from the descriptor and
  // lost to the next reader. The break itself is dropped, and an error or the end gives what there
  // is.
  char byte = 0;
  std::size_t done = 0;
  while (PosixEnv().ReadDescriptor(fd, &byte, 1, done) == 0 && done == 1 && byte != '\n') line += byte;
  return line;
}

// Whether this process has a child, running or ended and not reaped.
bool HasChild() {
  siginfo_t info{};
  // WNOWAIT leaves an ended child to be reaped by its owner, and WNOHANG returns at once when
  // children are still running. With no child at all the call fails with ECHILD, which gives
  // false.
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// A terminal of this test program's own: a pseudo-terminal, open to the end.
int TerminalForTests() {
  // Opened at the first call and kept for the whole run, so the fault tests can ask for it
  // repeatedly without leaking one each time. It is -1 when no pseudo-terminal can be had.
  static const int terminal = [] {
    // The master is left open on purpose: closing it would hang up the terminal that is returned.
    // O_NOCTTY keeps either from becoming this program's controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return -1;
    return ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }();
  return terminal;
}

Text LinkOf(const Text& path) {
  char buffer[4096];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  // readlink writes no closing NUL, so the length has to come from its result. A link that can't
  // be read gives the empty text.
  return n > 0 ? Text(buffer, static_cast<size_t>(n)) : Text();
}

// While alive, SIGALRM comes every few milliseconds and interrupts what waits (no restart).
class TAlarms {
 public:
  TAlarms() {
    struct sigaction action {};
    // The handler does nothing but has to exist, since SIGALRM without one would end the program.
    // sa_flags stays zero, so SA_RESTART is not set.
    action.sa_handler = [](int) {};
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, &FPrevious);
    itimerval timer{};
    timer.it_value.tv_usec = 20000;
    // 20000 microseconds are 20 ms. It has to repeat: a single alarm could come before the wait
    // has begun and would then interrupt nothing.
    timer.it_interval.tv_usec = 20000;
    ::setitimer(ITIMER_REAL, &timer, nullptr);
  }
  // The timer is stopped before the old handling returns; in the other order a last alarm could
  // meet the default action and end the program.
  ~TAlarms() {
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &FPrevious, nullptr);
  }

 private:
  struct sigaction FPrevious {};
};

}  // namespace

// ---- processes ------------------------------------------------------------------------------

TEST(StartProcess, AChildEndsByItsExitCodeOrBySignal) {
  struct Case {
    const char* script;
    int exitCode;
    // The signal that ended the child, or 0 when it exited by itself. The exit code is 0 for a
    // child ended by a signal, so a caller has to look at both.
    int signal;
  } cases[] = {
      {"exit 3", 3, 0},
      {"exit 0", 0, 0},
      {"kill -KILL $$", 0, SIGKILL},
      {"kill -TERM $$", 0, SIGTERM},
  };
  for (const Case& c : cases) {
    TProcessHandle process;
    ASSERT_EQ(PosixEnv().StartProcess(Shell(c.script), process), 0) << c.script;
    EXPECT_GT(process.Pid, 0);
    TProcessEnd end;
    // A timeout of -1 waits without a deadline.
    EXPECT_EQ(PosixEnv().WaitProcess(process, -1, end), 0) << c.script;
    EXPECT_TRUE(end.Ended) << c.script;
    EXPECT_EQ(end.ExitCode, c.exitCode) << c.script;
    EXPECT_EQ(end.Signal, c.signal) << c.script;
    // Its end seen, the handle holds nothing that could reach another process.
    EXPECT_FALSE(process);
    EXPECT_EQ(process.Fd, -1);
    // A second wait or signal must fail by the handle alone. The system may have given the pid to
    // another process since, and a kill would reach that one.
    EXPECT_EQ(PosixEnv().WaitProcess(process, -1, end), ECHILD);
    EXPECT_EQ(PosixEnv().SignalProcess(process, SIGKILL), ESRCH);
  }
  // Each child was reaped by its wait, so no zombie is left behind.
  EXPECT_FALSE(HasChild());
}

TEST(StartProcess, AProgramThatCannotRunIsTheStartsOwnError) {
  TScratchFolder dir;
  WriteFileBytes(dir / "plain.txt", "not a program");
  WriteFileBytes(dir / "script", "#!/nonexistent/interpreter\n");
  ::chmod((dir / "script").c_str(), 0700);
  // A number that should be free; the next line makes sure, since the EBADF case rests on it.
  const int closed = 987;
  ASSERT_EQ(::fcntl(closed, F_GETFD), -1);
  struct Case {
    Text program;
    // What the child is to get: {closed, 3} names a source that isn't open, and the last case maps
    // two entries to the same target 3, which is refused as EINVAL.
    std::vector<TDescriptorMapping> descriptors;
    int error;
  } cases[] = {
      {dir / "missing", {}, ENOENT},
      {dir / "plain.txt", {}, EACCES},  // not executable
      {dir.Path(), {}, EACCES},
      {dir / "script", {}, ENOENT},  // its interpreter is missing
      {"", {}, ENOENT},
      {"/bin/true", {{closed, 3}}, EBADF},
      {"/bin/true", {{-1, 3}, {-1, 3}}, EINVAL},
  };
  // The open descriptors are counted before and after all failing starts. One that the listing
  // itself needs is in both counts and cancels out.
  std::vector<Text> before, after;
  ASSERT_EQ(PosixEnv().ListFolder("/proc/self/fd", before), 0);
  for (const Case& c : cases) {
    TProcessOptions options;
    options.Program = c.program;
    options.Descriptors = c.descriptors;
    TProcessHandle process;
    // The failure of the exec is returned by the start itself, with its errno, rather than as a
    // child that runs and exits with some code.
    EXPECT_EQ(PosixEnv().StartProcess(options, process), c.error) << c.program;
    EXPECT_FALSE(process) << c.program;
    EXPECT_FALSE(HasChild()) << c.program << ": nothing is left of it";
  }
  ASSERT_EQ(PosixEnv().ListFolder("/proc/self/fd", after), 0);
  EXPECT_EQ(after.size(), before.size()) << "no descriptor is left open";
}

TEST(StartProcess, TheChildHasTheMappedDescriptorsAndASessionOfItsOwn) {
  int mine = -1, its = -1;
  ASSERT_EQ(PosixEnv().MakeSocketPair(mine, its), 0);
  int leaked[2];
  ASSERT_EQ(::pipe(leaked), 0);  // not close-on-exec: the child must not get it all the same
  // its is left out because it is closed by hand as soon as the child has it.
  TClosing closing{{mine, leaked[0], leaked[1]}};
  // No redirection in the script: the shell would hold a copy of a descriptor meanwhile.
  TProcessOptions options = Shell("echo ready; read line; echo \"got $line\"");
  // The child gets the socket as standard input and output, and -1 asks for /dev/null on 4. 2
  // isn't mentioned and stays the one of this program, as the checks below show.
  options.Descriptors = {{its, 0}, {its, 1}, {-1, 4}};
  options.NewSession = true;
  TProcessHandle process;
  {
    // A signal this thread holds back is not held back in the child.
    sigset_t usr1, previous;
    ::sigemptyset(&usr1);
    ::sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &previous);
    // Started while SIGUSR1 is blocked in this thread, to see that the mask isn't handed on.
    ASSERT_EQ(PosixEnv().StartProcess(options, process), 0);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  // As long as this copy is open, the pair has an end here too, and ReadToEnd below would never
  // see the child's close.
  PosixEnv().CloseDescriptor(its);
  // Once this line has come, the script is at its read and its descriptors no longer change, so
  // the listing of /proc is stable.
  EXPECT_EQ(ReadLine(mine), "ready");
  // Waiting on its standard input, the child holds 0, 1, 2 and 4 and nothing else.
  const Text fds = Format("/proc/%d/fd/", process.Pid);
  std::vector<Text> names;
  ASSERT_EQ(PosixEnv().ListFolder(fds, names), 0);
  // An exact set: either end of the leaked pipe or the original number of its would show as one
  // entry too many.
  EXPECT_EQ(std::set<Text>(names.begin(), names.end()), (std::set<Text>{".", "..", "0", "1", "2", "4"}));
  EXPECT_EQ(LinkOf(fds + "4"), "/dev/null");
  EXPECT_EQ(LinkOf(fds + "2"), LinkOf("/proc/self/fd/2"));
  EXPECT_EQ(LinkOf(fds + "0"), LinkOf(fds + "1"));
  EXPECT_EQ(LinkOf(fds + "0").substr(0, 7), "socket:");
  // The leader of a session has its own pid as session id.
  EXPECT_EQ(::getsid(process.Pid), process.Pid);
  const Text status = ReadFileBytes(Format("/proc/%d/status", process.Pid));
  // The kernel shows the blocked signals as a hex mask; an inherited SIGUSR1 would set a bit in
  // it.
  EXPECT_NE(status.find("\nSigBlk:\t0000000000000000\n"), Text::npos) << status;
  std::size_t done = 0;
  // Lets the script's read return, so that it answers and exits.
  ASSERT_EQ(PosixEnv().WriteDescriptor(mine, "line\n", 5, done), 0);
  EXPECT_EQ(ReadToEnd(mine), "got line\n");
  TProcessEnd end;
  EXPECT_EQ(PosixEnv().WaitProcess(process, -1, end), 0);
  EXPECT_EQ(end.ExitCode, 0);
}

TEST(StartProcess, TheChildEndsByItsSignalWhenItsStarterEnds) {
  int mine = -1, its = -1;
  ASSERT_EQ(PosixEnv().MakeSocketPair(mine, its), 0);
  TClosing closing{{mine}};
  // A middle process starts the child, waits until it is up and ends; the child, waited for
  // by nobody here, closes the last other end of the pair when it dies.
  const pid_t middle = ::fork();
  // Only the middle process runs this block. It leaves by _exit, so that neither the test
  // framework nor this function's destructors run a second time in it.
  if (middle == 0) {
    // exec puts sleep in the shell's place. A sleep beside the shell would survive the signal to
    // it and hold descriptor 3 open.
    TProcessOptions options = Shell("echo up >&3; exec sleep 1000");
    options.Descriptors = {{its, 3}};
    options.ParentDeathSignal = SIGTERM;
    TProcessHandle process;
    ::_exit(PosixEnv().StartProcess(options, process) == 0 && ReadLine(mine) == "up" ? 0 : 1);
  }
  ASSERT_GT(middle, 0);
  // This process got its own copy of that end by creating the pair; left open, it would keep the
  // end from ever being seen.
  PosixEnv().CloseDescriptor(its);
  int status = 0;
  ASSERT_EQ(::waitpid(middle, &status, 0), middle);
  // Zero means that the middle process started the child, read its "up" and left normally, so what
  // follows is about the child's death only.
  ASSERT_EQ(status, 0);
  // The "up" was already read by the middle process. A child that went on sleeping would give "<no
  // end>" after 30 seconds instead of the empty text.
  EXPECT_EQ(ReadToEnd(mine), "");
}

TEST(WaitProcess, AChildThatIgnoresTermStillRunsAtTheDeadlineAndIsKilled) {
  // Once as the kernel gives it (a pidfd to sleep on), once without one (short looks).
  for (const bool pidfd : {true, false}) {
    int mine = -1, its = -1;
    ASSERT_EQ(PosixEnv().MakeSocketPair(mine, its), 0);
    TClosing closing{{mine}};
    // An ignored signal stays ignored across exec, so sleep ignores TERM as the shell did.
    TProcessOptions options = Shell("trap '' TERM; echo up >&3; exec sleep 1000");
    options.Descriptors = {{its, 3}};
    TProcessHandle process;
    ASSERT_EQ(PosixEnv().StartProcess(options, process), 0);
    PosixEnv().CloseDescriptor(its);
    // Takes the pidfd away by hand, so that the wait has only the pid to go by. The handle must
    // say -1 afterwards, or the closed number would be used again.
    if (!pidfd && process.Fd >= 0) {
      PosixEnv().CloseDescriptor(process.Fd);
      process.Fd = -1;
    }
    // TERM may be sent only now: before the trap is in place it would end the shell, and the test
    // would see a child that obeys.
    ASSERT_EQ(ReadLine(mine), "up");
    ASSERT_EQ(PosixEnv().SignalProcess(process, SIGTERM), 0);
    TProcessEnd end;
    // 0 looks once without waiting, and 100 waits that many milliseconds. Running out of time is
    // no error: the call gives 0 and leaves Ended false.
    for (const int timeout : {0, 100}) {
      EXPECT_EQ(PosixEnv().WaitProcess(process, timeout, end), 0) << pidfd;
      EXPECT_FALSE(end.Ended) << pidfd << " " << timeout;
      EXPECT_TRUE(process) << "a process that runs keeps its handle";
    }
    // KILL can't be ignored, so the wait without a deadline after it is sure to return.
    ASSERT_EQ(PosixEnv().SignalProcess(process, SIGKILL), 0);
    EXPECT_EQ(PosixEnv().WaitProcess(process, -1, end), 0);
    EXPECT_TRUE(end.Ended);
    EXPECT_EQ(end.Signal, SIGKILL);
  }
}

TEST(WaitProcess, ASignalEndsTheWaitWithEintr) {
  for (const bool pidfd : {true, false}) {
    TProcessHandle process;
    ASSERT_EQ(PosixEnv().StartProcess(Shell("exec sleep 1000"), process), 0);
    if (!pidfd && process.Fd >= 0) {
      PosixEnv().CloseDescriptor(process.Fd);
      process.Fd = -1;
    }
    TProcessEnd end;
    {
      // The alarms last for this one wait. The wait after the kill has no deadline and isn't
      // repeated, so an interrupt there would fail the test.
      const TAlarms alarms;
      EXPECT_EQ(PosixEnv().WaitProcess(process, -1, end), EINTR) << pidfd;
    }
    EXPECT_FALSE(end.Ended);
    // The interrupted wait left the handle usable, so the child can still be ended and reaped
    // through it.
    PosixEnv().SignalProcess(process, SIGKILL);
    EXPECT_EQ(PosixEnv().WaitProcess(process, -1, end), 0);
  }
}

// ---- descriptors ----------------------------------------------------------------------------

TEST(Descriptors, ASocketPairCarriesBytesAndPollSeesThem) {
  int a = -1, b = -1;
  ASSERT_EQ(PosixEnv().MakeSocketPair(a, b), 0);
  TClosing closing{{a}};
  // Both ends close on exec, so that a child gets one only when it is mapped for it.
  for (const int fd : {a, b}) EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  TPollItem items[3];
  items[0].Fd = b;
  items[1].Fd = -1;  // passed over
  items[2].Fd = a;
  // Asks for writing only; an item left as it is, such as the first, waits for reading.
  items[2].WantRead = false;
  items[2].WantWrite = true;
  int ready = -1;
  ASSERT_EQ(PosixEnv().PollDescriptors(items, 0, ready), 0);
  // Only a counts: its buffer is empty, so it can be written at once, while nothing has been sent
  // to b.
  EXPECT_EQ(ready, 1);
  EXPECT_FALSE(items[0].Ready());
  EXPECT_FALSE(items[1].Ready());
  EXPECT_TRUE(items[2].CanWrite);

  std::size_t done = 0;
  ASSERT_EQ(PosixEnv().WriteDescriptor(a, "abc", 3, done), 0);
  ASSERT_EQ(PosixEnv().WriteDescriptor(a, "def", 3, done), 0);
  // done is the count of the last call, not a sum over both writes.
  EXPECT_EQ(done, 3u);
  // Taken out of the poll, since a could always be written and would end the wait before b was
  // looked at.
  items[2].Fd = -1;
  ASSERT_EQ(PosixEnv().PollDescriptors(items, -1, ready), 0);
  EXPECT_EQ(ready, 1);
  EXPECT_TRUE(items[0].CanRead);
  char buffer[16] = {};
  ASSERT_EQ(PosixEnv().ReadDescriptor(b, buffer, 4, done), 0);
  // A stream keeps no bounds between writes: four bytes take all of "abc" and the first of "def",
  // and "ef" stays for later.
  EXPECT_EQ(Text(buffer, done), "abcd");
  // The other end gone: what is left, then the end (no error); a write is EPIPE, no SIGPIPE.
  PosixEnv().CloseDescriptor(a);
  // a has just been closed by hand and must not be closed again at the end.
  closing.Fds.clear();
  ASSERT_EQ(PosixEnv().PollDescriptors(std::span<TPollItem>(items, 1), -1, ready), 0);
  // A closed other end counts as readable, so a poll loop wakes up and finds the end by reading.
  EXPECT_TRUE(items[0].CanRead);
  ASSERT_EQ(PosixEnv().ReadDescriptor(b, buffer, sizeof buffer, done), 0);
  EXPECT_EQ(Text(buffer, done), "ef");
  ASSERT_EQ(PosixEnv().ReadDescriptor(b, buffer, sizeof buffer, done), 0);
  // The end is a successful read of no bytes; callers have to look at done and not only at the
  // result.
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(PosixEnv().WriteDescriptor(b, "x", 1, done), EPIPE);
  PosixEnv().CloseDescriptor(b);
}

TEST(Descriptors, AWriteToAPipeWithoutReaderIsEpipeAndNoSignal) {
  // SIGPIPE would end this program as it ends any (the one that started it may ignore it).
  struct sigaction fatal {
  }, previous{};
  // The default action is set so that a SIGPIPE getting through would end the program at once
  // instead of passing unnoticed.
  fatal.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &fatal, &previous);
  int ends[2];
  // A pipe and not a socket pair: a socket can be told per send to raise no signal, a pipe can't,
  // so the write has to deal with the signal itself.
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ::close(ends[0]);
  // Starts at 1, so the check below sees that a failed write sets it to 0.
  std::size_t done = 1;
  EXPECT_EQ(PosixEnv().WriteDescriptor(ends[1], "x", 1, done), EPIPE);
  EXPECT_EQ(done, 0u);
  sigset_t pending;
  ::sigpending(&pending);
  // A signal held back during the write and left pending would strike later, far from its cause.
  EXPECT_EQ(::sigismember(&pending, SIGPIPE), 0) << "the signal the write raised is taken away";
  ::close(ends[1]);
  ::sigaction(SIGPIPE, &previous, nullptr);
}

TEST(Descriptors, APollThatASignalInterruptsIsEintr) {
  int a = -1, b = -1;
  ASSERT_EQ(PosixEnv().MakeSocketPair(a, b), 0);
  TClosing closing{{a, b}};
  TPollItem item;
  item.Fd = a;
  int ready = -1;
  const TAlarms alarms;
  // Nothing is ever written to the pair and no deadline is given, so only an alarm can end this
  // poll.
  EXPECT_EQ(PosixEnv().PollDescriptors(std::span<TPollItem>(&item, 1), -1, ready), EINTR);
  EXPECT_FALSE(item.Ready());
}

TEST(Descriptors, TheChecksOfAFileTheRunOpens) {
  TScratchFolder dir;
  ::chmod(dir.Path().c_str(), 0700);
  // The modes are set by chmod afterwards, since what a new file gets also depends on the umask of
  // whoever runs the test.
  WriteFileBytes(dir / "private", "x");
  ::chmod((dir / "private").c_str(), 0600);
  WriteFileBytes(dir / "shared", "x");
  ::chmod((dir / "shared").c_str(), 0640);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  TDescriptorOptions folder;
  folder.Folder = true;
  TDescriptorOptions noWait;
  noWait.NoWait = true;  // a FIFO without a writer opens at once
  struct Case {
    Text path;
    TDescriptorOptions options;
    // The errno expected from the open. A file opened as a folder is refused with ENOTDIR, so what
    // follows can rely on having a folder.
    int error;
    bool regular;
    std::uint32_t mode;
  } cases[] = {
      {dir / "private", {}, 0, true, 0600},         {dir / "shared", {}, 0, true, 0640},
      {dir.Path(), folder, 0, false, 0700},         {dir / "fifo", noWait, 0, false, 0600},
      {dir / "private", folder, ENOTDIR, false, 0}, {dir / "missing", {}, ENOENT, false, 0},
  };
  for (const Case& c : cases) {
    // Starts as a number that could be real, so that the -1 after a failure is seen to be set by
    // the call.
    int fd = 7;
    EXPECT_EQ(PosixEnv().OpenDescriptor(c.path, c.options, fd), c.error) << c.path;
    if (c.error != 0) {
      EXPECT_EQ(fd, -1);
      continue;
    }
    TClosing closing{{fd}};
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    TFileStatus status;
    ASSERT_EQ(PosixEnv().DescriptorStatus(fd, status), 0) << c.path;
    EXPECT_EQ(status.IsRegular, c.regular) << c.path;
    // Mode holds the permission bits alone, without the file type, so it can be compared with 0600
    // directly.
    EXPECT_EQ(status.Mode, c.mode) << c.path;
    EXPECT_EQ(status.Owner, PosixEnv().CurrentUserId()) << c.path;
    // Neither a file, a folder nor a FIFO passes for a terminal.
    EXPECT_FALSE(PosixEnv().IsTerminal(fd)) << c.path;
  }
  TFileStatus status;
  EXPECT_EQ(PosixEnv().DescriptorStatus(-1, status), EBADF);
}

TEST(Descriptors, ATerminalIsOneAndItsEchoIsTurnedOffAndBack) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  TDescriptorOptions options;
  options.Write = true;
  int terminal = -1;
  // ptsname gives the path of the terminal that belongs to the master, and this opens it through
  // the interface like any file.
  ASSERT_EQ(PosixEnv().OpenDescriptor(::ptsname(master), options, terminal), 0);
  TClosing closing{{master, terminal}};
  EXPECT_TRUE(PosixEnv().IsTerminal(terminal));
  bool wasOn = false;
  ASSERT_EQ(PosixEnv().SetTerminalEcho(terminal, false, wasOn), 0);
  // wasOn tells the state before the call, so that a caller can put it back. Each call therefore
  // also proves what the one before it did: on, then off, then on again.
  EXPECT_TRUE(wasOn);
  ASSERT_EQ(PosixEnv().SetTerminalEcho(terminal, true, wasOn), 0);
  EXPECT_FALSE(wasOn);
  ASSERT_EQ(PosixEnv().SetTerminalEcho(terminal, true, wasOn), 0);
  EXPECT_TRUE(wasOn);
  int null = -1;
  ASSERT_EQ(PosixEnv().OpenDescriptor("/dev/null", options, null), 0);
  closing.Fds.push_back(null);
  EXPECT_FALSE(PosixEnv().IsTerminal(null));
  // A device that is no terminal is refused with ENOTTY, and a caller can go on without hiding the
  // input.
  EXPECT_EQ(PosixEnv().SetTerminalEcho(null, false, wasOn), ENOTTY);
}

TEST(Descriptors, AFolderLockIsExclusiveUntilItsDescriptorCloses) {
  TScratchFolder dir;
  TDescriptorOptions folder;
  folder.Folder = true;
  int first = -1, second = -1;
  ASSERT_EQ(PosixEnv().OpenDescriptor(dir.Path(), folder, first), 0);
  // The lock belongs to the open and not to the process, so two opens of one folder compete even
  // here. A copy made by dup would share the first one's lock and prove nothing.
  ASSERT_EQ(PosixEnv().OpenDescriptor(dir.Path(), folder, second), 0);
  TClosing closing{{second}};
  EXPECT_EQ(PosixEnv().LockDescriptor(first, false), 0);
  // false asks not to wait, so a held lock is told at once as EWOULDBLOCK.
  EXPECT_EQ(PosixEnv().LockDescriptor(second, false), EWOULDBLOCK);
  // Closing is the only unlock there is here; a holder that dies therefore leaves no lock behind.
  PosixEnv().CloseDescriptor(first);
  EXPECT_EQ(PosixEnv().LockDescriptor(second, false), 0);
  EXPECT_EQ(PosixEnv().LockDescriptor(-1, true), EBADF);
}

TEST(Descriptors, TheInMemoryInstanceOpensNoFileOfTheDiskAndForwardsTheRest) {
  TScratchFolder dir;
  WriteFileBytes(dir / "on-disk", "x");
  TMemEnv mem(PosixEnv());
  int fd = 7;
  // Refused instead of opened from the disk: a test on the in-memory instance would otherwise mix
  // real files with its own.
  EXPECT_EQ(mem.OpenDescriptor(dir / "on-disk", TDescriptorOptions{}, fd), ENOTSUP);
  EXPECT_EQ(fd, -1);
  int a = -1, b = -1;
  // These are real sockets, which is why TClosing can close them through the platform instance.
  ASSERT_EQ(mem.MakeSocketPair(a, b), 0);
  TClosing closing{{a, b}};
  std::size_t done = 0;
  ASSERT_EQ(mem.WriteDescriptor(a, "ok", 2, done), 0);
  char buffer[2];
  ASSERT_EQ(mem.ReadDescriptor(b, buffer, 2, done), 0);
  EXPECT_EQ(Text(buffer, done), "ok");
  TProcessHandle process;
  ASSERT_EQ(mem.StartProcess(Shell("exit 4"), process), 0);
  TProcessEnd end;
  ASSERT_EQ(mem.WaitProcess(process, -1, end), 0);
  EXPECT_EQ(end.ExitCode, 4);
}

// ---- the fault wrapper ----------------------------------------------------------------------

TEST(FaultEnv, FailsEachProcessAndDescriptorOperationAndNothingElse) {
  TScratchFolder dir;
  // Each call is made on the current instance and says whether it succeeded.
  struct Case {
    // The operation to fail. Each call below makes just this one through env and does the rest
    // through PosixEnv().
    TFaultOp op;
    // a and b are the ends of a fresh socket pair; calls that need no descriptors ignore them.
    std::function<bool(TEnv& env, int a, int b)> call;
  } cases[] = {
      {TFaultOp::StartProcess,
       [](TEnv& env, int, int) {
         TProcessHandle process;
         if (env.StartProcess(Shell("exit 0"), process) != 0) return false;
         TProcessEnd end;
         // Reaps the child past the wrapper, so no child is left over for the check at the end.
         return PosixEnv().WaitProcess(process, -1, end) == 0;
       }},
      {TFaultOp::SignalProcess,
       [](TEnv& env, int, int) {
         TProcessHandle process;
         PosixEnv().StartProcess(Shell("exec sleep 1000"), process);
         const bool sent = env.SignalProcess(process, SIGKILL) == 0;
         // When the injected fault kept the signal back, the sleeping child has to be killed
         // directly, or the wait below would last as long as its sleep.
         if (!sent) PosixEnv().SignalProcess(process, SIGKILL);
         TProcessEnd end;
         PosixEnv().WaitProcess(process, -1, end);
         return sent && end.Signal == SIGKILL;
       }},
      {TFaultOp::SocketPair,
       [](TEnv& env, int, int) {
         int first = -1, second = -1;
         const int error = env.MakeSocketPair(first, second);
         TClosing closing{{first, second}};
         return error == 0 && first >= 0 && second >= 0;
       }},
      {TFaultOp::Poll,
       [](TEnv& env, int a, int b) {
         std::size_t done = 0;
         // Puts a byte on the way, so that a poll that works has something to see; it is read off
         // again below.
         PosixEnv().WriteDescriptor(a, "x", 1, done);
         TPollItem item;
         item.Fd = b;
         int ready = 0;
         const bool seen = env.PollDescriptors(std::span<TPollItem>(&item, 1), 0, ready) == 0 && item.CanRead;
         char byte;
         PosixEnv().ReadDescriptor(b, &byte, 1, done);
         return seen;
       }},
      {TFaultOp::DescriptorRead,
       [](TEnv& env, int a, int b) {
         std::size_t done = 0;
         PosixEnv().WriteDescriptor(a, "x", 1, done);
         char byte = 0;
         const int error = env.ReadDescriptor(b, &byte, 1, done);
         // Takes the byte that the failed read left behind.
         if (error != 0) PosixEnv().ReadDescriptor(b, &byte, 1, done);
         return error == 0 && byte == 'x';
       }},
      {TFaultOp::DescriptorWrite,
       [](TEnv& env, int a, int b) {
         std::size_t done = 0;
         if (env.WriteDescriptor(a, "x", 1, done) != 0) return false;
         char byte = 0;
         // Read from the other end, so a write that only claims success is found out.
         return PosixEnv().ReadDescriptor(b, &byte, 1, done) == 0 && byte == 'x';
       }},
      {TFaultOp::DescriptorCheck,
       [](TEnv& env, int a, int) {
         TFileStatus status;
         // A socket is no regular file, so the status has to be a real answer and not just a call
         // without error.
         return env.DescriptorStatus(a, status) == 0 && !status.IsRegular;
       }},
      {TFaultOp::DescriptorCheck, [](TEnv& env, int, int) { return env.IsTerminal(TerminalForTests()); }},
      {TFaultOp::SetAttributes,
       [](TEnv& env, int, int) {
         bool wasOn = false;
         return env.SetTerminalEcho(TerminalForTests(), true, wasOn) == 0;
       }},
      {TFaultOp::OpenFile,
       [&dir](TEnv& env, int, int) {
         TDescriptorOptions folder;
         folder.Folder = true;
         int fd = -1;
         const int error = env.OpenDescriptor(dir.Path(), folder, fd);
         TClosing closing{{fd}};
         return error == 0;
       }},
      {TFaultOp::Lock,
       [&dir](TEnv& env, int, int) {
         TDescriptorOptions folder;
         folder.Folder = true;
         int fd = -1;
         // Opened past the wrapper: only the lock itself is under test.
         PosixEnv().OpenDescriptor(dir.Path(), folder, fd);
         TClosing closing{{fd}};
         return env.LockDescriptor(fd, false) == 0;
       }},
  };
  for (const Case& c : cases) {
    const int kind = static_cast<int>(c.op);
    for (const bool inject : {false, true}) {
      int a = -1, b = -1;
      ASSERT_EQ(PosixEnv().MakeSocketPair(a, b), 0);
      TClosing closing{{a, b}};
      // Fault number 1 hits the first such call; number 1000 is never reached, but the calls are
      // counted all the same.
      TFailNthOperation fail(inject ? 1 : 1000, {c.op});
      const bool succeeded = c.call(CurrentEnv(), a, b);
      // Proves in both rounds that the call was counted under the operation named in its case;
      // without this, a wrapper that missed it would go unnoticed in the round without a fault.
      EXPECT_GT(fail.Count(), 0) << kind;
      EXPECT_EQ(fail.Fired(), inject) << kind;
      // The caller must see the fault as a failure, and the same call must work when none is
      // injected.
      EXPECT_EQ(succeeded, !inject) << kind;
    }
  }
  EXPECT_FALSE(HasChild());
}

TEST(FaultEnv, AFailingWaitNeverSeesTheEndAndTheCallersDeadlineDecides) {
  TProcessHandle process;
  ASSERT_EQ(PosixEnv().StartProcess(Shell("exit 5"), process), 0);
  // Ended for sure (looked at without reaping it), yet the failing wait says it runs.
  siginfo_t info{};
  // Blocks until the child has ended, so the checks below don't depend on how fast it runs.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(process.Pid), &info, WEXITED | WNOWAIT), 0);
  {
    TFailNthOperation fail(1, {TFaultOp::WaitProcess});
    TProcessEnd end;
    // Without an error of its own, a failing wait looks like a child that is still running: 0
    // after the 10 ms, Ended false and the handle kept.
    EXPECT_EQ(CurrentEnv().WaitProcess(process, 10, end), 0);
    EXPECT_FALSE(end.Ended);
    EXPECT_TRUE(process);
    EXPECT_TRUE(fail.Fired());
  }
  {
    // A fault given an errno returns that instead, which is needed here because -1 sets no
    // deadline.
    TFailNthOperation fail(1, {TFaultOp::WaitProcess}, ECHILD);
    TProcessEnd end;
    EXPECT_EQ(CurrentEnv().WaitProcess(process, -1, end), ECHILD) << "without a deadline it would hang";
    EXPECT_TRUE(process);
  }
  TProcessEnd end;
  // The injected faults used nothing up: the real wait still finds the end and its exit code.
  EXPECT_EQ(PosixEnv().WaitProcess(process, -1, end), 0);
  EXPECT_EQ(end.ExitCode, 5);
}

TEST(FaultEnv, ACutWriteOrReadMovesPartOfTheBytesThenFails) {
  int a = -1, b = -1;
  ASSERT_EQ(PosixEnv().MakeSocketPair(a, b), 0);
  TClosing closing{{b}};
  std::size_t done = 0;
  {
    // Counts from the first write, so "12" goes through whole and the second one is hit.
    TFailNthOperation fail(2, {TFaultOp::DescriptorWrite}, EPIPE);
    fail.CutTransfers(3);
    EXPECT_EQ(CurrentEnv().WriteDescriptor(a, "12", 2, done), 0);
    EXPECT_EQ(CurrentEnv().WriteDescriptor(a, "abcdef", 6, done), EPIPE);
    // done tells how much went out before the error: "abc" of the six bytes, which the other end
    // will receive.
    EXPECT_EQ(done, 3u);
  }
  // The stream now holds "12abcXYZ"; "def" was never sent.
  ASSERT_EQ(PosixEnv().WriteDescriptor(a, "XYZ", 3, done), 0);
  PosixEnv().CloseDescriptor(a);
  char buffer[16] = {};
  {
    TFailNthOperation fail(1, {TFaultOp::DescriptorRead});
    fail.CutTransfers(4);
    EXPECT_EQ(CurrentEnv().ReadDescriptor(b, buffer, 6, done), EIO);
    // Six bytes were asked for and four were moved before the error, so the buffer is filled up to
    // done although the call failed.
    EXPECT_EQ(Text(buffer, done), "12ab");
  }
  ASSERT_EQ(PosixEnv().ReadDescriptor(b, buffer, sizeof buffer, done), 0);
  EXPECT_EQ(Text(buffer, done), "cXYZ") << "the cut bytes are gone for good, the rest follows";
}

TEST(FaultEnv, TheFolderLockWaitsWhenItIsHeldAndSaysWhyItCannotLock) {
  TScratchFolder dir;
  const Text cannotLock = "无法锁定文件夹“" + dir.Path() + "”。";
  struct Case {
    TFaultOp op;
    // Which call fails, counted from 1; 1000 is past the last one, so that case shows the lock
    // being taken without trouble.
    int failAt;  // 0: every one fails
    int error;
    // The notice comes once, and only when the first try finds the lock held. Another error such
    // as EIO ends the attempt without it.
    int waits;  // how often the waiting notice came
    Text message;
  } cases[] = {
      {TFaultOp::Lock, 1000, EIO, 0, ""},
      {TFaultOp::Lock, 1, EWOULDBLOCK, 1, ""},  // held by another: waited for, then taken
      {TFaultOp::Lock, 0, EWOULDBLOCK, 1, cannotLock + SystemErrorText(EWOULDBLOCK)},
      {TFaultOp::Lock, 1, EIO, 0, cannotLock + "输入/输出错误"},
      {TFaultOp::OpenFile, 1, EACCES, 0, cannotLock + "权限不够"},
  };
  for (const Case& c : cases) {
    // One of the two is filled per case: nth fails a single call, every fails all of them. They
    // are declared out here so that the fault stays in force while the lock is taken.
    std::optional<TFailNthOperation> nth;
    std::optional<TFailOperationsOn> every;
    if (c.failAt > 0) {
      nth.emplace(c.failAt, std::set<TFaultOp>{c.op}, c.error);
    } else {
      every.emplace(std::set<TFaultOp>{c.op}, "", c.error);
    }
    int waits = 0;
    // With a single EWOULDBLOCK the first try fails, the notice runs and the second try succeeds,
    // so no error is seen. When all tries fail, the second one's error becomes the message.
    EXPECT_EQ(ErrorOf([&] { const TFolderLock lock(dir.Path(), [&] { ++waits; }); }), c.message)
        << static_cast<int>(c.op) << " " << c.failAt;
    EXPECT_EQ(waits, c.waits) << static_cast<int>(c.op) << " " << c.failAt;
  }
}
