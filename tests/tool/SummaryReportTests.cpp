// The summary of an unattended run, read back from report files written by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include "Platform/FileSystem.h"
#include "Tools/UpdateTest/Results/KPJ5UpdateTestReport.h"
#include "support/TestSupport.h"

namespace {
// A report with CRLF endings and with spaces after the values, which the summary has to trim. The
// difference is passed as text and not calculated, so a caller must keep it in step with the two
// totals.
Text Report(const Text& project, const Text& before, const Text& after, const Text& difference,
            const Text& abnormal) {
  return "升级工程：" + project + "\r\n单位工程升级\r\n\r\n  1.总价比较：\r\n    1.1 升级前总价为:" + before +
         "   \r\n    1.2 升级后总价为:" + after + "  \r\n    1.3 差额为:" + difference +
         "  \r\n    1.4 是否异常工程:" + abnormal + "  \r\n\r\n";
}
}  // namespace

TEST(SummaryReport, ListsAbnormalProjectsNumberedWithGaps) {
  TScratchFolder dir("summary");
  // FindFiles lists a folder's own files before its subfolders; one file per folder keeps the
  // order known.
  WriteFileBytes(dir / "1.txt", Report("/p/a.KPJ5", "100", "100", "0", "否"));
  WriteFileBytes(dir / "s1/2.txt", Report("/p/s1/b.KPJ5", "100", "200", "100", "是"));
  WriteFileBytes(dir / "s1/s2/3.txt", Report("/p/c.KPJ5", "1", "1", "0", "否"));
  // Labels first appear without a value and then with one, and the flag is 是 before it is 否: the
  // first value that isn't empty wins. A label may also stand in the middle of a line.
  WriteFileBytes(dir / "s1/s2/s3/4.txt",
                 "升级工程：\r\n是否异常工程:\r\n  升级工程：/p/d.WNX2\r\nx 1.1 升级前总价为:5\r\n"
                 "1.2 升级后总价为:7\r\n差额为: 2 \r\n是否异常工程:是\r\n是否异常工程:否\r\n");
  // Flagged abnormal, yet it must not show up or use a number, because KPJ_ followed by digits
  // marks a unit report.
  WriteFileBytes(dir / "s1/s2/s3/s4/KPJ_12.txt", Report("/p/unit", "1", "2", "1", "是"));
  // In lower case this is an ordinary report. It names no project, so the summary falls back to
  // its raw lines joined by spaces, as number 5.
  WriteFileBytes(dir / "s1/s2/s3/s4/s5/kpj_3.txt", "是否异常工程:是\r\nsecond line");
  // The old summary is in the folder being read. It must be replaced without being counted as a
  // report, or the numbers would shift.
  WriteFileBytes(dir / "升级报告.txt", "an old summary\r\n");
  WriteFileBytes(dir / "Processing.ini", "是否异常工程:是\r\n");

  TKPJ5UpdateTestReport::Generate(ExcludeTrailingPathDelimiter(dir.Path()));
  EXPECT_EQ(
      ReadFileBytes(dir / "升级报告.txt"),
      "2: 工程文件: 【/p/s1/b.KPJ5】, 升级前总价为: 100, 升级后总价为: 200, 差额为: 100, 是否异常工程: 是\r\n"
      "4: 工程文件: 【/p/d.WNX2】, 升级前总价为: 5, 升级后总价为: 7, 差额为: 2, 是否异常工程: 是\r\n"
      "5: 是否异常工程:是 second line \r\n");
}

TEST(SummaryReport, ReportsInHiddenFoldersAreRead) {
  // A project named ".b.KPJ5" has its report in the folder ".b.KPJ5/": the summary reads it
  // like any other, in the place the listing gives it. A link to a folder is not entered.
  TScratchFolder dir("summary");
  TScratchFolder outside("outside");
  WriteFileBytes(dir / "sub/.b.KPJ5/.b.txt", Report("/p/sub/.b.KPJ5", "1", "2", "1", "是"));
  WriteFileBytes(dir / "sub/.b.KPJ5/.b_New.RDM", "model");
  WriteFileBytes(outside / "c.txt", Report("/p/c.KPJ5", "1", "3", "2", "是"));
  // The linked folder holds an abnormal report, so entering the link would add a second line to
  // the summary.
  ASSERT_EQ(::symlink(ExcludeTrailingPathDelimiter(outside.Path()).c_str(), (dir / "sub/link").c_str()), 0);
  TKPJ5UpdateTestReport::Generate(dir.Path());
  EXPECT_EQ(
      ReadFileBytes(dir / "升级报告.txt"),
      "1: 工程文件: 【/p/sub/.b.KPJ5】, 升级前总价为: 1, 升级后总价为: 2, 差额为: 1, 是否异常工程: 是\r\n");
}

TEST(SummaryReport, NoReportsGiveAnEmptySummary) {
  TScratchFolder dir("summary");
  // An error text has no abnormal flag, so nothing is listed, but the summary file is still
  // written.
  WriteFileBytes(dir / "sub/error.txt", "工程：【/p/x.KPJ5】 升级失败!失败的原因为：\r\n坏\r\n\r\n");
  TKPJ5UpdateTestReport::Generate(dir.Path());
  EXPECT_EQ(ReadFileBytes(dir / "升级报告.txt"), "");
}

TEST(SummaryReport, ValueAfterAndUnitReports) {
  // The value runs from the first label to the end of the text, with blanks and control characters
  // trimmed.
  EXPECT_EQ(TKPJ5UpdateTestReport::ValueAfter("    1.4 是否异常工程:是  ", "是否异常工程:"), "是");
  EXPECT_EQ(TKPJ5UpdateTestReport::ValueAfter("a:1 a:2", "a:"), "1 a:2");
  EXPECT_EQ(TKPJ5UpdateTestReport::ValueAfter("nothing", "a:"), "");
  EXPECT_EQ(TKPJ5UpdateTestReport::ValueAfter("a:\t\x01", "a:"), "");
  TTextList files;
  for (const char* name :
       {"/r/KPJ_1.txt", "/r/KPJ_12a.txt", "/r/kpj_3.txt", "/r/x/KPJ_77.txt", "/r/KPJ_.txt"}) {
    files.Add(name);
  }
  // Only the exact capital prefix, at least one digit and nothing else before .txt is removed, in
  // subfolders too.
  TKPJ5UpdateTestReport::RemoveUnitReports(files);
  EXPECT_EQ(files.Items(), (std::vector<Text>{"/r/KPJ_12a.txt", "/r/kpj_3.txt", "/r/KPJ_.txt"}));
}

TEST(SummaryReport, AnUnwritableSummaryRaises) {
  TScratchFolder dir("summary");
  WriteFileBytes(dir / "1.txt", Report("/p/a.KPJ5", "1", "2", "1", "是"));
  // Set up after the report is written, so the first rename to fail is the one that puts the
  // summary in place. The error must reach the caller and leave no summary behind.
  TFailNthOperation fail(1, {TFaultOp::Rename});
  EXPECT_ANY_THROW(TKPJ5UpdateTestReport::Generate(dir.Path()));
  EXPECT_FALSE(FileExists(dir / "升级报告.txt"));
}
