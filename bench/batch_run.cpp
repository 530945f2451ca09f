// One batch run over a folder of projects, with the host's application in the same process:
//   bench_batch_run PROJECTS REPORTS unattended|interactive
// Prints the projects, the wall time, the time per project and the peak resident memory.
#include <sys/resource.h>

#include <QApplication>
#include <chrono>
#include <cstdio>

#include "Host/KPJ5HostApplication.h"
#include "Platform/Application.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"
#include "Tools/UpdateTest/KPJ5BatchUpdateHelper.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_batch_run PROJECTS REPORTS unattended|interactive\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  TKPJ5HostOptions options;
  options.MigrationFolder = ExtractFilePath(GetExecutableFileName()) + "migrations/";
  Application().SetMainWindow(MakeInterface<IInterface, TKPJ5HostApplication>(options));
  const bool unattended = Text(argv[3]) == "unattended";
  int projects = 0;
  const auto start = std::chrono::steady_clock::now();
  TKPJ5BatchUpdateHelper::RunBatch(argv[1], argv[2], unattended, nullptr, [&](int n) { projects = n; });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Application().SetMainWindow(nullptr);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%s projects=%d seconds=%.2f ms_per_project=%.2f peak_rss_mb=%.1f\n", argv[3], projects,
              seconds, projects ? seconds * 1000 / projects : 0.0, usage.ru_maxrss / 1024.0);
  return 0;
}
