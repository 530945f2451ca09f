// The host's opening of one unit project as the batch has the host open it (extraction of
// every entry, reading the model, the migrations), in a process of its own, so that a script
// can take the process's peak memory (bench/memory.sh).
//   host_open_peak PROJECT [MIGRATIONS]   opens the project, then closes it; prints the notes
#include <cstdio>

#include "Host/KPJ5HostOpen.h"
#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Shared/RDMEngineUtils.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: host_open_peak PROJECT [MIGRATIONS]\n");
    return 2;
  }
  try {
    const TKPJ5HostOptions options{argc == 3 ? IncludeTrailingPathDelimiter(argv[2])
                                             : DefaultMigrationFolder()};
    Text note;
    {
      const auto project = OpenUnitProject(argv[1], TKPJ5OpenFlags(), TKPJ5OpenEvents(), options, note);
      if (!project) {
        std::fprintf(stderr, "error: the project was not opened\n");
        return 1;
      }
    }
    std::printf("%s\n", note.c_str());
    ReleaseRDMEngines();
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error: %s\n", ErrorMessage(error).c_str());
    return 1;
  }
}
