// The process-wide application object that host, tool and engine share: the host's main
// window, the general error display and the error that ends a call of the tool. (What the
// host asks of a run and how it came out is the main window's IKPJ5ToolRun.)
#pragma once

#include <functional>
#include <vector>

#include "Platform/Interfaces.h"
#include "Platform/RuntimeApi.h"
#include "Platform/Text.h"

class TARVO_RUNTIME_API TApplication {
 public:
  using TErrorDisplay = std::function<void(const Text& message)>;

  // The host registers its main window here (a counted reference); none unregisters it.
  void SetMainWindow(ComPtr<IInterface> window);
  ComPtr<IInterface> MainWindow() const;

  // The general error display: the host installs one; without it, errors go to stderr.
  void SetErrorDisplay(TErrorDisplay display);
  void ShowError(const Text& message) const;

  // An error that ended a call into the tool, handed to the host across the C boundary.
  void SetPendingError(Text message);
  // Takes the pending error out (true when there was one).
  bool TakePendingError(Text& message);

 private:
  ComPtr<IInterface> FMainWindow;
  TErrorDisplay FErrorDisplay;
  bool FHasPendingError = false;
  Text FPendingError;
};

// The one application object of the process.
TARVO_RUNTIME_API TApplication& Application();
