// The host's side of a call of the tool (IKPJ5ToolRun, offered by the host's application
// object): what its command line asks of the call, and where a batch run's counts go. Looked
// up on the application object each time; a host without it asks nothing and hears nothing.
#pragma once

#include "Interfaces/KPJ5ToolRunIntf.h"

// The options of this call (all defaults when the host offers none); valid during the call.
const TToolRunOptions& HostRunOptions();
// Hands the counts of a batch run that finished (or that a stop signal stopped) to the host.
void HandRunCounts(const TToolRunCounts& counts);
