// What the process does when a signal asks it to stop (SIGINT, SIGTERM, SIGHUP): a run that
// was started notes the request, finishes what it can within a grace and ends on its own; a
// process that must end at once first removes the folders registered as urgent (working
// folders that may hold decrypted project data). Everything a handler does uses system calls
// alone, on data laid out in advance (no allocation, no lock): it may interrupt anything.
#pragma once

#include "Platform/RuntimeApi.h"
#include "Platform/Text.h"

// While alive, `folder` (with everything in it) is removed when a signal ends the process:
// by a stop that passed its grace, or by the handlers of TStopSignals::Mode::EndAtOnce. At most
// 32 folders at a time, of at most 1 KiB each; one beyond is not registered (its removal is
// left to the ordinary clean-up and the sweeps of later runs).
class TARVO_RUNTIME_API TUrgentRemoval {
 public:
  explicit TUrgentRemoval(const Text& folder);
  ~TUrgentRemoval();
  TUrgentRemoval(const TUrgentRemoval&) = delete;
  TUrgentRemoval& operator=(const TUrgentRemoval&) = delete;

 private:
  int FSlot;
};

// Removes every registered folder now, never following a link (a link is removed as a link).
// Safe in a signal handler.
TARVO_RUNTIME_API void RemoveUrgentFolders() noexcept;

// The handlers of SIGINT, SIGTERM and SIGHUP for the lifetime of the object (the previous ones
// come back at its end). One at a time per process.
class TARVO_RUNTIME_API TStopSignals {
 public:
  enum class Mode {
    // A run in this process: the first signal is noted (Received, WakeFd) and starts the grace;
    // when the grace passes (SIGALRM), or the same signal comes a second time, the process ends
    // at once: the urgent folders removed, the last words written to standard error, exit
    // status 128 + signal.
    Graceful,
    // A run that waits for other processes: as Graceful, but the same signal a second time
    // only says to wait no more (Urgent); the grace passing still ends the process at once,
    // as the last resort of a run that cannot end on its own.
    Supervisor,
    // Every signal ends the process at once: the urgent folders removed, then the signal's
    // default action (a worker whose supervisor is gone).
    EndAtOnce,
  };
  TStopSignals(Mode mode, int graceSeconds);
  ~TStopSignals();
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // The first stop signal received while handlers were installed; 0 when none.
  static int Received();
  // Whether the first signal came a second time (Mode::Supervisor): stop waiting now.
  static bool Urgent();
  // A descriptor that becomes readable when a stop signal comes (for poll); -1 without handlers.
  static int WakeFd();
  // Ends the grace: whatever the handlers do from now on, the process is not ended by its
  // passing (a run that has nothing left to do but write its results).
  static void EndGrace();
  // What the process says on standard error when it must end at once (a line, as the user
  // reads it); copied, at most 1 KiB.
  static void SetLastWords(const Text& text);
};

// The signal's name as the shell spells it ("SIGTERM"); "SIG<number>" for others.
TARVO_RUNTIME_API Text SignalName(int signal);
