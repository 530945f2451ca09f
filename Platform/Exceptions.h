// The exception base of the whole system, the kinds of errors, and the assertion and system
// errors. The base lives in the process-wide runtime library, so that an error raised in one
// shared object is caught by type in another.
//
// Every error states its kind, and callers decide by the kind (ErrorKindOf), never by
// rethrowing and catching classes in order. The kinds of the system's classes:
//   Exception raised bare        Bug: an error that nobody classified is no one's but the code's.
//   EAssertionFailed             Bug (EModelFileMissing, Common/: Damaged, a project without its model).
//   EInOutError                  Environment, with the system's error number.
//   EStreamError                 Bug: a stream asked for what it cannot do (Platform/Streams.h).
//     EReadError                 Damaged: the input ends before the bytes it must hold.
//     EWriteError                Environment: the place takes fewer bytes than given (full).
//     EFOpenError, EFCreateError Environment, with the system's error number.
//   EZlibError (Shared/)         OutOfMemory for Z_MEM_ERROR; Damaged for data that does not
//                                inflate; Bug otherwise.
//   ECipherException (Shared/)   Damaged: a source too short, or a wrong key's final block.
//   ERegexError (Shared/)        Bug: the patterns are the code's own.
//   ERDMEngine (Shared/)         Environment: the engine library is missing or does not load
//                                (OutOfMemory when its entry ran out of memory; Bug for
//                                releasing an engine that was never loaded).
//   EZipFileException (Shared/), ERDMError (Engine/), EKPJ5Host (Host/): stated at every raise
//                                (the same class reports damage, misuse and the system's faults).
//   EKPJ5RunRefused (Results/)   Environment: the run's setting does not fit (Damaged for a
//                                journal that fails its check).
//   EKPJ5ReportNameTooLong       ProjectData: the project's name leaves no room for its report.
//   std::bad_alloc               OutOfMemory.
//   any other std::exception,
//   anything that is none        Bug.
#pragma once

#include <exception>

#include "Platform/RuntimeApi.h"
#include "Platform/Text.h"

// What an error says of its cause, so that a caller knows what to do with it.
enum class TErrorKind {
  // The system or the run's setting failed, neither the input nor the code: a read or write
  // the system failed, a full disk, a refused folder, a library that does not load, a journal
  // of another run. Carries the system's error number where the system gave one.
  Environment,
  // Input that is damaged or not what it claims: an archive, a model file, a journal, a
  // results record, a settings file.
  Damaged,
  // The project reads, but its data cannot be used as asked: a text where an amount belongs,
  // a version that no upgrade reaches, a wrong password, a model that an upgrade script does
  // not fit.
  ProjectData,
  // A broken invariant, a failed assertion, misuse by the calling code.
  Bug,
  // An allocation failed.
  OutOfMemory,
};

// Base of every error the system raises; `what()` is the message, exactly as given.
class TARVO_RUNTIME_API Exception : public std::exception {
 public:
  // Of kind Bug (see above).
  explicit Exception(Text message);
  // `errorCode` is the system's error number of an Environment error (0 when it gave none).
  Exception(Text message, TErrorKind kind, int errorCode = 0);
  ~Exception() override;
  const char* what() const noexcept override;
  const Text& Message() const noexcept { return FMessage; }
  TErrorKind Kind() const noexcept { return FKind; }
  int ErrorCode() const noexcept { return FErrorCode; }

 private:
  Text FMessage;
  TErrorKind FKind;
  int FErrorCode;
};

// Misuse by calling code: a thrown error, never an abort (except in a fuzzing build, where a
// broken invariant aborts so that the fuzzer reports it).
class TARVO_RUNTIME_API EAssertionFailed : public Exception {
 public:
  explicit EAssertionFailed(Text message = "Assertion failure");
  ~EAssertionFailed() override;

 protected:
  // For a class that keeps the assertion's type but not its kind (no abort then).
  EAssertionFailed(Text message, TErrorKind kind);
};

// The system failed an operation on a file, folder or library (a failed read or write, a full
// disk, a refused access): the environment is at fault, never the content of a file. The
// message names the place and the system's reason; `ErrorCode` is the system's error number.
class TARVO_RUNTIME_API EInOutError : public Exception {
 public:
  EInOutError(Text message, int errorCode);
  ~EInOutError() override;
};

// Raises EAssertionFailed with "Assertion failure" (or the given text) unless `condition`.
inline void Assert(bool condition) {
  if (!condition) throw EAssertionFailed();
}
inline void Assert(bool condition, const char* message) {
  if (!condition) throw EAssertionFailed(message);
}

// The kind of any error: an Exception's own, OutOfMemory for std::bad_alloc, Bug for any other.
TErrorKind ErrorKindOf(const std::exception& error) noexcept;
// The same for a caught error of any type (Bug for one that is no std::exception, or none).
TErrorKind ErrorKindOf(const std::exception_ptr& error) noexcept;
// The system's error number an error carries (an Exception's ErrorCode), 0 for any other.
int ErrorCodeOf(const std::exception& error) noexcept;
int ErrorCodeOf(const std::exception_ptr& error) noexcept;
// The kind's name in English ("environment", "damaged", "project data", "bug", "out of memory").
const char* ErrorKindName(TErrorKind kind) noexcept;

// The message of any error: the system's own text for an Exception, what() otherwise.
Text ErrorMessage(const std::exception& error);
// The system's reason for an error number in the product's language (that of EIO for 0, an
// error that said nothing).
Text SystemErrorText(int error);
// Inside a catch block: the message of the error being handled, or `unknown` for one that is
// no std::exception.
Text CurrentErrorMessage(const Text& unknown);
