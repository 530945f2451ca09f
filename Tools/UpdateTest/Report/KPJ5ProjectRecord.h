// How one project of a run came out: its outcome, totals, findings, files and time, as a
// record that the results files are written from. A record is also one line of text that
// reads back to the same record, so that records can be kept in files and gathered again.
#pragma once

#include <vector>

#include "Platform/Text.h"
#include "Tools/UpdateTest/Report/KPJ5ProjectKind.h"

enum class TKPJ5Outcome {
  Equal,            // the rounded totals agree exactly
  WithinTolerance,  // the totals differ within the tolerance
  Abnormal,         // the totals differ beyond the tolerance
  NoTotal,          // a model holds no total record to compare
  OpeningError,     // the host could not open the project
  Skipped,          // the host gave no project (a password that was not given)
  Failed,           // any other failure: the old model unreadable, or an error that ended the run
};

// A dictionary compared, with the count of old records the new one lacks. `Unit` names the
// unit of a tender/bid project ("KPJ_3"); empty for the project's own model.
struct TKPJ5DictionaryFinding {
  Text Unit;
  Text Table;
  int Missing = 0;
  bool operator==(const TKPJ5DictionaryFinding&) const = default;
};

// A macro of the old pricing program that the new one lacks.
struct TKPJ5MacroFinding {
  Text Unit;
  Text Table;
  Text Code;
  bool operator==(const TKPJ5MacroFinding&) const = default;
};

// A unit-price template of the old model that the new one lacks.
struct TKPJ5TempletFinding {
  Text Unit;
  Text Code;
  bool operator==(const TKPJ5TempletFinding&) const = default;
};

// A unit of a tender/bid project whose model could not be loaded.
struct TKPJ5UnitFailure {
  Text Unit;
  Text Message;
  bool operator==(const TKPJ5UnitFailure&) const = default;
};

// An attempt at a project that its worker's death or timeout ended: it was tried again.
struct TKPJ5FailedAttempt {
  Text Message;  // what ended it, as a project's report would say it
  double Seconds = 0;
  bool operator==(const TKPJ5FailedAttempt&) const = default;
};

struct TKPJ5ProjectRecord {
  Text Path;                                               // relative to the project folder
  TKPJ5ProjectFileKind Kind = TKPJ5ProjectFileKind::Unit;  // Unit or TenderBid
  TKPJ5Outcome Outcome = TKPJ5Outcome::Failed;
  bool HasTotals = false;  // the totals below were compared
  double OldTotal = 0;
  double NewTotal = 0;
  double Difference = 0;  // rounded to two decimals, as the report prints it
  std::vector<TKPJ5DictionaryFinding> Dictionaries;
  std::vector<TKPJ5MacroFinding> LostMacros;
  std::vector<TKPJ5TempletFinding> MissingTemplets;
  std::vector<TKPJ5UnitFailure> UnitFailures;
  Text Report;              // the report file relative to the run's folder; empty when none
  std::vector<Text> Files;  // the other files of the project's report folder (dumps, unit reports)
  Text Message;             // the error of an opening error or a failure
  double Seconds = 0;
  // The project file's SHA-256 (64 lower-case hexadecimal digits) as the run found it; empty
  // when it could not be read. It tells a file that changed from an upgrade that did.
  Text Sha256;
  // The attempts before the one recorded, in order, that a worker's death or timeout ended.
  std::vector<TKPJ5FailedAttempt> FailedAttempts;

  bool operator==(const TKPJ5ProjectRecord&) const = default;
};

// The outcome's name in the results files ("equal", "within-tolerance", ...).
const char* OutcomeName(TKPJ5Outcome outcome);
// The outcome's name in the product's language ("相同", "在允许误差内", ...).
const char* OutcomeCaption(TKPJ5Outcome outcome);
// Whether the outcome counts as abnormal (exit code 4), or as not processed (exit code 5).
bool IsAbnormalOutcome(TKPJ5Outcome outcome);
bool IsUnprocessedOutcome(TKPJ5Outcome outcome);
// Either of them: the project has a problem.
bool IsProblemOutcome(TKPJ5Outcome outcome);
// The outcome a name of OutcomeName gives; false, leaving `outcome`, for any other text.
bool OutcomeFromName(std::string_view name, TKPJ5Outcome& outcome);
// Whether the project came out without a problem only on a retry: it is flaky.
bool PassedOnRetry(const TKPJ5ProjectRecord& record);
// Whether the text is a SHA-256 as the records hold it (64 lower-case hexadecimal digits).
bool IsSha256Text(std::string_view text);

// The record as one line (no line break in it; every byte of every text kept).
Text RecordToLine(const TKPJ5ProjectRecord& record);
// The record a line of RecordToLine holds. Raises Exception naming what is wrong when the line
// is no such record; fields it does not know are passed over.
TKPJ5ProjectRecord RecordFromLine(const Text& line);
// A text as the record's lines write a value ("%XX" for every byte below 0x20, 0x7F, "%" and
// "|"), and back; the reverse raises Exception on an incomplete escape.
Text EscapeRecordText(const Text& value);
Text UnescapeRecordText(std::string_view value);
