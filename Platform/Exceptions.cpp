// Messages of errors.
#include "Platform/Exceptions.h"

#include <cerrno>
#include <cstring>
#include <exception>

Text ErrorMessage(const std::exception& error) { return error.what(); }

Text SystemErrorText(int error) { return std::strerror(error != 0 ? error : EIO); }

Text CurrentErrorMessage(const Text& unknown) {
  try {
    throw;
  } catch (const std::exception& error) {
    return ErrorMessage(error);
  } catch (...) {
    return unknown;
  }
}
