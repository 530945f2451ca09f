// The host's error class.
#include "Host/KPJ5HostErrors.h"

EKPJ5Host::~EKPJ5Host() = default;
