// Messages of errors.
#include "Platform/Exceptions.h"

Text ErrorMessage(const std::exception& error) { return error.what(); }
