// The host application: a main window whose menu runs the upgrade test, or, with --run-tool,
// one call of the tool's entry point without showing the window.
//
//   kpj5host [--run-tool] [--tool LIBRARY] [--migrations FOLDER]
//
// Exit codes of --run-tool: 0 the tool returned true, 1 false, 2 the tool library cannot be
// loaded or has no entry point, 3 an error ended the call. 64: the command line is wrong.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>
#include <cstdio>
#include <memory>
#include <vector>

#include "Host/KPJ5HostApplication.h"
#include "Host/KPJ5HostMainWindow.h"
#include "Host/KPJ5HostTool.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"
#include "Platform/QtText.h"
#include "Shared/RDMEngineUtils.h"

namespace {
constexpr int kExitUsage = 64;

struct TCommandLine {
  bool RunTool = false;
  Text ToolLibrary;
  Text MigrationFolder;
};

void PrintUsage() {
  std::fprintf(stderr, "usage: kpj5host [--run-tool] [--tool LIBRARY] [--migrations FOLDER]\n");
}

// False when the command line is wrong.
bool ParseCommandLine(const QStringList& arguments, TCommandLine& line) {
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (argument == "--run-tool") {
      line.RunTool = true;
    } else if (argument == "--tool" && hasValue) {
      line.ToolLibrary = ExpandFileName(ToText(arguments[++i]));
    } else if (argument == "--migrations" && hasValue) {
      line.MigrationFolder = IncludeTrailingPathDelimiter(ExpandFileName(ToText(arguments[++i])));
    } else {
      return false;
    }
  }
  return true;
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

int ExitCodeOf(const TKPJ5ToolResult& result) {
  switch (result.Outcome) {
    case TKPJ5ToolOutcome::Succeeded:
      return 0;
    case TKPJ5ToolOutcome::Failed:
      return 1;
    case TKPJ5ToolOutcome::NotLoadable:
      return 2;
    case TKPJ5ToolOutcome::Error:
      return 3;
  }
  return 3;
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

int RunHost(int argc, char** argv) {
  std::vector<char*> arguments = QtArguments(argc, argv);
  int qtArgc = static_cast<int>(arguments.size()) - 1;
  QApplication qtApplication(qtArgc, arguments.data());
  QTranslator qtTranslator;
  InstallQtTranslations(qtTranslator);

  TCommandLine line;
  if (!ParseCommandLine(QCoreApplication::arguments(), line)) {
    PrintUsage();
    return kExitUsage;
  }
  if (line.ToolLibrary.empty()) line.ToolLibrary = DefaultToolLibrary();
  TKPJ5HostOptions options;
  options.MigrationFolder = line.MigrationFolder.empty() ? DefaultMigrationFolder() : line.MigrationFolder;

  const ComPtr<IKPJ5Application> application =
      MakeInterface<IKPJ5Application, TKPJ5HostApplication>(std::move(options));
  TKPJ5HostMainWindow window(application, line.ToolLibrary);
  if (line.RunTool) {
    const TKPJ5ToolResult result = RunKPJ5Tool(line.ToolLibrary);
    if (!result.Message.empty()) std::fprintf(stderr, "%s\n", result.Message.c_str());
    return ExitCodeOf(result);
  }
  window.show();
  return QApplication::exec();
}
}  // namespace

int main(int argc, char** argv) {
  const int code = RunHost(argc, argv);
  // Every model is released by now; the engine library can go.
  ReleaseRDMEngines();
  return code;
}
