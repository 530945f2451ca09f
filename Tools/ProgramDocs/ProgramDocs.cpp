// Writes each program's man page (MAN_FOLDER/<program>.1) and bash completion script
// (COMPLETION_FOLDER/<program>) from its option table, each file replaced whole.
//   ProgramDocs MAN_FOLDER COMPLETION_FOLDER
#include <cstdio>
#include <exception>

#include "Host/KPJ5HostCommandLine.h"
#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Shared/TarvoCommandLine.h"
#include "Tools/KPJ5Samples/KPJ5SamplesCommandLine.h"
#include "Tools/TarvoZip/TarvoZipOptions.h"

// Renders the man page and the completion of each listed program from its table. An exception ends
// the loop with status 1, and files written before it stay in place.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: ProgramDocs MAN_FOLDER COMPLETION_FOLDER\n", stderr);
    return 64;
  }
  const Text manFolder = IncludeTrailingPathDelimiter(argv[1]);
  const Text completionFolder = IncludeTrailingPathDelimiter(argv[2]);
  try {
    ForceDirectories(manFolder);
    ForceDirectories(completionFolder);
    // A program is added to the generated documents by adding its table here. Its Name becomes the
    // file name: kpj5samples gives kpj5samples.1 in the man folder and a script called
    // kpj5samples, without extension, in the completion folder.
    for (const TProgramDef* program : {&HostProgram(), &SamplesProgram(), &TarvoZipProgram()}) {
      WriteFileReplacing(manFolder + program->Name + ".1", ManPage(*program));
      WriteFileReplacing(completionFolder + program->Name, BashCompletion(*program));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ProgramDocs: %s\n", ErrorMessage(error).c_str());
    return 1;
  }
  return 0;
}
