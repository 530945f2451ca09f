// INI files through inih, wrapped for private-profile semantics.
#include "Platform/IniFile.h"

#include <ini.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Platform/Messages.h"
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

// The bytes handed to inih line by line, as fgets would; the buffer is larger than the longest
// line, so each line comes whole. inih's lines are C strings: a line's bytes from a NUL byte
// on are not read, and the next line is still a line of its own.
struct TLineReader {
  const char* Next;
  const char* End;

  static char* Read(char* buffer, int size, void* stream) {
    auto* self = static_cast<TLineReader*>(stream);
    if (self->Next == self->End || size <= 1) return nullptr;
    const char* eol =
        static_cast<const char*>(std::memchr(self->Next, '\n', static_cast<size_t>(self->End - self->Next)));
    const char* lineEnd = eol ? eol + 1 : self->End;
    const auto length =
        std::min<size_t>(static_cast<size_t>(lineEnd - self->Next), static_cast<size_t>(size - 1));
    std::memcpy(buffer, self->Next, length);
    buffer[length] = '\0';
    self->Next += length;
    return buffer;
  }
};

// The length of the longest line, its line break included.
size_t LongestLine(const Text& content) {
  size_t longest = 0;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    end = end == Text::npos ? content.size() : end + 1;
    longest = std::max(longest, end - start);
    start = end;
  }
  return longest;
}
}  // namespace

TIniFile::TIniFile(Text fileName) : FFileName(std::move(fileName)) {
  // A missing file reads as an empty one; one that is there is read or the error raised.
  if (FileGetAttr(FFileName) == -1) return;
  TMemoryStream stream;
  stream.LoadFromFile(FFileName);
  const Text content = stream.TakeBytes();
  const size_t longest = LongestLine(content);
  if (longest > static_cast<size_t>(INT_MAX) - 3) {
    throw Exception(Format(PlatformText::IniLineTooLong, FFileName), TErrorKind::Damaged);
  }
  // A private profile knows no continuation lines and no comments after a value, and its
  // lines may be of any length: the line buffer grows to the longest line of this file.
  ini_allow_multiline = false;
  ini_allow_inline_comments = false;
  ini_use_stack = false;
  ini_allow_realloc = true;
  ini_initial_alloc = 256;
  ini_max_line = static_cast<int>(std::max<size_t>(longest + 3, 256));
  TLineReader reader{content.data(), content.data() + content.size()};
  if (ini_parse_stream(&TLineReader::Read, &reader, OnValue, &FValues) == -2) throw std::bad_alloc();
}

Text TIniFile::ReadString(const Text& section, const Text& key, const Text& defaultValue) const {
  const auto found = FValues.find(KeyOf(section.c_str(), key.c_str()));
  return found == FValues.end() ? defaultValue : found->second;
}
