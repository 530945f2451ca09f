// fuzz_ini: arbitrary bytes read as an INI file with private-profile semantics, on the
// in-memory platform instance. A value never holds a line break, and a key written after the
// input in a section of its own is always found.
#include <cstdint>
#include <cstdlib>

#include "Platform/FileSystem.h"
#include "Platform/IniFile.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TFuzzRound round;
  const Text bytes(reinterpret_cast<const char*>(data), size);
  // The input with a section of ours after it, on a line of its own (the first value of a key
  // wins, so the input's own sections read as they would alone).
  WriteFileReplacing("/a.ini", bytes + "\r\n[FuzzCheck]\r\nKey= value \r\n");
  Expecting([&] {
    const TIniFile ini("/a.ini");
    for (const char* key : {"LogPath", "UpdateFilePath"}) {
      const Text value = ini.ReadString("PathConfig", key, "\n");
      if (value != "\n" && value.find('\n') != Text::npos) std::abort();
    }
    // Only a NUL byte on the input's last line can hide the line break before our section.
    if (bytes.find('\0') == Text::npos && ini.ReadString("FuzzCheck", "Key", "") != "value") std::abort();
  });
  return 0;
}
