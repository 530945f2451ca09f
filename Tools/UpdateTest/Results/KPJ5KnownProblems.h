// Known problems: a file of lines GLOB<TAB>OUTCOME<TAB>REASON<TAB>TICKET<TAB>EXPIRES, each
// excusing the projects whose relative path the glob matches (fnmatch without flags: "*"
// matches across folders) and whose outcome is OUTCOME (a problem's name, or "*" for any
// problem) until the end of the day EXPIRES (YYYY-MM-DD). Such projects still run and are
// reported, shown as known, and count toward no exit code; an entry past its date excuses
// nothing (a warning says so), and one that matched no project is warned about.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Text.h"
#include "Tools/UpdateTest/Report/KPJ5PathGlob.h"
#include "Tools/UpdateTest/Report/KPJ5ProjectRecord.h"

struct TKPJ5KnownEntry {
  int Line = 0;  // in the file, from 1
  Text Glob;
  std::optional<TKPJ5PathGlob> Matcher;  // the glob, matched as the password file's are
  std::optional<TKPJ5Outcome> Outcome;   // none: "*", any problem
  Text Reason;
  Text Ticket;   // may be empty
  Text Expires;  // YYYY-MM-DD, the last day it holds
};

class TKPJ5KnownProblems {
 public:
  TKPJ5KnownProblems() = default;
  // Reads the file. Raises EKPJ5InputRefused naming the file when it cannot be read, and the
  // file and line when a line is no entry.
  explicit TKPJ5KnownProblems(const Text& fileName);
  // Reads `content` as the file `fileName` holds it (the same refusals).
  static TKPJ5KnownProblems Parse(std::string_view content, const Text& fileName);

  const Text& FileName() const { return FFileName; }
  const std::vector<TKPJ5KnownEntry>& Entries() const { return FEntries; }
  // The first entry whose glob matches the path and whose outcome takes the record's; none for
  // a record without a problem.
  const TKPJ5KnownEntry* Match(const TKPJ5ProjectRecord& record) const;
  // Whether the entry no longer holds on `date` (YYYY-MM-DD).
  static bool Expired(const TKPJ5KnownEntry& entry, std::string_view date) { return date > entry.Expires; }

 private:
  Text FFileName;
  std::vector<TKPJ5KnownEntry> FEntries;
};
