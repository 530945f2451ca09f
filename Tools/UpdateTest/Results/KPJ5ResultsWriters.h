// The writers of the three results files, shared by their units only. Each is fed the run's
// records one at a time, twice: first all of them to survey what the file's head says of the
// whole run, then again to write them; so no file is ever held whole.
#pragma once

#include <memory>

#include "Tools/UpdateTest/Results/KPJ5BatchObserver.h"
#include "Tools/UpdateTest/Results/KPJ5BufferedOut.h"
#include "Tools/UpdateTest/Results/KPJ5RecordSource.h"

class TKPJ5ResultsWriter {
 public:
  virtual ~TKPJ5ResultsWriter() = default;
  // A record seen before the file begins; `standing` is the project's, none without a standing.
  virtual void Survey(const TKPJ5ProjectRecord& record, const TKPJ5ProjectStanding* standing) {
    (void)record;
    (void)standing;
  }
  virtual void Begin(TKPJ5BufferedOut& out) = 0;
  virtual void Project(TKPJ5BufferedOut& out, const TKPJ5ProjectRecord& record,
                       const TKPJ5ProjectStanding* standing) = 0;
  virtual void End(TKPJ5BufferedOut& out) = 0;
};

// The writer of each file for `run`, which must outlive it.
std::unique_ptr<TKPJ5ResultsWriter> ResultsJsonWriter(const TKPJ5RunInfo& run);
std::unique_ptr<TKPJ5ResultsWriter> ResultsXmlWriter(const TKPJ5RunInfo& run);
std::unique_ptr<TKPJ5ResultsWriter> ResultsHtmlWriter(const TKPJ5RunInfo& run);
