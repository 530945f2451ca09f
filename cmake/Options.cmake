# Options of the build.

option(TARVO_BUILD_TESTS "Build the tests" ON)
option(TARVO_BUILD_BENCH "Build the benchmarks" OFF)
option(TARVO_BUILD_FUZZ "Build the fuzz targets (clang with libFuzzer)" OFF)
option(TARVO_WERROR "Treat compiler warnings as errors" OFF)
option(TARVO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# The 16-byte key under which project passwords become archive passphrases (two-key triple
# DES, bytes 0-7 the first key, 8-15 the second). Host and tool must be built with the same
# value, or protected projects written by one do not open in the other.
set(TARVO_PASSWORD_KEY "4B504A35E59B9FE698A0E2A0A54B4559" CACHE STRING
    "Project password key: 32 hexadecimal digits")
if(NOT TARVO_PASSWORD_KEY MATCHES "^[0-9A-Fa-f]+$")
  message(FATAL_ERROR "TARVO_PASSWORD_KEY must be 32 hexadecimal digits")
endif()
string(LENGTH "${TARVO_PASSWORD_KEY}" _tarvo_key_length)
if(NOT _tarvo_key_length EQUAL 32)
  message(FATAL_ERROR "TARVO_PASSWORD_KEY must be 32 hexadecimal digits")
endif()

if(TARVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# A fuzzing build instruments every library for coverage and checks it with the sanitizers;
# in it a failed assertion aborts (a finding), instead of raising an error.
if(TARVO_BUILD_FUZZ)
  add_compile_definitions(TARVO_FUZZING)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
