// Running the upgrade-test tool: load its library, call its one entry point, take the error
// that ended the call, unload it.
#pragma once

#include "Interfaces/KPJ5ToolRunIntf.h"
#include "Platform/Text.h"

enum class TKPJ5ToolOutcome {
  Succeeded,    // the entry point returned true
  Failed,       // it returned false and left no error
  Error,        // an error ended the call (the tool's pending error, or one that escaped it)
  NotLoadable,  // the library could not be loaded or has no entry point
};

struct TKPJ5ToolResult {
  TKPJ5ToolOutcome Outcome = TKPJ5ToolOutcome::NotLoadable;
  Text Message;            // the error's message for Error and NotLoadable, empty otherwise
  bool HasCounts = false;  // the call ran a batch to its end and handed its counts over
  TToolRunCounts Counts;
};

// The tool library beside the host's executable, else that of the installation the host is in
// (bin/../lib/kpj5/), else (for the error) the one beside the executable.
Text DefaultToolLibrary();

// Loads `libraryFile`, calls `ExecuteKPJ5UpdateTest` once on the calling thread and unloads
// the library again. Never raises: every failure is told in the result. A pending error or
// counts left by an earlier call are dropped before the call; the counts come from the main
// window's IKPJ5HostToolRun.
TKPJ5ToolResult RunKPJ5Tool(const Text& libraryFile);
