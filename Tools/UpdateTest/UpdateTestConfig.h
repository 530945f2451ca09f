// The unattended configuration "UpdateTest.ini": the report folder and the project folder.
#pragma once

#include <memory>

#include "Platform/IniFile.h"
#include "Platform/Text.h"

class TUpdateTestConfig {
 public:
  // Reads both values once, from section "PathConfig" of the file; missing keys read as "".
  explicit TUpdateTestConfig(const Text& iniFileName);

  const Text& LogPath() const { return FLogPath; }
  const Text& UpdateFilePath() const { return FUpdateFilePath; }

 private:
  std::unique_ptr<TIniFile> FIniFile;
  Text FLogPath;
  Text FUpdateFilePath;
};
