// Host access: the tool reaches the host application through the main window registered with
// the shared application object.
#pragma once

#include "Interfaces/KPJ5HostIntf.h"

class TKPJ5SysUtils {
 public:
  // The registered main window as IKPJ5Application (a counted reference). Raises
  // EAssertionFailed ("Assertion failure") when there is no main window or it lacks the interface.
  static ComPtr<IKPJ5Application> GetApplication();
};
