// A worker process of a batch run: the host started it for a supervisor (KPJ5BatchSupervisor),
// and it processes the projects handed to it one at a time with the batch driver, in the order
// they were handed.
#pragma once

// Serves the supervisor at the other end of `channel` until it ends the channel; true then.
bool RunBatchWorker(int channel);
