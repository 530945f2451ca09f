// Shared helpers of the host's tests.
#include "HostTestSupport.h"

#include <exception>

#include "Common/KPJ5EncryptUtils.h"
#include "Common/KPJ5SysUtils.h"
#include "Host/KPJ5HostApplication.h"
#include "Host/KPJ5HostWorkArea.h"
#include "Platform/Application.h"
#include "Platform/FileSystem.h"
#include "Platform/TextList.h"
#include "Shared/TarvoFileUtils.h"
#include "Shared/TarvoZipFile.h"
#include "Tools/KPJ5Samples/KPJ5SampleWriter.h"
#include "support/ModelBuilder.h"
#include "support/TestSupport.h"

// Lets a test drive the host through its own interfaces and then look at what came of it.
// DemoFolder writes the demo set on its first call and DemoProject picks a file from it;
// OpenLikeDriver takes such a path through the opener and service of the registered application
// and gathers everything into one TOpenResult. An application object must be the main window
// before that call, which THostApplicationScope sees to. StoredModel reads a model straight from a
// project archive instead, and the table helpers below work on what it returns.
const Text& DemoFolder() {
  static const Text folder = [] {
    const Text path = TempRoot() + "demo-samples/";
    RemoveAtExit(path);
    // Files left by an earlier run would be found by DemoProject, so the folder is emptied before
    // it is written. If writing throws, the static stays uninitialised and the next call starts
    // again from here.
    DeleteDirectory(path);
    PrepareSampleFolder(path);
    WriteDemoSet(path, 1);
    return path;
  }();
  return folder;
}

Text DemoProject(const Text& number) {
  TTextList files;
  FindFiles("*", DemoFolder(), &files);
  for (const Text& file : files) {
    // The first match in listing order wins, so the number needs its dash: "1" would also match a
    // name that begins with "11-".
    if (StartsText(number, ExtractFileName(file))) return file;
  }
  throw Exception("no demo project " + number);
}

Text InstalledMigrations() { return BinDir() + "migrations/"; }

THostApplicationScope::THostApplicationScope(const Text& migrationFolder) {
  TKPJ5HostOptions options;
  options.MigrationFolder = IncludeTrailingPathDelimiter(migrationFolder);
  Application().SetMainWindow(MakeInterface<IKPJ5Application, TKPJ5HostApplication>(options));
}

// Clears the main window instead of restoring the previous one, so a scope nested in another
// leaves none for the rest of the outer scope.
THostApplicationScope::~THostApplicationScope() { Application().SetMainWindow(nullptr); }

namespace {
bool IsUnitPath(const Text& ext) {
  return SameText(ext, ".KPJ5") || SameText(ext, ".DWR3") || SameText(ext, ".RDM");
}

// The callbacks hold references to answers and result, so both must live as long as the opener may
// call back.
template <class IOpener>
void Register(IOpener& opener, const TDriverAnswers& answers, TOpenResult& result) {
  if (!answers.RegisterCallbacks) return;
  opener.SetOnPassword([&answers, &result](TSecretText& password, const Text& fileName, bool& cancel) {
    // Recorded before the answer is worked out, so a callback that raises PasswordError still
    // shows up in Calls and PasswordAsked.
    result.Calls.push_back("password");
    ++result.PasswordAsked;
    result.PasswordFile = fileName;
    if (!answers.PasswordError.empty()) throw Exception(answers.PasswordError);
    password.Assign(answers.CancelPassword ? Text() : answers.Password);
    cancel = answers.CancelPassword;
  });
  opener.SetOnConfirm([&answers, &result](bool& answer) {
    result.Calls.push_back("confirm");
    ++result.ConfirmAsked;
    answer = answers.Confirm;
  });
  opener.SetOnDeleteFile([&result](const Text&, const Text& fileName) {
    result.Calls.push_back("delete");
    result.DeleteRequests.push_back(fileName);
    if (FileExists(fileName)) DeleteFile(fileName);
  });
}
}  // namespace

TOpenResult OpenLikeDriver(const Text& path, const TDriverAnswers& answers) {
  TOpenResult result;
  ComPtr<IKPJ5Service> service;
  try {
    const ComPtr<IKPJ5Application> application = TKPJ5SysUtils::GetApplication();
    ComPtr<IKPJ5Project> project;
    if (IsUnitPath(ExtractFileExt(path))) {
      const ComPtr<IKPJ5UnitFileOpener> opener = application->GetUnitFileOpener();
      Register(*opener, answers, result);
      project = opener->Open(path, TKPJ5UnitOpenOptions(), result.Note);
      // No project without an exception is an outcome of its own: Service and Error both stay
      // empty, while Note and the recorded calls are kept.
      if (!project) return result;
      service = TKPJ5SysUtils::GetApplication()->NewUnitProjectService("", "");
      Supports<IKPJ5UnitProjectService>(service)->Load(project, path, result.Note, false);
    } else {
      const ComPtr<IKPJ5BidFileOpener> opener = application->GetBidFileOpener();
      Register(*opener, answers, result);
      bool ignored = false;
      project = opener->Open(path, true, result.Note, ignored);
      if (!project) return result;
      service = TKPJ5SysUtils::GetApplication()->NewBidProjectService("");
      Supports<IKPJ5BidProjectService>(service)->Load(project, path, result.Note, false);
    }
  } catch (const std::exception& error) {
    result.Error = error.what();
    result.ErrorKind = ErrorKindOf(error);
  }
  // Also reached after an error: if Load raised, the service created before it is handed out
  // together with Error.
  result.Service = service;
  return result;
}

ComPtr<IRDMModel> StoredModel(const Text& archive, const Text& entry, const Text& password) {
  const ComPtr<IZipFile> zip =
      OpenZipFile(archive, Text(TKPJ5EncryptUtils::EncryptPassword(TSecretText(password)).View()));
  const Text data = zip->GetEntryData(entry);
  // An entry without data gives a null model, which TableOf accepts, so the two calls can be
  // chained without a check.
  if (data.empty()) return ComPtr<IRDMModel>();
  TScratchFolder folder("stored");
  WriteFileBytes(folder / "model.RDM", data);
  return LoadTestModel(folder / "model.RDM");
}

ComPtr<IRDMTable> TableOf(const ComPtr<IRDMModel>& model, const Text& table) {
  const ComPtr<IRDMDatabase> database = model ? model->GetDatabase(0) : ComPtr<IRDMDatabase>();
  return database ? database->TableByName(table) : ComPtr<IRDMTable>();
}

std::vector<Text> FieldNames(const ComPtr<IRDMTable>& table) {
  std::vector<Text> names;
  const ComPtr<IRDMFieldDefs> defs = table->GetSchema()->GetFieldDefs();
  for (std::int32_t i = 0; i < defs->FieldDefCount(); ++i)
    names.push_back(defs->GetFieldDef(i)->GetFieldName());
  return names;
}

std::vector<Text> MacroCodes(const ComPtr<IRDMTableSchema>& schema) {
  std::vector<Text> codes;
  const ComPtr<IRDMMacroList> macros = schema->GetMacroList();
  for (std::int32_t i = 0; i < macros->MacroCount(); ++i)
    codes.push_back(macros->GetMacro(i)->GetMacroCode());
  return codes;
}

std::vector<Text> ColumnTexts(const ComPtr<IRDMTable>& table, const Text& field) {
  std::vector<Text> texts;
  for (std::int32_t i = 0; i < table->RecordCount(); ++i)
    texts.push_back(table->GetRecord(i)->AsString(field));
  return texts;
}

bool Contains(const std::vector<Text>& list, const Text& item) {
  for (const Text& entry : list) {
    if (entry == item) return true;
  }
  return false;
}

// amount is written only when the record exists; on false it keeps the caller's value.
bool SummaryAmount(const ComPtr<IRDMModel>& model, std::int32_t type, double& amount) {
  const ComPtr<IRDMTable> summary = TableOf(model, "Summary");
  const ComPtr<IRDMRecord> line = summary ? summary->Locate("GrossRateTypeID", type) : ComPtr<IRDMRecord>();
  if (!line) return false;
  amount = line->AsFloat("Amount");
  return true;
}

int WorkAreaEntries() {
  int count = 0;
  for (const TSearchRec& entry : FindEntries(HostWorkArea(), "*", faAnyFile)) {
    if (!IsDotEntry(entry.Name)) ++count;
  }
  return count;
}

// environment and arguments go into the shell line unquoted, so callers quote their own values and
// may add redirections such as "</dev/null". environment follows the -u options and can therefore
// set a removed variable again.
Text HostCommand(const Text& environment, const Text& arguments, const Text& host) {
  const Text runtime = TempRoot() + "xdg-runtime/";
  RemoveAtExit(runtime);
  EnsurePrivateFolder(runtime);
  return "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR=" + ShellQuote(runtime) + " " +
         environment + " " + ShellQuote(host.empty() ? BinDir() + "kpj5host" : host) + " " + arguments;
}

bool TakeHandedRunCounts(TToolRunCounts& counts) {
  const ComPtr<IKPJ5HostToolRun> host = Supports<IKPJ5HostToolRun>(Application().MainWindow());
  return host && host->TakeRunCounts(counts);
}
