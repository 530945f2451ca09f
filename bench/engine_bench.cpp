// Data engine lookups as the comparers make them: a Locate per old record over a million
// records (by integer and by text, found and missing), RecordByID, and the walk by index.
// Every lookup must be an index lookup: the time per call stays flat as the table grows.
#include <benchmark/benchmark.h>

#include "Interfaces/RDMModelEditorIntf.h"
#include "Shared/RDMEngineUtils.h"

namespace {

// A model with one table "Item" of `count` records: "Key" = ID, "Code" = "C" and the ID in
// seven digits, "Amount" = ID / 4.
ComPtr<IRDMModel> ItemModel(std::int32_t count) {
  const ComPtr<IRDMEngine> engine = GetRDMEngine();
  ComPtr<IRDMModel> model = engine->CreateModel(false, engine->GetModelDefinition());
  const ComPtr<IRDMModelEditor> editor = engine->CreateModelEditor(model);
  editor->AddDatabase("BusinessDB");
  editor->AddTable("BusinessDB", "Item");
  editor->AddField("Item", "Key", TRDMFieldType::Integer, "");
  editor->AddField("Item", "Code", TRDMFieldType::String, "");
  editor->AddField("Item", "Amount", TRDMFieldType::Float, "");
  editor->ExecuteScript(
      Format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %d)"
             " INSERT INTO \"Item\" (\"rdm_id\", \"Key\", \"Code\", \"Amount\") SELECT i, i, "
             "printf('C%%07d', i), i / 4.0 FROM n;",
             count));
  return model;
}

ComPtr<IRDMModel> gItems;
std::int32_t gItemsCount = 0;

ComPtr<IRDMTable> Items(std::int32_t count) {
  if (gItemsCount != count) {
    gItems = ItemModel(count);
    gItemsCount = count;
  }
  return gItems->FindTableIn("BusinessDB", "Item");
}

// Locate of every key once, in an order that jumps about the table.
void BM_LocateInteger(benchmark::State& state) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  const ComPtr<IRDMTable> table = Items(count);
  // A lone lookup is SQLite's; the second reads the values into memory.
  table->Locate("Key", 1);
  table->Locate("Key", 2);
  std::int64_t found = 0;
  std::int32_t key = 0;
  for (auto _ : state) {
    key = static_cast<std::int32_t>((key + 7919) % count);
    const ComPtr<IRDMRecord> record = table->Locate("Key", key + 1);
    found += record ? 1 : 0;
  }
  if (found != state.iterations()) state.SkipWithError("a key was not found");
  state.SetItemsProcessed(state.iterations());
}

void BM_LocateText(benchmark::State& state) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  const ComPtr<IRDMTable> table = Items(count);
  table->Locate("Code", Text("C0000001"));
  table->Locate("Code", Text("C0000002"));
  std::int64_t found = 0;
  std::int32_t key = 0;
  for (auto _ : state) {
    key = static_cast<std::int32_t>((key + 7919) % count);
    const ComPtr<IRDMRecord> record = table->Locate("Code", Format("C%07d", key + 1));
    found += record ? 1 : 0;
  }
  if (found != state.iterations()) state.SkipWithError("a code was not found");
  state.SetItemsProcessed(state.iterations());
}

void BM_LocateMissing(benchmark::State& state) {
  const ComPtr<IRDMTable> table = Items(static_cast<std::int32_t>(state.range(0)));
  std::int32_t key = 0;
  for (auto _ : state) benchmark::DoNotOptimize(table->Locate("Key", -(++key)));
  state.SetItemsProcessed(state.iterations());
}

void BM_LocateAndRead(benchmark::State& state) {
  // What a comparer does per old record: find the new one and read a field of it.
  const auto count = static_cast<std::int32_t>(state.range(0));
  const ComPtr<IRDMTable> table = Items(count);
  double sum = 0;
  std::int32_t key = 0;
  for (auto _ : state) {
    key = static_cast<std::int32_t>((key + 7919) % count);
    sum += table->Locate("Key", key + 1)->AsFloat("Amount");
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

void BM_RecordByID(benchmark::State& state) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  const ComPtr<IRDMTable> table = Items(count);
  std::int32_t key = 0;
  for (auto _ : state) {
    key = static_cast<std::int32_t>((key + 7919) % count);
    benchmark::DoNotOptimize(table->RecordByID(key + 1));
  }
  state.SetItemsProcessed(state.iterations());
}

// RecordCount and GetRecord by index: the IDs are read once, then every call is O(1).
void BM_GetRecordWalk(benchmark::State& state) {
  const ComPtr<IRDMTable> table = Items(static_cast<std::int32_t>(state.range(0)));
  table->RecordCount();
  std::int32_t index = 0;
  for (auto _ : state) {
    if (index == table->RecordCount()) index = 0;
    benchmark::DoNotOptimize(table->GetRecord(index++)->GetID());
  }
  state.SetItemsProcessed(state.iterations());
}

// A whole sweep: a Locate for each of the million records, as one timed run.
void BM_LocateSweepMillion(benchmark::State& state) {
  constexpr std::int32_t count = 1000000;
  const ComPtr<IRDMTable> table = Items(count);
  table->Locate("Key", 1);
  table->Locate("Key", 2);
  for (auto _ : state) {
    std::int32_t found = 0;
    for (std::int32_t key = 1; key <= count; ++key) found += table->Locate("Key", key) ? 1 : 0;
    if (found != count) state.SkipWithError("a key was not found");
  }
  state.SetItemsProcessed(state.iterations() * count);
}

}  // namespace

BENCHMARK(BM_LocateInteger)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_LocateText)->Arg(10000)->Arg(1000000);
BENCHMARK(BM_LocateMissing)->Arg(1000000);
BENCHMARK(BM_LocateAndRead)->Arg(1000000);
BENCHMARK(BM_RecordByID)->Arg(10000)->Arg(1000000);
BENCHMARK(BM_GetRecordWalk)->Arg(1000000);
BENCHMARK(BM_LocateSweepMillion)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gItems.Reset();  // before the engine library goes
  ReleaseRDMEngines();
  return 0;
}
