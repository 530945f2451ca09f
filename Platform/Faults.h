// Fault injection: every file, folder and library operation of the platform layer asks the
// process-wide hook first, so that a test can make any one of them fail as the system would.
#pragma once

#include "Platform/RuntimeApi.h"

enum class TFaultOp {
  OpenFile,       // opening an existing file
  CreateFile,     // creating or truncating a file
  Write,          // writing to a file
  Flush,          // flushing a file to disk
  Rename,         // renaming or replacing a file
  Delete,         // deleting a file
  CreateFolder,   // creating one folder
  RemoveFolder,   // removing an empty folder
  Copy,           // copying a file
  SetAttributes,  // changing a file's attributes
  LoadLibrary,    // loading a shared library
};

// The hook answers true when the operation on `path` must fail.
using TFaultHook = bool (*)(TFaultOp op, const char* path, void* context);

// Installs the hook (nullptr removes it). Process-wide; tests only.
TARVO_RUNTIME_API void SetFaultHook(TFaultHook hook, void* context);

// True when the installed hook wants this operation to fail. Called by the platform layer.
TARVO_RUNTIME_API bool FaultInjected(TFaultOp op, const char* path);
