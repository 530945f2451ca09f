// The host's error class.
#include "Host/KPJ5HostErrors.h"

#include <utility>

// Hands the text, kind and error code unchanged to the base Exception.
EKPJ5Host::EKPJ5Host(Text message, TErrorKind kind, int errorCode)
    : Exception(std::move(message), kind, errorCode) {}
EKPJ5Host::~EKPJ5Host() = default;
