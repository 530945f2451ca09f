// The results files of a batch run, written from the projects' records into the run's folder
// beside the summary: results.json (for programs, schema in docs/results.md), results.xml
// (JUnit XML for CI servers) and index.html (one static page for people). None ends in
// ".txt", so the summary never reads them; each is written beside its place and renamed. They
// are written a project at a time from the records read back in the run's order (twice: the
// heads tell of the whole run), never held whole.
#pragma once

#include <ctime>
#include <vector>

#include "Platform/Text.h"
#include "Tools/UpdateTest/Report/KPJ5ProjectRecord.h"
#include "Tools/UpdateTest/Results/KPJ5BatchObserver.h"
#include "Tools/UpdateTest/Results/KPJ5RecordSource.h"

inline constexpr char ResultsJsonName[] = "results.json";
inline constexpr char ResultsXmlName[] = "results.xml";
inline constexpr char ResultsHtmlName[] = "index.html";
// results.json's schema; a later incompatible layout gets another number.
inline constexpr char ResultsSchema[] = "kpj5-upgrade-test-results/1";

// The tool's version.
Text ToolVersion();
// Local time as ISO 8601 with the offset ("2024-05-01T09:30:00+08:00"), with `millis`
// milliseconds when they are given ("2024-05-01T09:30:00.125+08:00").
Text LocalTimeText(std::time_t time, int millis = -1);
// What stopped the run before its end, as the results files name it: the signal ("SIGINT"),
// "user" (the user stopped it), or "" when nothing did.
Text InterruptionName(const TKPJ5RunInfo& run);
// The machine's name as the system tells it; "" when it does not.
Text MachineName();

// Adds `by` projects of the outcome (and, when `passedOnRetry`, flaky ones) to the counts.
void CountOutcome(TToolRunCounts& counts, TKPJ5Outcome outcome, bool passedOnRetry, int by = 1);

// The three files' contents. ResultsXml reads the projects' reports from the run's folder (a
// report that cannot be read raises).
Text ResultsJson(const TKPJ5RunInfo& run, const std::vector<TKPJ5ProjectRecord>& records);
Text ResultsXml(const TKPJ5RunInfo& run, const std::vector<TKPJ5ProjectRecord>& records);
Text ResultsHtml(const TKPJ5RunInfo& run, const std::vector<TKPJ5ProjectRecord>& records);

// Writes the three files into run.RunFolder and returns their paths (run.HostName, when empty,
// is the machine's), reading the records twice. Raises when one cannot be written or a record
// does not read back; the file under its name is then the old one or none.
std::vector<Text> WriteResultsFiles(const TKPJ5RunInfo& run, const IKPJ5RecordSource& records);
std::vector<Text> WriteResultsFiles(const TKPJ5RunInfo& run, const std::vector<TKPJ5ProjectRecord>& records);
