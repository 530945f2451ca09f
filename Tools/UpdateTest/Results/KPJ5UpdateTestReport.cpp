// The summary report: reads the per-project reports back by their labels.
#include "Tools/UpdateTest/Results/KPJ5UpdateTestReport.h"

#include <array>

#include "Platform/FileSystem.h"
#include "Shared/TarvoFileUtils.h"
#include "Shared/TarvoTextUtils.h"
#include "Tools/UpdateTest/Report/KPJ5ReportTree.h"

namespace {
// The labels the comparers and the driver write, in the order the values are gathered.
enum TReportValue { rvProject, rvTotalBefore, rvTotalAfter, rvDifference, rvAbnormal, rvCount };
const std::array<const char*, rvCount> kLabels = {
    ProjectHeadingLabel, "升级前总价为:", "升级后总价为:", "差额为:", "是否异常工程:"};

// Appends the report files below `folder` in FindFiles' order (a folder's own files, then each
// subfolder depth first), entering hidden folders too: the report folder of a project named
// ".x.KPJ5" is ".x.KPJ5/", and the summary must see every report the run wrote. Links to
// folders are not entered.
void ListReports(const Text& folder, TTextList& list) {
  const Text dir = IncludeTrailingPathDelimiter(folder);
  for (const TSearchRec& entry : FindEntries(dir, "*.txt", faAnyFile)) {
    if (!(entry.Attr & faDirectory)) list.Add(dir + entry.Name);
  }
  for (const TSearchRec& entry : FindEntries(dir, "*", faDirectory | faHidden)) {
    if ((entry.Attr & faDirectory) && !(entry.Attr & faSymLink) && !IsDotEntry(entry.Name)) {
      ListReports(dir + entry.Name, list);
    }
  }
}
}  // namespace

TKPJ5UpdateTestReport::TKPJ5UpdateTestReport(const Text& folder)
    : FSummaryFolder(IncludeTrailingPathDelimiter(folder)),
      FSummaryFileName(FSummaryFolder + SummaryReportName) {}

void TKPJ5UpdateTestReport::Generate(const Text& folder) {
  TKPJ5UpdateTestReport report(folder);
  report.Build();
}

Text TKPJ5UpdateTestReport::ValueAfter(const Text& line, const Text& label) {
  const size_t at = line.find(label);
  if (at == Text::npos) return Text();
  return Trim(std::string_view(line).substr(at + label.size()));
}

void TKPJ5UpdateTestReport::RemoveUnitReports(TTextList& files) {
  for (int i = files.Count() - 1; i >= 0; --i) {
    if (RegexMatch("^KPJ_\\d+$", ExtractFileNameNoExt(files[i]))) files.Delete(i);
  }
}

void TKPJ5UpdateTestReport::Build() {
  // Deleted before the listing, so that an old summary is never read as a report.
  if (FileExists(FSummaryFileName)) DeleteFile(FSummaryFileName);

  TTextList files;
  ListReports(FSummaryFolder, files);
  RemoveUnitReports(files);

  for (int i = 0; i < files.Count(); ++i) {
    std::array<Text, rvCount> values;
    TTextList lines;
    lines.LoadFromFile(files[i]);
    for (const Text& line : lines) {
      for (int v = 0; v < rvCount; ++v) {
        if (Trim(values[v]).empty()) values[v] = ValueAfter(line, kLabels[v]);
      }
    }
    if (values[rvAbnormal] != "是") continue;

    Text summary = Format("%d: ", i + 1);
    if (values[rvProject].empty()) {
      for (const Text& line : lines) summary += line + " ";
    } else {
      summary +=
          Format("%s 【%s】, %s %s, %s %s, %s %s, %s %s", "工程文件:", values[rvProject],
                 kLabels[rvTotalBefore], values[rvTotalBefore], kLabels[rvTotalAfter], values[rvTotalAfter],
                 kLabels[rvDifference], values[rvDifference], kLabels[rvAbnormal], values[rvAbnormal]);
    }
    FSummaryLines.Add(summary);
  }
  FSummaryLines.SaveToFile(FSummaryFileName);
}
