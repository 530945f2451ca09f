// The exception base of the whole system and the assertion error. The base lives in the
// process-wide runtime library, so that an error raised in one shared object is caught by
// type in another.
#pragma once

#include <exception>

#include "Platform/RuntimeApi.h"
#include "Platform/Text.h"

// Base of every error the system raises; `what()` is the message, exactly as given.
class TARVO_RUNTIME_API Exception : public std::exception {
 public:
  explicit Exception(Text message);
  ~Exception() override;
  const char* what() const noexcept override;
  const Text& Message() const noexcept { return FMessage; }

 private:
  Text FMessage;
};

// Misuse by calling code: a thrown error, never an abort (except in a fuzzing build, where a
// broken invariant aborts so that the fuzzer reports it).
class TARVO_RUNTIME_API EAssertionFailed : public Exception {
 public:
  explicit EAssertionFailed(Text message = "Assertion failure");
  ~EAssertionFailed() override;
};

// The system failed an operation on a file, folder or library (a failed read or write, a full
// disk, a refused access): the environment is at fault, never the content of a file. The
// message names the place and the system's reason; `ErrorCode` is the system's error number.
class TARVO_RUNTIME_API EInOutError : public Exception {
 public:
  EInOutError(Text message, int errorCode);
  ~EInOutError() override;
  int ErrorCode() const noexcept { return FErrorCode; }

 private:
  int FErrorCode;
};

// Raises EAssertionFailed with "Assertion failure" (or the given text) unless `condition`.
inline void Assert(bool condition) {
  if (!condition) throw EAssertionFailed();
}
inline void Assert(bool condition, const char* message) {
  if (!condition) throw EAssertionFailed(message);
}

// The message of any error: the system's own text for an Exception, what() otherwise.
Text ErrorMessage(const std::exception& error);
// The system's reason for an error number in the product's language (that of EIO for 0, an
// error that said nothing).
Text SystemErrorText(int error);
// Inside a catch block: the message of the error being handled, or `unknown` for one that is
// no std::exception.
Text CurrentErrorMessage(const Text& unknown);
