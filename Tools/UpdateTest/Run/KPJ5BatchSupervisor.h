// A batch run with worker processes: the process that was started (it holds the terminal or
// the window) lists the projects, has the report tree made once, hands the projects out in the
// run's order to N workers (the host's own program in worker mode, KPJ5BatchWorker.h), answers
// their password questions one at a time, ends a worker that dies or passes the timeout with
// its project's error report, and keeps the records in the run's order, from which the driver
// writes the summary and the results files once at the end.
#pragma once

class TKPJ5BatchUpdateHelper;

// Processes every project of the helper's project folder with the helper's settings
// (Settings().Workers). The helper has made the report tree; the records go to it, in the
// run's order, also when an error ends the run, which then passes on.
void RunWithWorkers(TKPJ5BatchUpdateHelper& helper);
