// What the host's tests share: the demo set written once per test program, opening a project
// exactly as the batch driver does, reading the stored (old) models out of a project file, and
// looking into models.
#pragma once

#include <vector>

#include "Interfaces/KPJ5HostIntf.h"
#include "Interfaces/KPJ5ToolRunIntf.h"
#include "Platform/Exceptions.h"
#include "Platform/Text.h"

// The demo set, written by the sample writer into a folder of the test's temp folder on first
// use; the folder has a trailing delimiter.
const Text& DemoFolder();
// The full path of the demo project whose file name begins with `number` ("01-", "11-", ...).
Text DemoProject(const Text& number);

// The host's migration scripts as the build installs them.
Text InstalledMigrations();

// Registers a host application object (with the migration folder) as the main window while
// alive, as the host program does.
class THostApplicationScope {
 public:
  explicit THostApplicationScope(const Text& migrationFolder = InstalledMigrations());
  ~THostApplicationScope();
  THostApplicationScope(const THostApplicationScope&) = delete;
  THostApplicationScope& operator=(const THostApplicationScope&) = delete;
};

// The counts the last call of the tool handed to the host registered as the main window,
// taken; false when it handed none (or the main window takes none).
bool TakeHandedRunCounts(TToolRunCounts& counts);

// The driver's answers to the host's callbacks.
struct TDriverAnswers {
  Text Password;
  bool CancelPassword = false;
  bool Confirm = false;
  bool RegisterCallbacks = true;
  Text PasswordError;  // when set, the password callback raises an error with this message
};

struct TOpenResult {
  ComPtr<IKPJ5Service> Service;  // none when nothing came back or opening failed
  Text Note;
  Text Error;  // the opening error's message, "" when there was none
  TErrorKind ErrorKind = TErrorKind::Bug;  // and its kind
  int PasswordAsked = 0;
  Text PasswordFile;  // the file name the password callback was given
  int ConfirmAsked = 0;
  std::vector<Text> DeleteRequests;
  std::vector<Text> Calls;  // "password", "confirm", "delete" in the order the host made them
};

// Opens the project through TKPJ5SysUtils::GetApplication as the batch driver does: the
// opener of the project's kind, callbacks registered in the order password, confirm,
// delete-file, the fixed flags, then the new service and its Load with (project, path, note,
// false). Errors are caught as the driver's error trap catches them.
TOpenResult OpenLikeDriver(const Text& path, const TDriverAnswers& answers = {});

// The stored model of a project file (what the tool reads as the old model): `entry` of the
// archive, opened with the passphrase of `password`.
ComPtr<IRDMModel> StoredModel(const Text& archive, const Text& entry, const Text& password = Text());

// Looking into models.
ComPtr<IRDMTable> TableOf(const ComPtr<IRDMModel>& model, const Text& table);
std::vector<Text> FieldNames(const ComPtr<IRDMTable>& table);
std::vector<Text> MacroCodes(const ComPtr<IRDMTableSchema>& schema);
std::vector<Text> ColumnTexts(const ComPtr<IRDMTable>& table, const Text& field);
bool Contains(const std::vector<Text>& list, const Text& item);
// The "Amount" of the record of table "Summary" with "GrossRateTypeID" `type`; false when none.
bool SummaryAmount(const ComPtr<IRDMModel>& model, std::int32_t type, double& amount);
// A shell command that runs the host program (`host`, else the built one) without a display
// (Qt's offscreen platform, a private runtime folder) with `environment` and `arguments`.
Text HostCommand(const Text& environment, const Text& arguments, const Text& host = Text());
// Number of entries in the host's working area.
int WorkAreaEntries();
