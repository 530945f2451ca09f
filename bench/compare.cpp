// The unit comparison on models of 50,000 to 400,000 records per table (a tenth as many
// templates, of ten details and ten items each), and the whole road of a project file. Each
// comparison meets its models as fresh ones do (nothing the engine keeps from an earlier one).
// The comparison is timed in runs, each a process of its own: a run builds the models of every
// size once, then compares them in rounds, every size once a round (so that a busier moment of
// the machine falls on every size alike), and takes each size's median round. Each doubling's
// ratio is printed for every run, with its least and median over the runs, against the goal:
// doubling the records at most doubles the time (the median decides). Pin the benchmark with
// taskset: the runs inherit it.
//   bench_compare           five runs, the doublings, then the road of a project file
//   bench_compare --run     one run: a line "records median_ms least_ms" per size
// With BENCH_AGAINST naming another build's bench_compare (an older version of the code with
// this benchmark's source), its runs alternate with this one's and both are printed side by side.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "Platform/FileSystem.h"
#include "Platform/Process.h"
#include "Shared/TarvoFileUtils.h"
#include "Shared/TarvoZipFile.h"
#include "Tools/UpdateTest/Compare/KPJ5JobFileComparer.h"
#include "support/ModelBuilder.h"

namespace {

constexpr int Sizes[] = {50000, 100000, 200000, 400000};
constexpr int Runs = 5;
constexpr int Rounds = 9;
constexpr double Goal = 2.0;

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

double Milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One run: every size's comparison, a round at a time; prints each size's median and least time.
void OneRun() {
  for (const int records : Sizes) Models(records, records / 10);
  const Text folder = TempRoot() + "bench-compare/";
  std::map<int, std::vector<double>> times;
  for (int round = 0; round < Rounds; ++round) {
    for (const int records : Sizes) {
      const auto& [oldModel, newModel] = Models(records, records / 10);
      Refresh(oldModel);
      Refresh(newModel);
      const auto start = std::chrono::steady_clock::now();
      const auto comparer =
          TKPJ5JobFileComparer::CreateForModels(oldModel, newModel, folder, folder, TSecretText());
      comparer->Execute();
      times[records].push_back(Milliseconds(start));
    }
  }
  for (const int records : Sizes) {
    const auto& t = times[records];
    std::printf("%d %.3f %.3f\n", records, Median(t), *std::min_element(t.begin(), t.end()));
  }
}

// The median time of each size in a run of `program`, by records; empty when the run failed.
std::map<int, double> RunOf(const Text& program) {
  std::map<int, double> medians;
  Text command = "'";
  command += StringReplaceAll(program, "'", "'\\''");
  command += "' --run";
  FILE* run = ::popen(command.c_str(), "r");
  if (!run) return medians;
  int records = 0;
  double median = 0, least = 0;
  while (std::fscanf(run, "%d %lf %lf", &records, &median, &least) == 3) medians[records] = median;
  if (::pclose(run) != 0) medians.clear();
  return medians;
}

// The whole road of one project file as the batch driver takes it: the least of five.
double ProjectFileRoad(int records) {
  const auto& [oldModel, newModel] = Models(records, records / 10);
  const Text folder = TempRoot() + "bench-compare/";
  DeleteDirectory(folder);
  ForceDirectories(folder + "projects/");
  SaveTestModel(oldModel, folder + "old.rdm");
  const Text project = folder + "projects/bench.KPJ5";
  const ComPtr<IZipFile> archive = CreateZipFile(Text());
  archive->AddFromFile("Project.rdm", folder + "old.rdm");
  archive->SaveToFile(project);
  const ComPtr<IKPJ5Service> service = MakeInterface<IKPJ5Service, TBenchService>(newModel);
  double least = 0;
  for (int i = 0; i < 5; ++i) {
    Refresh(newModel);
    const auto start = std::chrono::steady_clock::now();
    TKPJ5JobFileComparer comparer(project, service, folder + "projects/", folder + "reports/", TSecretText());
    comparer.AddLine("升级工程：" + project);
    comparer.Execute();
    const double ms = Milliseconds(start);
    least = i == 0 ? ms : std::min(least, ms);
  }
  DeleteDirectory(folder);
  return least;
}

struct TRatios {
  std::vector<std::vector<double>> ByDoubling{std::size(Sizes) - 1};  // per doubling, a ratio per run
};

void Print(const char* name, const TRatios& ratios, bool decide) {
  bool met = true;
  for (size_t d = 0; d + 1 < std::size(Sizes); ++d) {
    const std::vector<double>& r = ratios.ByDoubling[d];
    if (r.empty()) continue;
    const double median = Median(r);
    std::printf("%-4s %6d -> %6d records:", name, Sizes[d], Sizes[d + 1]);
    for (const double x : r) std::printf(" %.3f", x);
    std::printf("   least %.3f, median %.3f\n", *std::min_element(r.begin(), r.end()), median);
    met = met && median <= Goal;
  }
  if (decide) {
    std::printf(
        "goal: each doubling from %d to %d records at most %.1f times the time (median of %d runs): %s\n",
        Sizes[0], Sizes[std::size(Sizes) - 1], Goal, Runs, met ? "met" : "NOT MET");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && Text(argv[1]) == "--run") {
    OneRun();
    return 0;
  }
  const char* against = std::getenv("BENCH_AGAINST");
  const Text self = GetExecutableFileName();
  TRatios ours, theirs;
  const auto add = [](TRatios& ratios, const std::map<int, double>& medians) {
    for (size_t d = 0; d + 1 < std::size(Sizes); ++d) {
      const auto a = medians.find(Sizes[d + 1]), b = medians.find(Sizes[d]);
      if (a != medians.end() && b != medians.end()) ratios.ByDoubling[d].push_back(a->second / b->second);
    }
  };
  const auto run = [&](const char* name, const Text& program, TRatios& ratios, int number) {
    const std::map<int, double> medians = RunOf(program);
    if (medians.empty()) {
      std::fprintf(stderr, "bench_compare: run %d of %s failed\n", number, program.c_str());
      std::exit(1);
    }
    std::printf("%s%srun %d:", name, *name ? " " : "", number);
    for (const auto& [records, ms] : medians) std::printf(" %d records %.1f ms;", records, ms);
    std::printf("\n");
    add(ratios, medians);
  };
  for (int number = 1; number <= Runs; ++number) {
    // Alternately first, so that neither always meets the machine as the other left it.
    if (against && number % 2 == 0) run("old", against, theirs, number);
    run(against ? "new" : "", self, ours, number);
    if (against && number % 2 == 1) run("old", against, theirs, number);
  }
  std::printf("the comparison's time per doubling of the records, each run's ratio of medians:\n");
  if (against) Print("old", theirs, false);
  Print(against ? "new" : "", ours, true);
  for (const int records : {50000, 100000})
    std::printf("the road of a project file of %d records per table: %.1f ms (least of 5)\n", records,
                ProjectFileRoad(records));
  return 0;
}
