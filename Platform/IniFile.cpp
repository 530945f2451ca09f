// INI files through inih, wrapped for private-profile semantics.
#include "Platform/IniFile.h"

#include <ini.h>

#include "Platform/Streams.h"

namespace {
Text KeyOf(const char* section, const char* key) {
  return UpperCaseAscii(section) + "\n" + UpperCaseAscii(key);
}

int OnValue(void* user, const char* section, const char* key, const char* value) {
  auto* values = static_cast<std::map<Text, Text>*>(user);
  Text text = Trim(value);
  // A value wholly enclosed in one pair of quotes loses them, as private profiles do.
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
    text = text.substr(1, text.size() - 2);
  }
  values->emplace(KeyOf(section, key), text);  // the first value of a key wins
  return 1;
}
}  // namespace

TIniFile::TIniFile(Text fileName) : FFileName(std::move(fileName)) {
  Text content;
  try {
    TMemoryStream stream;
    stream.LoadFromFile(FFileName);
    content = stream.TakeBytes();
  } catch (const std::exception&) {
    return;
  }
  // A private profile knows no continuation lines and no comments after a value, and its
  // lines may be long (folder names).
  ini_allow_multiline = false;
  ini_allow_inline_comments = false;
  ini_use_stack = false;
  ini_allow_realloc = true;
  ini_max_line = 1 << 16;
  ini_parse_string(content.c_str(), OnValue, &FValues);
}

Text TIniFile::ReadString(const Text& section, const Text& key, const Text& defaultValue) const {
  const auto found = FValues.find(KeyOf(section.c_str(), key.c_str()));
  return found == FValues.end() ? defaultValue : found->second;
}
