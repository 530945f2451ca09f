// kpj5samples' command line: what it asks for, its table and its exit codes.
#pragma once

#include <cstdint>

#include "Shared/TarvoCommandLine.h"

// Exit codes of kpj5samples (docs/samples.md).
enum TSamplesExitCode {
  kSamplesExitSuccess = 0,  // the set is written (or the help or the version)
  kSamplesExitError = 1,    // an error, its message on standard error
  kSamplesExitUsage = 64,   // the command line is wrong
};

struct TSamplesCommandLine {
  TProgramAction Action = TProgramAction::Run;
  Text Folder;
  bool Benchmark = false;  // --projects: a benchmark set instead of the demo set
  bool RecordsGiven = false;
  std::uint64_t Projects = 0, Records = 100, Seed = 1;
};

// The program's table: the help, the man page and the completion are written from it.
const TProgramDef& SamplesProgram();

// Reads the arguments after the program's name; raises ECommandLine naming what is wrong.
TSamplesCommandLine ParseSamplesCommandLine(int argc, char** argv);
