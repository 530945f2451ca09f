// A small batch with one platform operation made to fail, for every operation of the run in turn:
// an opening error is reported and the run goes on, any other error ends the run with its
// message, no report is ever left half-written, and the next run finds nothing stale. The runs
// work on the in-memory platform instance (host, tool and engine alike read and write through
// it), so that the hundreds of runs cost no disk.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

#include "../host/HostTestSupport.h"
#include "Host/KPJ5HostApplication.h"
#include "Platform/Application.h"
#include "Platform/FileSystem.h"
#include "Platform/MemEnv.h"
#include "Platform/Streams.h"
#include "Shared/RDMEngineUtils.h"
#include "Tools/KPJ5Samples/KPJ5SampleWriter.h"
#include "Tools/UpdateTest/Run/KPJ5BatchUpdateHelper.h"
#include "support/TestSupport.h"

namespace {
using TTree = std::map<Text, Text>;  // relative path -> bytes ("" for model and results files)

// The results files carry the run's times, so no two runs write the same bytes.
bool IsResultsFile(const Text& path) {
  const Text name = ExtractFileName(path);
  return name == "results.json" || name == "results.xml" || name == "index.html";
}

// The bytes of a file of the current platform instance.
Text ReadAll(const Text& path) {
  TFileStream file(path, TFileMode::OpenRead);
  return file.ReadText(file.Size());
}

// Writes a file of the current platform instance, creating missing folders.
void WriteAll(const Text& path, const Text& bytes) {
  ForceDirectories(ExtractFilePath(path));
  WriteFileReplacing(path, bytes);
}

// Every entry below `folder` (with a trailing delimiter) of the current platform instance, with
// its path relative to it and whether it is a folder.
void Walk(const Text& folder, const Text& relative, const std::function<void(const Text&, bool)>& visit) {
  for (const TSearchRec& entry : FindEntries(folder + relative, "*", faAnyFile)) {
    if (IsDotEntry(entry.Name)) continue;
    const bool isFolder = (entry.Attr & faDirectory) != 0;
    visit(relative + entry.Name, isFolder);
    if (isFolder) Walk(folder, relative + entry.Name + "/", visit);
  }
}

TTree Tree(const Text& folder) {
  TTree tree;
  if (!DirectoryExists(folder)) return tree;
  Walk(folder, "", [&](const Text& path, bool isFolder) {
    if (isFolder) return;
    tree[path] = ExtractFileExt(path) == ".RDM" || IsResultsFile(path) ? Text() : ReadAll(folder + path);
  });
  return tree;
}

// Files a failed write could have left: the hidden files written beside a target.
std::vector<Text> Leftovers(const Text& folder) {
  std::vector<Text> found;
  if (!DirectoryExists(folder)) return found;
  Walk(folder, "", [&](const Text& path, bool) {
    if (ExtractFileName(path)[0] == '.') found.push_back(folder + path);
  });
  return found;
}

// The files of a folder of the disk copied into the current platform instance, at the same path.
void CopyFromDisk(const Text& folder) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) WriteAll(entry.path().string(), ReadFileBytes(entry.path().string()));
  }
}

class FaultRun : public ::testing::Test {
 protected:
  // What the host and the tool find beside them, and the temp folder the test was given.
  bool Prepare() {
    CopyFromDisk(InstalledMigrations());
    // The loader looks for the engine beside the program; the library itself is loaded from the
    // disk by the instance below.
    WriteAll(BinDir() + RDMEngineLibraryName, "");
    return ForceDirectories(FTemp);
  }
  void SetUp() override {
    ASSERT_TRUE(FPrepared);
    for (const char* project :
         {"单位工程/01-住宅楼土建-总价相同.KPJ5", "招投标工程/11-阳光花园-单位工程有变化.WNX2",
          "打不开的工程/09-仓库-文件已损坏.KPJ5"}) {
      WriteAll(FProjects + ExtractFileName(project), ReadFileBytes(FDemo + project));
    }
  }

  std::pair<int, int> FailEachInTurn(const std::set<TFaultOp>& kinds, int stride);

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

  // On the disk, before the in-memory instance is current: the demo set, and the temp folder.
  const Text FDemo = DemoFolder();
  const Text FTemp = TempRoot();
  TMemEnv FMemory{PosixEnv()};
  TScopedEnv FScope{FMemory};
  const bool FPrepared = Prepare();
  THostApplicationScope FHost;
  Text FProjects = FTemp + "fault/projects/";
  Text FReports = FTemp + "fault/reports/";
};
}  // namespace

// Fails the `stride`-th operations of the kinds in turn (the 1st, the 1 + stride-th, ...), one
// run each, until a run has no such operation left; checks each run's outcome as the
// batch's rules say. Gives how many failed and how many of them ended the run.
std::pair<int, int> FaultRun::FailEachInTurn(const std::set<TFaultOp>& kinds, int stride) {
  const TTree clean = Tree(FReports + "升级报告/");
  int failures = 0, ended = 0;
  for (int n = 1;; n += stride) {
    Text error;
    bool fired = false;
    Text failedPath;
    {
      TFailNthOperation fail(n, kinds);
      error = Run();
      fired = fail.Fired();
      failedPath = fail.FailedPath();
    }
    if (!fired) {
      EXPECT_EQ(error, "") << "a run whose operations all succeeded ends well";
      break;
    }
    ++failures;
    if (!error.empty()) ++ended;
    SCOPED_TRACE(Format("operation %d (on %s) failed; the run %s", n, failedPath,
                        error.empty() ? "went on" : error.c_str()));

    EXPECT_EQ(Leftovers(FReports), std::vector<Text>{});
    EXPECT_EQ(Leftovers(TempRoot()), std::vector<Text>{});
    // A model that cannot be read is a line of its project's report (as the comparers treat a
    // model that cannot be loaded), telling the file and the system's reason: never damage.
    const Text told[] = {"读取文件“" + failedPath + "”失败。输入/输出错误",
                         "无法读取“" + failedPath + "”的属性。输入/输出错误"};
    // The previous run's tree that could not be deleted stays, and the run goes on over it.
    const bool oldTreeKept = error.empty() && failedPath.rfind(FReports + "升级报告/", 0) == 0;
    // Every report there is is whole: the clean run's, or the opening error of its project.
    for (const auto& [path, bytes] : Tree(FReports + "升级报告/")) {
      if (ExtractFileExt(path) == ".RDM") continue;
      if (path == "Processing.ini") {
        // The run's log of projects: whole lines, up to the project at which the run stopped
        // (after the previous run's lines, when its tree was kept).
        const Text& full = clean.at(path);
        const bool prefix = full.rfind(bytes, 0) == 0;
        const bool afterOld =
            oldTreeKept && bytes.rfind(full, 0) == 0 && full.rfind(bytes.substr(full.size()), 0) == 0;
        EXPECT_TRUE(prefix || afterOld) << bytes;
        continue;
      }
      const auto same = clean.find(path);
      const bool whole = (same != clean.end() && same->second == bytes) ||
                         (bytes.rfind("工程：【", 0) == 0 && bytes.find("升级失败!") != Text::npos &&
                          bytes.size() > 2 && bytes.substr(bytes.size() - 2) == "\r\n");
      const bool tells = std::any_of(std::begin(told), std::end(told),
                                     [&](const Text& message) { return bytes.find(message) != Text::npos; });
      EXPECT_TRUE(whole || tells) << path << "\n" << bytes;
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
  return {failures, ended};
}

TEST_F(FaultRun, EveryFailingWriteOrLoadIsToldAndLeavesEveryReportWhole) {
  ForceDirectories(FReports);
  ASSERT_EQ(Run(), "");
  ASSERT_EQ(Tree(FReports + "升级报告/").count("09-仓库-文件已损坏.KPJ5/09-仓库-文件已损坏.txt"), 1u);
  const auto [failures, ended] =
      FailEachInTurn({TFaultOp::CreateFile, TFaultOp::Write, TFaultOp::Rename, TFaultOp::CreateFolder,
                      TFaultOp::Copy, TFaultOp::LoadLibrary},
                     1);
  RecordProperty("failed_operations", failures);
  RecordProperty("runs_ended", ended);
  std::printf("%d operations made to fail in turn; %d of them ended the run\n", failures, ended);
  EXPECT_GT(failures, 20);
  EXPECT_GT(ended, 0);
  EXPECT_LT(ended, failures) << "some failures are opening errors, after which the run goes on";
}

// Reads, stats and listings fail as the system would (EIO): never taken as the end of a file,
// a missing entry or an empty folder. A run makes about fifty reads and hundreds of stats:
// every other read and every nineteenth stat fail, which reaches every phase of the run and
// keeps the test short.
TEST_F(FaultRun, EveryFailingReadStatOrListingIsToldAndLeavesEveryReportWhole) {
  ForceDirectories(FReports);
  ASSERT_EQ(Run(), "");
  struct Case {
    std::set<TFaultOp> kinds;
    int stride;
    int least;
  } cases[] = {
      {{TFaultOp::Read}, 2, 20},
      {{TFaultOp::ListFolder}, 1, 10},
      {{TFaultOp::Stat}, 19, 15},
  };
  for (const Case& c : cases) {
    const auto [failures, ended] = FailEachInTurn(c.kinds, c.stride);
    std::printf("%d reads, stats or listings made to fail in turn; %d of them ended the run\n", failures,
                ended);
    EXPECT_GE(failures, c.least);
    EXPECT_GT(ended, 0);
    if (::testing::Test::HasFailure()) break;
  }
}

// A project folder that cannot be listed is no empty one: the run ends with the system's
// reason. A subfolder that cannot be listed is told on stderr and kept by the driver, and the
// projects that can be listed are processed.
TEST_F(FaultRun, FoldersThatCannotBeListedAreToldNotSkipped) {
  ForceDirectories(FReports);
  {
    TFailOperationsOn fail({TFaultOp::ListFolder}, FProjects, EACCES);
    EXPECT_EQ(Run(), "无法列出文件夹“" + ExcludeTrailingPathDelimiter(FProjects) + "”的内容。权限不够");
  }
  WriteAll(FProjects + "sub/01-copy.KPJ5", ReadAll(FProjects + "01-住宅楼土建-总价相同.KPJ5"));
  ReleaseRDMEngines();
  TKPJ5BatchUpdateHelper helper(FProjects, false, FReports);
  ::testing::internal::CaptureStderr();
  {
    TFailOperationsOn fail({TFaultOp::ListFolder}, FProjects + "sub", EIO);
    helper.ProcessAll();
  }
  const Text told = ::testing::internal::GetCapturedStderr();
  const Text message = "无法列出文件夹“" + FProjects + "sub”的内容。输入/输出错误";
  ASSERT_EQ(helper.ListingErrors().size(), 1u);
  EXPECT_EQ(helper.ListingErrors()[0].Message, message);
  EXPECT_EQ(helper.ListingErrors()[0].ErrorCode, EIO);
  EXPECT_NE(told.find(message + "\n"), Text::npos) << told;
  for (const char* report : {"01-住宅楼土建-总价相同.KPJ5/01-住宅楼土建-总价相同.txt",
                             "11-阳光花园-单位工程有变化.WNX2/11-阳光花园-单位工程有变化.txt"}) {
    EXPECT_TRUE(FileExists(FReports + "升级报告/" + report)) << report;
  }
}
