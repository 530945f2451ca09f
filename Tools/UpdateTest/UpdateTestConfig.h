// The unattended configuration "UpdateTest.ini": the report folder and the project folder,
// and how the batch runs.
#pragma once

#include <memory>

#include "Platform/IniFile.h"
#include "Platform/Text.h"

class TUpdateTestConfig {
 public:
  // Reads every value once: the folders from section "PathConfig", how the batch runs from
  // section "RunConfig"; missing keys read as "".
  explicit TUpdateTestConfig(const Text& iniFileName);

  const Text& LogPath() const { return FLogPath; }
  const Text& UpdateFilePath() const { return FUpdateFilePath; }
  // "RunConfig": Jobs=N worker processes, KeepGoing=1, Timeout=SECONDS, Retries=N; "" when not
  // given.
  const Text& Jobs() const { return FJobs; }
  const Text& KeepGoing() const { return FKeepGoing; }
  const Text& Timeout() const { return FTimeout; }
  const Text& Retries() const { return FRetries; }

 private:
  std::unique_ptr<TIniFile> FIniFile;
  Text FLogPath;
  Text FUpdateFilePath;
  Text FJobs;
  Text FKeepGoing;
  Text FTimeout;
  Text FRetries;
};
