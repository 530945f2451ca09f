// Messages of errors.
#include "Platform/Exceptions.h"

#include <exception>

Text ErrorMessage(const std::exception& error) { return error.what(); }

Text CurrentErrorMessage(const Text& unknown) {
  try {
    throw;
  } catch (const std::exception& error) {
    return ErrorMessage(error);
  } catch (...) {
    return unknown;
  }
}
