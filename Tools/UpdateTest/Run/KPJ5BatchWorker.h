// A worker process of a batch run: the host started it for a supervisor (KPJ5BatchSupervisor),
// and it processes the projects handed to it one at a time with the batch driver.
#pragma once

// Serves the supervisor at the other end of `channel` until it ends the channel; true then.
// The variable KPJ5_WORKER_TEST_FAULT (entries "crash:PATH", "abort:PATH" or "hang:PATH"
// separated by ",", PATH relative to the project folder or "*" for every project) makes the
// worker fail that way on that project; it is read here only, for the tests of the supervisor.
bool RunBatchWorker(int channel);
