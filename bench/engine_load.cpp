// Reading a large model file (about 100 MB) against what the sqlite3 shell takes to restore
// the same file into memory and check it quickly (sqlite3 :memory: ".restore FILE" "PRAGMA
// quick_check"). Both are timed as processes of their own, the median of several warm runs
// taken alternately; the engine's read (which checks the file fully, metadata included) is
// also timed again in-process, where the file's bytes have passed the integrity check before.
// Goal: the engine's read in a process of its own at most 1.0 times the shell's.
//   bench_engine_load              makes each file in the temp folder, compares, removes it
//   bench_engine_load make FILE    only makes the file of one large table
//   bench_engine_load read FILE    reads the file once (the timed process)
//   bench_engine_load make-unit FILE  only makes the unit project's model
// Two files: one table of a million records, and a unit project's model as the benchmark sets
// of realistic size have it (several sub-tables with owner indexes).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "Common/KPJ5RDMUtils.h"
#include "Interfaces/RDMModelEditorIntf.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"
#include "Shared/RDMEngineUtils.h"
#include "Tools/KPJ5Samples/KPJ5SampleModels.h"

namespace {

constexpr std::int32_t ItemCount = 1000000;

ComPtr<IRDMModel> Read(const Text& file) {
  const ComPtr<IRDMEngine> engine = GetRDMEngine();
  ComPtr<IRDMModel> model = engine->CreateModel(false, engine->GetModelDefinition());
  engine->CreateModelReader()->ReadModelFile(file, model, false);
  return model;
}

void Make(const Text& file) {
  const ComPtr<IRDMEngine> engine = GetRDMEngine();
  const ComPtr<IRDMModel> model = engine->CreateModel(false, engine->GetModelDefinition());
  const ComPtr<IRDMModelEditor> editor = engine->CreateModelEditor(model);
  editor->AddDatabase("BusinessDB");
  editor->AddTable("BusinessDB", "Item");
  for (const char* name : {"Code", "Name", "Unit"}) editor->AddField("Item", name, TRDMFieldType::String, "");
  for (const char* name : {"Quantity", "Price", "Amount"})
    editor->AddField("Item", name, TRDMFieldType::Float, "");
  editor->AddField("Item", "TypeID", TRDMFieldType::Integer, "");
  editor->AddField("Item", "Detail", TRDMFieldType::SubTable, "");
  editor->AddField("Item.Detail", "Rate", TRDMFieldType::Float, "");
  for (int i = 0; i < 50; ++i) editor->AddMacro("Item", Format("M%02d", i), "宏", "[A]+[B]");
  editor->ExecuteScript(Format(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %d)"
      " INSERT INTO \"Item\" (\"rdm_id\", \"Code\", \"Name\", \"Unit\", \"Quantity\", \"Price\", \"Amount\","
      " \"TypeID\", \"Detail\") SELECT i, printf('%%08d', i), printf('项目名称 %%040d', i), 'm3', i * 0.5,"
      " 12.25, i * 6.125, i %% 7, CASE WHEN i %% 10 = 0 THEN 1 END FROM n;"
      "INSERT INTO \"Item.Detail\" (\"rdm_owner\", \"Rate\") SELECT \"rdm_id\", 0.1 FROM \"Item\""
      " WHERE \"Detail\" IS NOT NULL;",
      ItemCount));
  engine->CreateModelWriter()->WriteModelFile(file, model, true, true);
}

double Seconds(const std::function<void()>& action) {
  const auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void Run(const Text& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

Text Quote(const Text& text) {
  Text quoted = "'";
  for (const char c : text) quoted += c == '\'' ? Text("'\\''") : Text(1, c);
  return quoted + "'";
}

// A unit project's model as the benchmark sets write it, of realistic size: 100,000 records per
// dictionary table, three details (and template items) each: three owner indexes of 300,000.
void MakeUnitModel(const Text& file) {
  TSampleUnitPlan plan;
  plan.SchemaVersion = 1;
  plan.Title = "benchmark";
  plan.Lines[0] = 1000000;
  plan.Records = 100000;
  TKPJ5RDMUtils::SaveModel(BuildSampleUnitModel(plan), file);
}

// The engine's read of the file (in a process of its own and in this one) against the shell's.
void Compare(const Text& title, const Text& file) {
  std::printf("%s: %.1f MB\n", title.c_str(), FileSize(file) / 1048576.0);
  const Text self = GetExecutableFileName();
  constexpr int Runs = 7;
  constexpr double Goal = 1.0;
  const auto shellRun = [&] {
    Run("sqlite3 :memory: " + Quote(".restore " + Quote(file)) + " 'PRAGMA quick_check' >/dev/null");
  };
  const auto processRun = [&] { Run(Quote(self) + " read " + Quote(file)); };
  const auto insideRun = [&] { Read(file); };
  shellRun();  // warm
  processRun();
  insideRun();
  std::vector<double> shell, process, inside;
  for (int i = 0; i < Runs; ++i) {
    shell.push_back(Seconds(shellRun));
    process.push_back(Seconds(processRun));
    inside.push_back(Seconds(insideRun));
  }
  const double shellMedian = Median(shell), processMedian = Median(process), insideMedian = Median(inside);
  std::printf("  sqlite3 :memory: \".restore\" + quick_check   %7.3f s\n", shellMedian);
  std::printf("  engine read, own process                 %7.3f s   ratio %.2f (goal at most %.2f): %s\n",
              processMedian, processMedian / shellMedian, Goal,
              processMedian / shellMedian <= Goal ? "met" : "NOT MET");
  // In this process the file's bytes passed the integrity check at the first read: the reads
  // after it are what the comparison's second read of a project's model costs.
  std::printf("  engine read again, in process            %7.3f s   ratio %.2f (checked before)\n",
              insideMedian, insideMedian / shellMedian);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && Text(argv[1]) == "read") {
      Read(argv[2]);
      return 0;
    }
    if (argc == 3 && Text(argv[1]) == "make") {
      Make(argv[2]);
      return 0;
    }
    if (argc == 3 && Text(argv[1]) == "make-unit") {
      MakeUnitModel(argv[2]);
      return 0;
    }
    const Text file = TempRoot() + "bench-engine-load.RDM";
    Make(file);
    Compare(Format("one table of %d records and %d detail records", ItemCount, ItemCount / 10), file);
    MakeUnitModel(file);
    Compare("a unit project's model of 100,000 records per dictionary table", file);
    DeleteFile(file);
    ReleaseRDMEngines();
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error: %s\n", ErrorMessage(error).c_str());
    return 1;
  }
}
