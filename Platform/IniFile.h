// Reading INI files with private-profile semantics: section and key names ignore ASCII case,
// surrounding blanks of a value are dropped, and a missing key reads as its default.
#pragma once

#include <map>

#include "Platform/Text.h"

class TIniFile {
 public:
  // Reads the file at once; a missing file behaves as an empty one. A file that is there but
  // cannot be read raises its error (EFOpenError, EInOutError), never reads as empty. Lines
  // may be of any length.
  explicit TIniFile(Text fileName);

  const Text& FileName() const { return FFileName; }
  // The first value given for the key in the section, or `defaultValue`.
  Text ReadString(const Text& section, const Text& key, const Text& defaultValue) const;

 private:
  Text FFileName;
  std::map<Text, Text> FValues;  // "SECTION\nKEY" in upper case -> value
};
