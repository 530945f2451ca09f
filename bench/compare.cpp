// The unit comparison on models of 12,500 to 200,000 records per table (a tenth as many
// templates, of ten details and ten items each), and the whole road of a project file. Each
// comparison meets its models as fresh ones do (nothing the engine keeps from an earlier one);
// at the end the time of 100,000 against 50,000 and of 200,000 against 100,000 records (the
// fastest of several runs, since a busy machine only ever adds time) is printed against the
// goal: doubling the records at most 2.05 times the time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "Platform/FileSystem.h"
#include "Shared/TarvoFileUtils.h"
#include "Shared/TarvoZipFile.h"
#include "Tools/UpdateTest/Compare/KPJ5JobFileComparer.h"
#include "support/ModelBuilder.h"

namespace {

class TBenchService : public TInterfacedObject<IKPJ5Service> {
 public:
  explicit TBenchService(ComPtr<IRDMModel> model) : FModel(std::move(model)) {}
  ComPtr<IRDMModel> GetCurrentModel() override { return FModel; }
  void Close() override {}

 private:
  ComPtr<IRDMModel> FModel;
};

// A unit model with `records` rows in each table and `templets` templates. The upgraded model
// loses every 1000th fee category, every 100th template, one detail of every 50th template and
// every 10th macro, so that each list has something to show.
ComPtr<IRDMModel> BenchModel(int records, int templets, bool upgraded) {
  TModelBuilder builder;
  const TModelField integer{"TradeSummaryID", TRDMFieldType::Integer, ""};
  const TModelField description{"Description", TRDMFieldType::String, ""};
  const TModelField code{"Code", TRDMFieldType::String, ""};
  builder.Database("BusinessDB")
      .Table("Summary",
             {{"GrossRateTypeID", TRDMFieldType::Integer, ""}, {"Amount", TRDMFieldType::Float, ""}})
      .Table("TradeSummary", {integer, description})
      .Table("BQTradeSummary", {integer, description})
      .Table("GrossRateTempletDict", {code, description})
      .SubTable("TempletDetail", {code, description})
      .Table("GrossRateTempletItem",
             {{"GrossRateTempletID", TRDMFieldType::Reference, "GrossRateTempletDict"}, code, description});
  // Rows 1 .. count of a numbers sequence, inserted with the given column list and selection.
  const auto rows = [](int count, const char* insert, const Text& select) {
    return Format("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < %d) %s %s;\n",
                  count, Text(insert), select);
  };
  const int lost = upgraded ? 1 : 0;
  Text script;
  script +=
      rows(records, "INSERT INTO \"Summary\" (\"rdm_id\", \"GrossRateTypeID\", \"Amount\")",
           Format("SELECT i, CASE WHEN i = 1 THEN 1 ELSE 2 + i %% 5 END, i * 1.25 + %d * 0.5 FROM s", lost));
  script +=
      rows(records, "INSERT INTO \"TradeSummary\" (\"rdm_id\", \"TradeSummaryID\", \"Description\")",
           Format("SELECT i, CASE WHEN %d AND i %% 1000 = 0 THEN -i ELSE i END, '专业' || i FROM s", lost));
  script += rows(records, "INSERT INTO \"BQTradeSummary\" (\"rdm_id\", \"TradeSummaryID\", \"Description\")",
                 "SELECT i, i, '清单专业' || i FROM s");
  script +=
      rows(templets,
           "INSERT INTO \"GrossRateTempletDict\" (\"rdm_id\", \"Code\", \"Description\", \"TempletDetail\")",
           Format("SELECT i, 'T' || i, '模板' || i, 1 FROM s WHERE NOT (%d AND i %% 100 = 0)", lost));
  script +=
      rows(records,
           "INSERT INTO \"GrossRateTempletDict.TempletDetail\" (\"rdm_id\", \"rdm_owner\", \"Code\", "
           "\"Description\")",
           Format("SELECT i, (i - 1) / 10 + 1, 'I' || i, '费用' || i FROM s WHERE (i - 1) / 10 < %d AND NOT "
                  "(%d AND i %% 500 = 1)",
                  templets, lost));
  // Item i belongs to template (i - 1) mod t + 1 and matches one of its ten details.
  script += rows(
      records,
      "INSERT INTO \"GrossRateTempletItem\" (\"rdm_id\", \"GrossRateTempletID\", \"Code\", "
      "\"Description\")",
      Format("SELECT i, (i - 1) %% %d + 1, 'I' || (((i - 1) %% %d) * 10 + (i - 1) / %d + 1), '费用' || i "
             "FROM s",
             templets, templets, templets));
  builder.Script(script);
  builder.Schema("Summary");
  for (int i = 0; i < 500; ++i) {
    if (upgraded && i % 10 == 0) continue;
    builder.Macro(Format("M%d", i), Format("宏%d", i), Format("[%d]*1.1", i));
  }
  return builder.Model();
}

// The models of one size, built once.
const std::pair<ComPtr<IRDMModel>, ComPtr<IRDMModel>>& Models(int records, int templets) {
  static std::map<int, std::pair<ComPtr<IRDMModel>, ComPtr<IRDMModel>>> cache;
  auto found = cache.find(records);
  if (found == cache.end()) {
    found = cache
                .emplace(records, std::make_pair(BenchModel(records, templets, false),
                                                 BenchModel(records, templets, true)))
                .first;
  }
  return found->second;
}

// What the engine keeps of a model for lookups and walks goes, as any change of the model makes
// it go (the state is set to what it is).
void Refresh(const ComPtr<IRDMModel>& model) { model->SetState(model->GetState()); }

void BM_UnitComparison(benchmark::State& state) {
  const auto& [oldModel, newModel] =
      Models(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const Text folder = TempRoot() + "bench-compare/";
  std::size_t reportSize = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Refresh(oldModel);
    Refresh(newModel);
    state.ResumeTiming();
    const auto comparer =
        TKPJ5JobFileComparer::CreateForModels(oldModel, newModel, folder, folder, TSecretText());
    comparer->Execute();
    reportSize = comparer->Lines().GetText().size();
  }
  state.counters["records"] = static_cast<double>(state.range(0));
  state.counters["report_bytes"] = static_cast<double>(reportSize);
}
BENCHMARK(BM_UnitComparison)
    ->Args({12500, 1250})
    ->Args({25000, 2500})
    ->Args({50000, 5000})
    ->Args({100000, 10000})
    ->Args({200000, 20000})
    ->Iterations(1)
    ->Repetitions(11)
    ->ComputeStatistics("min",
                        [](const std::vector<double>& times) {
                          return *std::min_element(times.begin(), times.end());
                        })
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// The whole road of one project file as the batch driver takes it.
void BM_UnitProjectFile(benchmark::State& state) {
  const auto& [oldModel, newModel] =
      Models(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const Text folder = TempRoot() + "bench-compare/";
  DeleteDirectory(folder);
  ForceDirectories(folder + "projects/");
  SaveTestModel(oldModel, folder + "old.rdm");
  const Text project = folder + "projects/bench.KPJ5";
  const ComPtr<IZipFile> archive = CreateZipFile(Text());
  archive->AddFromFile("Project.rdm", folder + "old.rdm");
  archive->SaveToFile(project);
  const ComPtr<IKPJ5Service> service = MakeInterface<IKPJ5Service, TBenchService>(newModel);
  for (auto _ : state) {
    state.PauseTiming();
    Refresh(newModel);
    state.ResumeTiming();
    TKPJ5JobFileComparer comparer(project, service, folder + "projects/", folder + "reports/", TSecretText());
    comparer.AddLine("升级工程：" + project);
    comparer.Execute();
  }
  state.counters["records"] = static_cast<double>(state.range(0));
  state.counters["archive_bytes"] = static_cast<double>(FileSize(project));
  DeleteDirectory(folder);
}
BENCHMARK(BM_UnitProjectFile)
    ->Args({50000, 5000})
    ->Args({100000, 10000})
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// Shows the runs as the console does and keeps the fastest comparison of each size.
class TFastest : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const Text name = run.benchmark_name();
      if (run.aggregate_name != "min" || name.rfind("BM_UnitComparison/", 0) != 0) continue;
      const int records = std::atoi(name.c_str() + sizeof "BM_UnitComparison/" - 1);
      Fastest[records] = run.GetAdjustedRealTime();
    }
  }
  std::map<int, double> Fastest;  // milliseconds by records per table
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TFastest reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  constexpr double Goal = 2.05;
  for (const auto& [larger, smaller] : {std::pair{100000, 50000}, std::pair{200000, 100000}}) {
    const auto a = reporter.Fastest.find(larger);
    const auto b = reporter.Fastest.find(smaller);
    if (a == reporter.Fastest.end() || b == reporter.Fastest.end()) continue;
    const double ratio = a->second / b->second;
    std::printf("comparison %d vs %d records per table: %.0f ms / %.0f ms = %.2f (goal at most %.2f): %s\n",
                larger, smaller, a->second, b->second, ratio, Goal, ratio <= Goal ? "met" : "NOT MET");
  }
  benchmark::Shutdown();
  return 0;
}
