// The host application: a main window whose menu runs the upgrade test, or, with --run-tool,
// one call of the tool's entry point without showing the window. The command line and the
// exit codes are in KPJ5HostCommandLine (docs/host.md).
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "Host/KPJ5HostApplication.h"
#include "Host/KPJ5HostCommandLine.h"
#include "Host/KPJ5HostMainWindow.h"
#include "Host/KPJ5HostTool.h"
#include "Host/KPJ5HostWorkArea.h"
#include "Platform/Application.h"
#include "Platform/Env.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"
#include "Platform/QtText.h"
#include "Shared/RDMEngineUtils.h"
#include "Shared/TarvoDialogs.h"
#include "Shared/TarvoFileUtils.h"

namespace {
constexpr char kNoDisplay[] =
    "kpj5host: 没有可用的显示器，无法显示主窗口；无人值守运行升级测试请用 --run-tool（见 --help）\n";

constexpr char kRuntimePrefix[] = "kpj5host-runtime-";

// Qt wants a private runtime folder and, without XDG_RUNTIME_DIR, makes one in the temp folder
// that nobody removes. The host then gives it one of its own for its lifetime, and removes
// those that hosts of this user ended without ceremony (killed) left behind.
class TRuntimeFolder {
 public:
  TRuntimeFolder() {
    if (!GetEnvironmentVariable("XDG_RUNTIME_DIR").empty()) return;
    SweepStale();
    FFolder = TempRoot() + kRuntimePrefix + IntToStr(GetCurrentProcessId()) + PathDelim;
    EnsurePrivateFolder(FFolder);
    ::setenv("XDG_RUNTIME_DIR", ExcludeTrailingPathDelimiter(FFolder).c_str(), 1);
  }
  ~TRuntimeFolder() {
    if (FFolder.empty()) return;
    ::unsetenv("XDG_RUNTIME_DIR");
    DeleteDirectory(FFolder);
  }
  TRuntimeFolder(const TRuntimeFolder&) = delete;
  TRuntimeFolder& operator=(const TRuntimeFolder&) = delete;

 private:
  // Folders of this user named for a process that no longer runs; never a link, nor what a
  // link points at. A folder that cannot be removed stays (the temp folder is not the host's).
  static void SweepStale() {
    const Text root = TempRoot();
    for (const TSearchRec& entry : FindEntries(root, Text(kRuntimePrefix) + "*", faDirectory | faHidden)) {
      const Text digits = entry.Name.substr(sizeof kRuntimePrefix - 1);
      if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != Text::npos)
        continue;
      TFileStatus status;
      if (CurrentEnv().Stat(root + entry.Name, false, status) != 0 || !status.IsFolder || status.IsLink ||
          status.Owner != GetCurrentUserId())
        continue;
      const auto owner = static_cast<std::uint32_t>(std::stoul(digits));
      if (owner != GetCurrentProcessId() && !ProcessExists(owner)) DeleteDirectory(root + entry.Name);
    }
  }

  Text FFolder;
};

// Deletes the project folders that ended processes left in the working area; a failure is told
// by the working area's own end.
void SweepWorkAreaQuietly() noexcept {
  try {
    SweepStaleProjectFolders(nullptr);
  } catch (const std::exception&) {
  }
}

// Without a display the host runs on Qt's offscreen platform, unless told otherwise.
std::vector<char*> QtArguments(int argc, char** argv) {
  static char platformOption[] = "-platform";
  static char offscreen[] = "offscreen";
  std::vector<char*> arguments(argv, argv + argc);
  bool platformGiven = !GetEnvironmentVariable("QT_QPA_PLATFORM").empty();
  for (int i = 1; i < argc; ++i) platformGiven = platformGiven || Text(argv[i]) == "-platform";
  const bool display =
      !GetEnvironmentVariable("DISPLAY").empty() || !GetEnvironmentVariable("WAYLAND_DISPLAY").empty();
  if (!display && !platformGiven) {
    arguments.push_back(platformOption);
    arguments.push_back(offscreen);
  }
  arguments.push_back(nullptr);
  return arguments;
}

// Qt's own texts (the standard dialogs' buttons and labels) in the user's language; the
// application speaks Chinese, so Chinese where the locale names no language.
void InstallQtTranslations(QTranslator& translator) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  const QLocale locale = QLocale::system();
  if (locale.language() != QLocale::C && translator.load(locale, "qtbase", "_", folder)) {
    QCoreApplication::installTranslator(&translator);
  } else if (translator.load("qtbase_zh_CN", folder)) {
    QCoreApplication::installTranslator(&translator);
  }
}

// The application object of a run of `line`, whose defaults it completes. A worker is this
// program with the same tool and migrations.
ComPtr<IKPJ5Application> MakeApplication(TKPJ5HostCommandLine& line) {
  if (line.ToolLibrary.empty()) line.ToolLibrary = DefaultToolLibrary();
  TKPJ5HostOptions options;
  options.MigrationFolder = line.MigrationFolder.empty() ? DefaultMigrationFolder() : line.MigrationFolder;
  line.RunOptions.HostVersion = KPJ5_VERSION;
  line.RunOptions.MigrationFolder = options.MigrationFolder;
  line.RunOptions.WorkerCommand = {GetExecutableFileName(), "--tool", line.ToolLibrary, "--migrations",
                                   options.MigrationFolder};
  return MakeInterface<IKPJ5Application, TKPJ5HostApplication>(std::move(options), line.RunOptions);
}

// The exit code of a call of the tool from the command line, its message said.
int ToolExitCode(const TKPJ5ToolResult& result, const TKPJ5HostCommandLine& line) {
  if (!result.Message.empty()) std::fprintf(stderr, "%s\n", result.Message.c_str());
  return HostExitCode(result, line.RunOptions.FailOn);
}

int RunHost(int argc, char** argv) {
  std::vector<char*> arguments = QtArguments(argc, argv);
  int qtArgc = static_cast<int>(arguments.size()) - 1;
  QApplication qtApplication(qtArgc, arguments.data());
  QTranslator qtTranslator;
  InstallQtTranslations(qtTranslator);

  std::vector<Text> texts;
  const QStringList qtArguments = QCoreApplication::arguments();
  for (qsizetype i = 1; i < qtArguments.size(); ++i) texts.push_back(ToText(qtArguments[i]));
  TKPJ5HostCommandLine line;
  try {
    line = ParseHostCommandLine(texts);
  } catch (const ECommandLine& error) {
    std::fputs(UsageErrorLine(HostProgram(), error.Message()).c_str(), stderr);
    return kExitUsage;
  }
  if (line.Action != TProgramAction::Run) {
    std::fputs(ActionText(HostProgram(), line.Action).c_str(), stdout);
    return kExitSuccess;
  }
  // A worker given Qt's options too runs the tool, without a window, as any worker.
  if (line.RunOptions.WorkerChannel >= 0) line.RunTool = true;
  if (!line.RunTool && !HasDisplay()) {
    // A window nobody can see would wait for ever.
    std::fputs(kNoDisplay, stderr);
    return kExitFalse;
  }
  const ComPtr<IKPJ5Application> application = MakeApplication(line);
  TKPJ5HostMainWindow window(application, line.ToolLibrary);
  if (line.RunTool) {
    const TKPJ5ToolResult result = RunKPJ5Tool(line.ToolLibrary);
    // The working folders of worker processes that the run had to end go with the run.
    SweepWorkAreaQuietly();
    return ToolExitCode(result, line);
  }
  window.show();
  return QApplication::exec();
}

// A worker process runs the tool for its supervisor with Qt's core alone: it shows nothing (no
// platform, no fonts), asks its supervisor for passwords and tells its errors over its channel.
int RunWorker(int argc, char** argv, TKPJ5HostCommandLine line) {
  QCoreApplication qtApplication(argc, argv);
  const ComPtr<IKPJ5Application> application = MakeApplication(line);
  // The application object is the process's main window, as the window would register it.
  Application().SetMainWindow(application);
  const TKPJ5ToolResult result = RunKPJ5Tool(line.ToolLibrary);
  Application().SetMainWindow(nullptr);
  return ToolExitCode(result, line);
}

// The command line as read before Qt starts: the help, the version and a worker need no Qt
// beyond its core (nor a display Qt could fail to reach, nor a runtime folder). None when the
// line holds Qt's own options (-platform ...), which are no options of ours until Qt has taken
// them out: it is read again, and a wrong one told, after that.
std::optional<TKPJ5HostCommandLine> ReadWithoutQt(int argc, char** argv) {
  try {
    return ParseHostCommandLine(std::vector<Text>(argv + 1, argv + argc));
  } catch (const ECommandLine&) {
    return std::nullopt;
  }
}
}  // namespace

int main(int argc, char** argv) {
  std::optional<TKPJ5HostCommandLine> line = ReadWithoutQt(argc, argv);
  if (line && line->Action != TProgramAction::Run) {
    std::fputs(ActionText(HostProgram(), line->Action).c_str(), stdout);
    return kExitSuccess;
  }
  int code = 0;
  if (line && line->RunOptions.WorkerChannel >= 0) {
    code = RunWorker(argc, argv, std::move(*line));
  } else {
    const TRuntimeFolder runtimeFolder;
    code = RunHost(argc, argv);
  }
  // Every model is released by now; the engine library can go.
  ReleaseRDMEngines();
  return code;
}
