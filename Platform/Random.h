// The process-wide pseudo-random generator (not for secrets).
#pragma once

#include <cstdint>

#include "Platform/RuntimeApi.h"

// Seeds the generator from the clock.
TARVO_RUNTIME_API void Randomize();
// Seeds the generator with a fixed value (tests, reproducible sample sets).
TARVO_RUNTIME_API void RandSeed(std::uint64_t seed);
// A value in 0 .. range - 1 (0 when range <= 0).
TARVO_RUNTIME_API std::int32_t Random(std::int32_t range);
