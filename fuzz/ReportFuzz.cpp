// fuzz_report: arbitrary bytes read back by the summary as a project's report (and as a unit
// report, which the summary must leave out), on the in-memory platform instance. The summary
// is always written, with at most one line, numbered, and only for a report marked abnormal.
#include <cstdint>
#include <cstdlib>

#include "Platform/FileSystem.h"
#include "Platform/TextList.h"
#include "Tools/UpdateTest/Results/KPJ5UpdateTestReport.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TFuzzRound round;
  const Text bytes(reinterpret_cast<const char*>(data), size);
  const Text folder = "/run/升级报告/";
  ForceDirectories(folder + "p.KPJ5/");
  ForceDirectories(folder + "b.WNX2/");
  WriteFileReplacing(folder + "p.KPJ5/p.txt", bytes);
  WriteFileReplacing(folder + "b.WNX2/KPJ_1.txt", bytes);
  Expecting([&] {
    TKPJ5UpdateTestReport::Generate(folder);
    TTextList summary;
    summary.LoadFromFile(folder + "升级报告.txt");
    if (summary.Count() > 1) std::abort();
    if (summary.Count() == 1) {
      if (summary[0].rfind("1: ", 0) != 0) std::abort();
      if (bytes.find("是否异常工程:") == Text::npos) std::abort();
    }
  });
  return 0;
}
