// A batch run with worker processes: the process that was started (it holds the terminal or
// the window) lists the projects, has the report tree made once, hands the projects out in the
// run's order to N workers (the host's own program in worker mode, KPJ5BatchWorker.h), answers
// their password questions one at a time, ends a worker that dies or passes the timeout with
// its project's error report, and keeps the records in the run's order, from which the driver
// writes the summary and the results files once at the end.
#pragma once

#include "Tools/UpdateTest/Run/KPJ5ProjectReports.h"
#include "Tools/UpdateTest/Run/KPJ5RunSettings.h"

class TKPJ5RunPlan;
class TKPJ5RecordSink;

// Processes the plan's projects that have no record with `settings.Workers`; the driver has
// made the report tree. The records go to the sink, also when an error ends the run, which
// then passes on; `reports` writes the error report and copy of a project whose worker died.
void RunWithWorkers(const TKPJ5RunPlan& plan, TKPJ5RecordSink& sink, const TKPJ5BatchSettings& settings,
                    const TKPJ5ProjectReports& reports);
