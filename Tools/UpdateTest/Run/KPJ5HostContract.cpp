// The host's side of a call of the tool.
#include "Tools/UpdateTest/Run/KPJ5HostContract.h"

#include "Platform/Application.h"

const TToolRunOptions& HostRunOptions() {
  static const TToolRunOptions none;
  // The host's application object outlives every call of the tool, and its options with it.
  const ComPtr<IKPJ5ToolRun> host = Supports<IKPJ5ToolRun>(Application().MainWindow());
  return host ? host->RunOptions() : none;
}

void HandRunCounts(const TToolRunCounts& counts) {
  if (const ComPtr<IKPJ5ToolRun> host = Supports<IKPJ5ToolRun>(Application().MainWindow())) {
    host->SetRunCounts(counts);
  }
}
