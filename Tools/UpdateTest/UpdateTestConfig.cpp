// The unattended configuration.
#include "Tools/UpdateTest/UpdateTestConfig.h"

// Loads the INI's values as unparsed text while the object is constructed; RunSettings later
// checks the ranges of Jobs, KeepGoing and Timeout. FIniFile must stay declared before the text
// members, because members initialize in declaration order and each read goes through it.
TUpdateTestConfig::TUpdateTestConfig(const Text& iniFileName)
    : FIniFile(std::make_unique<TIniFile>(iniFileName)),
      FLogPath(FIniFile->ReadString("PathConfig", "LogPath", "")),
      FUpdateFilePath(FIniFile->ReadString("PathConfig", "UpdateFilePath", "")),
      FJobs(FIniFile->ReadString("RunConfig", "Jobs", "")),
      FKeepGoing(FIniFile->ReadString("RunConfig", "KeepGoing", "")),
      FTimeout(FIniFile->ReadString("RunConfig", "Timeout", "")),
      FRetries(FIniFile->ReadString("RunConfig", "Retries", "")) {}
