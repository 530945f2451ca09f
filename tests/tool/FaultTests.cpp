// A small batch with one file operation made to fail, for every operation of the run in turn:
// an opening error is reported and the run goes on, any other error ends the run with its
// message, no report is ever left half-written, and the next run finds nothing stale.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <map>

#include "../host/HostTestSupport.h"
#include "Host/KPJ5HostApplication.h"
#include "Platform/Application.h"
#include "Platform/FileSystem.h"
#include "Shared/RDMEngineUtils.h"
#include "Tools/KPJ5Samples/KPJ5SampleWriter.h"
#include "Tools/UpdateTest/KPJ5BatchUpdateHelper.h"
#include "support/TestSupport.h"

namespace {
using TTree = std::map<Text, Text>;  // relative path -> bytes ("" for model and results files)

// The results files carry the run's times, so no two runs write the same bytes.
bool IsResultsFile(const Text& path) {
  const Text name = ExtractFileName(path);
  return name == "results.json" || name == "results.xml" || name == "index.html";
}

TTree Tree(const Text& folder) {
  TTree tree;
  if (!DirectoryExists(folder)) return tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const Text path = entry.path().string();
    tree[path.substr(folder.size())] =
        ExtractFileExt(path) == ".RDM" || IsResultsFile(path) ? Text() : ReadFileBytes(path);
  }
  return tree;
}

// Files a failed write could have left: the hidden files written beside a target.
std::vector<Text> Leftovers(const Text& folder) {
  std::vector<Text> found;
  if (!DirectoryExists(folder)) return found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const Text name = entry.path().filename().string();
    if (!name.empty() && name[0] == '.') found.push_back(entry.path().string());
  }
  return found;
}

class FaultRun : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* project :
         {"单位工程/01-住宅楼土建-总价相同.KPJ5", "招投标工程/11-阳光花园-单位工程有变化.WNX2",
          "打不开的工程/09-仓库-文件已损坏.KPJ5"}) {
      WriteFileBytes(FProjects + ExtractFileName(project), ReadFileBytes(DemoFolder() + project));
    }
  }

  // One interactive batch; the message of the error that ended it, "" when it finished.
  Text Run() {
    ReleaseRDMEngines();  // so that every run loads the engine library again
    try {
      EXPECT_TRUE(TKPJ5BatchUpdateHelper::RunBatch(FProjects, FReports, false, nullptr, nullptr));
      return Text();
    } catch (const std::exception& error) {
      return Text(error.what()).empty() ? Text("(empty message)") : Text(error.what());
    }
  }

  THostApplicationScope FHost;
  TScratchFolder FScratch{"fault"};
  Text FProjects = FScratch / "projects/";
  Text FReports = FScratch / "reports/";
};
}  // namespace

TEST_F(FaultRun, EveryFailingOperationHasThePartsOutcome) {
  ForceDirectories(FReports);
  ASSERT_EQ(Run(), "");
  const TTree clean = Tree(FReports + "升级报告/");
  ASSERT_EQ(clean.count("09-仓库-文件已损坏.KPJ5/09-仓库-文件已损坏.txt"), 1u);

  const std::set<TFaultOp> kinds = {TFaultOp::CreateFile,   TFaultOp::Write, TFaultOp::Rename,
                                    TFaultOp::CreateFolder, TFaultOp::Copy,  TFaultOp::LoadLibrary};
  int failures = 0, ended = 0;
  for (int n = 1;; ++n) {
    Text error;
    bool fired = false;
    {
      TFailNthOperation fail(n, kinds);
      error = Run();
      fired = fail.Fired();
    }
    if (!fired) {
      EXPECT_EQ(error, "") << "a run whose operations all succeeded ends well";
      break;
    }
    ++failures;
    if (!error.empty()) ++ended;
    SCOPED_TRACE(Format("operation %d failed; the run %s", n, error.empty() ? "went on" : error.c_str()));

    EXPECT_EQ(Leftovers(FReports), std::vector<Text>{});
    EXPECT_EQ(Leftovers(TempRoot()), std::vector<Text>{});
    // Every report there is is whole: the clean run's, or the opening error of its project.
    for (const auto& [path, bytes] : Tree(FReports + "升级报告/")) {
      if (ExtractFileExt(path) == ".RDM") continue;
      if (path == "Processing.ini") {
        // The run's log of projects: whole lines, up to the project at which the run stopped.
        EXPECT_EQ(clean.at(path).rfind(bytes, 0), 0u) << bytes;
        continue;
      }
      const auto same = clean.find(path);
      const bool whole = (same != clean.end() && same->second == bytes) ||
                         (bytes.rfind("工程：【", 0) == 0 && bytes.find("升级失败!") != Text::npos &&
                          bytes.size() > 2 && bytes.substr(bytes.size() - 2) == "\r\n");
      EXPECT_TRUE(whole) << path << "\n" << bytes;
    }
    if (error.empty()) {
      // The run went on: every project has its report, or an opening error in its place.
      for (const char* report : {"01-住宅楼土建-总价相同.KPJ5/01-住宅楼土建-总价相同.txt",
                                 "11-阳光花园-单位工程有变化.WNX2/11-阳光花园-单位工程有变化.txt",
                                 "09-仓库-文件已损坏.KPJ5/09-仓库-文件已损坏.txt"}) {
        EXPECT_TRUE(FileExists(FReports + "升级报告/" + report)) << report;
      }
    }
    // Nothing stale: the next run, with no fault, writes what a clean run writes.
    EXPECT_EQ(Run(), "");
    EXPECT_EQ(Tree(FReports + "升级报告/"), clean);
    if (::testing::Test::HasFailure()) break;
  }
  RecordProperty("failed_operations", failures);
  RecordProperty("runs_ended", ended);
  std::printf("%d operations made to fail in turn; %d of them ended the run\n", failures, ended);
  EXPECT_GT(failures, 20);
  EXPECT_GT(ended, 0);
  EXPECT_LT(ended, failures) << "some failures are opening errors, after which the run goes on";
}
