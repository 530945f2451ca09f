// A small program for the engine tests that must run in a process of its own, or from a
// folder of its own: it loads the engine through the loader and reports on stdout.
//   engine_probe walk FILE [lenient]   the model file walked (see ModelWalk.h)
//   engine_probe resolve               the engine library the loader finds with no path
//   engine_probe acquire [PATH]        loads the engine and names it
// An error prints "error: " and its message and exits with 1.
#include <cstdio>

#include "Shared/RDMEngineUtils.h"
#include "engine/ModelWalk.h"
#include "support/ModelBuilder.h"

int main(int argc, char** argv) {
  const Text command = argc > 1 ? argv[1] : "";
  try {
    Text out;
    if (command == "walk" && argc > 2) {
      const bool lenient = argc > 3 && Text(argv[3]) == "lenient";
      out = WalkModel(LoadTestModel(argv[2], lenient));
    } else if (command == "resolve") {
      out = TRDMEngine::ResolveEnginePath(Text()) + "\n";
    } else if (command == "acquire") {
      const ComPtr<IRDMEngine> engine = GetRDMEngine(argc > 2 ? argv[2] : "");
      out = engine->GetEngineName() + "\n" + RegisteredEngines().front().first + "\n";
    } else {
      std::fprintf(stderr, "usage: engine_probe walk FILE [lenient] | resolve | acquire [PATH]\n");
      return 2;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    ReleaseRDMEngines();
    return 0;
  } catch (const std::exception& error) {
    std::printf("error: %s\n", ErrorMessage(error).c_str());
    return 1;
  }
}
