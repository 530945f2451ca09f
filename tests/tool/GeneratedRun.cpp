// Generated result sets.
#include "tests/tool/GeneratedRun.h"

#include "Platform/FileSystem.h"
#include "Shared/TarvoDigest.h"
#include "Tools/UpdateTest/Results/KPJ5History.h"
#include "support/TestSupport.h"

namespace {
// Every problem outcome in turn.
constexpr TKPJ5Outcome kProblems[] = {TKPJ5Outcome::Abnormal, TKPJ5Outcome::Abnormal,
                                      TKPJ5Outcome::NoTotal,  TKPJ5Outcome::OpeningError,
                                      TKPJ5Outcome::Skipped,  TKPJ5Outcome::Failed};

// Only the version tells two digests of one index apart: records carry version 1, so version 0
// reads as a file whose content was different.
Text Hash(int index, int version) { return DigestHex(SHA256(Format("file %d version %d", index, version))); }
}  // namespace

// Every value is worked out from the index, so equal options give equal records. `runFolder` is
// joined to the report paths as it is and must end in a slash.
std::vector<TKPJ5ProjectRecord> GeneratedRecords(const TGeneratedRunOptions& options, const Text& runFolder) {
  std::vector<TKPJ5ProjectRecord> records(options.Projects);
  // The distance between problems, by whole division: 10 per mille gives 100. Zero means no
  // problems, and a rate above 1000 divides to zero as well.
  const int every = options.ProblemsPerMille > 0 ? 1000 / options.ProblemsPerMille : 0;
  for (int i = 0; i < options.Projects; ++i) {
    TKPJ5ProjectRecord& r = records[i];
    const bool bid = i % 9 == 4;
    r.Path = Format("客户%02d/%d/工程%06d%s", i % 37, 2019 + i % 5, i, Text(bid ? ".WNX2" : ".KPJ5"));
    r.Kind = bid ? TKPJ5ProjectFileKind::TenderBid : TKPJ5ProjectFileKind::Unit;
    r.Seconds = 0.25 + (i % 17) * 0.125;
    r.Sha256 = Hash(i, 1);
    r.HasTotals = true;
    r.OldTotal = 100000 + i * 13.75;
    r.NewTotal = r.OldTotal;
    r.Outcome = TKPJ5Outcome::Equal;
    if (i % 4 == 1) {
      r.Outcome = TKPJ5Outcome::WithinTolerance;
      r.NewTotal = r.OldTotal + 0.01;
    }
    // With `every` at 100 the problems fall on 50, 150, 250 and so on; i / every numbers them, so
    // 50 and 150 are Abnormal, 250 is NoTotal and 650 starts the list again.
    if (every > 0 && i % every == every / 2) {
      r.Outcome = kProblems[(i / every) % std::size(kProblems)];
      if (r.Outcome == TKPJ5Outcome::Abnormal) {
        // The change is 1% to 20.2%, up for odd indexes and down for even ones: project 50 falls
        // 11%, from 100687.5 to 89611.875.
        r.NewTotal = r.OldTotal * (1 + ((i % 2) ? 1 : -1) * (0.01 + (i % 97) * 0.002));
      } else {
        r.HasTotals = false;
        // Takes back the 0.01 that a project with i % 4 == 1 was given above, so its Difference is
        // 0.
        r.NewTotal = r.OldTotal;
      }
      if (IsUnprocessedOutcome(r.Outcome)) r.Message = Format("工程文件[%s]已损坏 <第 %d 号>", r.Path, i);
      if (!runFolder.empty() && r.Outcome != TKPJ5Outcome::Skipped) {
        r.Report = r.Path + "/" + ExtractFileName(r.Path) + ".txt";
        Text report = Format("升级工程：%s\r\n", r.Path);
        while (static_cast<int>(report.size()) < options.ReportBytes) report += "  明细 & <对照> 行\r\n";
        ForceDirectories(ExtractFilePath(runFolder + r.Report));
        WriteFileBytes(runFolder + r.Report, report);
      }
    }
    r.Difference = r.NewTotal - r.OldTotal;
  }
  return records;
}

TKPJ5EarlierResults GeneratedBaseline(const std::vector<TKPJ5ProjectRecord>& records) {
  TKPJ5EarlierResults baseline;
  baseline.FileName = "/baseline/升级报告/results.json";
  baseline.Start = "2024-04-30T02:00:00+08:00";
  baseline.ToolVersion = "1.0.0";
  for (size_t i = 0; i < records.size(); ++i) {
    const TKPJ5ProjectRecord& r = records[i];
    // Every third problem is new, every third changed; some fine projects were problems, some
    // projects are new.
    if (i % 50 == 7) continue;
    TKPJ5EarlierProject p = EarlierProjectOf(r);
    // EarlierProjectOf copies no digest, so it is set here; version 0 makes every third project
    // look like a file changed since the baseline.
    p.Sha256 = i % 3 == 0 ? Hash(static_cast<int>(i), 0) : r.Sha256;
    if (IsProblemOutcome(r.Outcome)) {
      if (i % 3 == 1) p.Outcome = TKPJ5Outcome::Equal;
      if (i % 3 == 2 && p.HasTotals) p.NewTotal += 1;
    } else if (i % 40 == 3) {
      p.Outcome = TKPJ5Outcome::Failed;
    }
    baseline.Projects.push_back(p);
  }
  for (int g = 0; g < 3; ++g) {
    TKPJ5EarlierProject gone;
    gone.Path = Format("已删除/工程%d.KPJ5", g);
    gone.Outcome = TKPJ5Outcome::Equal;
    baseline.Projects.push_back(gone);
  }
  return baseline;
}

Text GeneratedHistory(const std::vector<TKPJ5ProjectRecord>& records, int runs, bool torn) {
  Text history;
  std::vector<TKPJ5ProjectRecord> earlier = records;
  for (int run = 0; run < runs; ++run) {
    for (size_t i = 0; i < earlier.size(); ++i) {
      // Problems that come and go on the same file (flaky), and problems that last.
      const TKPJ5ProjectRecord& now = records[i];
      // `earlier` lives through all the runs, so each run starts again from the record's own
      // outcome; otherwise one run's changes would leak into the next.
      earlier[i].Outcome = now.Outcome;
      if (i % 11 == 0 && run % 2 == 1) earlier[i].Outcome = TKPJ5Outcome::Failed;
      // Being last, this overrides the flaky rule above. With 10 runs, problem 50 is Equal in runs
      // 0 to 4 and Abnormal in runs 5 to 9.
      if (IsProblemOutcome(now.Outcome) && i % 2 == 0 && run < runs / 2)
        earlier[i].Outcome = TKPJ5Outcome::Equal;
    }
    TKPJ5HistoryLineRun line;
    // The remainder keeps the day between 01 and 28, so run 28 has the same start as run 0.
    line.Run.Start = Format("2024-04-%02dT02:00:00+08:00", 1 + run % 28);
    line.Run.ToolVersion = "1.0.0";
    line.End = line.Run.Start;
    line.ProjectFolder = "/projects/";
    line.ReportFolder = "/reports/";
    history += HistoryLine(line, earlier);
  }
  // Follows the whole lines and stops inside a string, with no closing quote, brace or line break.
  if (torn) history += "{\"schema\": \"kpj5-upgrade-test-history/1\", \"start\": \"2024-04-29T02:0";
  return history;
}

Text GeneratedKnownProblems() {
  return "# known problems\n"
         "客户0*/2019/*\tabnormal\t费率表迁移待修\tUPG-101\t2999-12-31\n"
         "客户1*/*\t*\t旧版加密\tUPG-102\t2999-12-31\n"
         "客户2*/*\tfailed\t已过期的条目\tUPG-103\t2000-01-01\n"
         "没有这个目录/*\t*\t无匹配\t\t2999-12-31\n";
}

TKPJ5EarlierProject EarlierProjectOf(const TKPJ5ProjectRecord& record) {
  TKPJ5EarlierProject project;
  project.Path = record.Path;
  project.Outcome = record.Outcome;
  project.HasTotals = record.HasTotals;
  project.OldTotal = record.OldTotal;
  project.NewTotal = record.NewTotal;
  return project;
}

// Times are fixed so that output built from them can be compared as text. Counts, Seconds and
// SummaryFile are left for the caller to set.
TKPJ5RunInfo SampleRunInfo(const Text& runFolder) {
  TKPJ5RunInfo run;
  run.ProjectFolder = "/projects/";
  run.ReportFolder = "/reports/";
  run.RunFolder = runFolder;
  run.Unattended = true;
  run.Start = "2024-05-01T09:30:00+08:00";
  run.End = "2024-05-01T09:31:00+08:00";
  run.ToolVersion = "1.0.0";
  return run;
}
