// Host access through the shared application object.
#include "Common/KPJ5SysUtils.h"

#include "Platform/Application.h"
#include "Platform/Exceptions.h"

ComPtr<IKPJ5Application> TKPJ5SysUtils::GetApplication() {
  ComPtr<IKPJ5Application> application = Supports<IKPJ5Application>(Application().MainWindow());
  Assert(static_cast<bool>(application));
  return application;
}
