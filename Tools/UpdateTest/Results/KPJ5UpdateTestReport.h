// The summary of an unattended run: one line per project whose report marks it abnormal.
#pragma once

#include "Platform/Text.h"
#include "Platform/TextList.h"

class TKPJ5UpdateTestReport {
 public:
  // Builds "升级报告.txt" in `folder` from the project reports below it (an existing summary is
  // deleted first, and written anew even when empty). Raises when a report cannot be read or
  // the summary cannot be written.
  static void Generate(const Text& folder);

  // The rest of `line` after the first occurrence of `label`, without surrounding blanks and
  // control characters; "" when the label does not occur.
  static Text ValueAfter(const Text& line, const Text& label);

  // Removes the per-unit reports of tender/bid projects (files named KPJ_<digits>.txt).
  static void RemoveUnitReports(TTextList& files);

  explicit TKPJ5UpdateTestReport(const Text& folder);
  const Text& SummaryFolder() const { return FSummaryFolder; }
  const Text& SummaryFileName() const { return FSummaryFileName; }
  const TTextList& SummaryLines() const { return FSummaryLines; }

 private:
  void Build();

  Text FSummaryFolder;
  Text FSummaryFileName;
  TTextList FSummaryLines;
};
