// Writing the sample project files: model and archive bytes, the plan of a set (TSampleSet),
// the sample folder's manifest, then the demo set and the benchmark sets.
#include "Tools/KPJ5Samples/KPJ5SampleWriter.h"

#include <algorithm>
#include <atomic>
#include <functional>

#include "Common/KPJ5EncryptUtils.h"
#include "Common/KPJ5RDMUtils.h"
#include "Platform/DateTime.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"
#include "Platform/Random.h"
#include "Platform/Streams.h"
#include "Platform/TextList.h"
#include "Shared/TarvoFileUtils.h"
#include "Shared/TarvoZipFile.h"
#include "Tools/KPJ5Samples/KPJ5SampleModels.h"

ESampleWriter::~ESampleWriter() = default;

namespace {
// The writer's messages.
constexpr char SNotSampleFolder[] =
    "文件夹[%s]不是空的，也不是 kpj5samples 写过的样例文件夹，没有写入任何文件";
constexpr char SNotAFolder[] = "[%s]不是文件夹";
constexpr char SCannotCreate[] = "无法建立文件夹[%s]";
constexpr char SFileInTheWay[] = "文件[%s]已经存在，而且不是 kpj5samples 写的，没有写入任何文件";
constexpr char SLinkInTheWay[] = "[%s]是符号链接，样例不写到链接指向的地方";
constexpr char SBadManifest[] = "样例清单[%s]中的[%s]不在样例文件夹内";

// PrepareSampleFolder compares the first manifest line with this text exactly, so changing it
// makes folders written with the earlier text refused instead of cleared.
constexpr char kManifestHeader[] = "# kpj5samples: files written by the sample writer";
// Entries and models carry one fixed time, so that a seed always writes the same bytes.
const TDateTime kSampleTime = EncodeDateTime({2019, 6, 18, 9, 30, 0, 0});

// The counter gives each model file of this process its own name; the process ID in the folder
// name keeps other running processes apart.
std::atomic<std::uint32_t> gNextModelFile{1};

// A relative path of the manifest that stays inside the folder.
bool IsSafeRelative(const Text& path) {
  if (path.empty() || path[0] == '/') return false;
  size_t start = 0;
  // The bound is <= so that the piece after a trailing slash is looked at too: "a/" gives "a" and
  // then an empty piece, which is harmless. Whole pieces are compared, so "a/../b" is refused
  // while a name like "..a" passes.
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    const Text part = path.substr(start, end - start);
    if (part == "..") return false;
    start = end + 1;
  }
  return true;
}

// The bytes of a model file written by the engine, in a private folder of this process that
// goes with the file, whatever happens, so that nothing is left in the temp folder.
Text ModelBytes(const ComPtr<IRDMModel>& model) {
  const Text folder = TempRoot() + Format("kpj5samples-%u-%u/", GetCurrentUserId(), GetCurrentProcessId());
  // Declared before the folder is made, so that a failure in EnsurePrivateFolder, SaveModel or
  // LoadFromFile still runs the destructor. The file goes first, because a folder has to be empty
  // to be removed.
  struct TRemove {
    Text Folder, File;
    ~TRemove() {
      DeleteFile(File);
      RemoveDir(Folder);
    }
  } remove{folder, folder + Format("%u.RDM", gNextModelFile++)};
  EnsurePrivateFolder(folder);
  const Text& file = remove.File;
  TKPJ5RDMUtils::SaveModel(model, file);
  TMemoryStream stream;
  stream.LoadFromFile(file);
  return stream.TakeBytes();
}

struct TEntry {
  Text Name;
  Text Data;
};

// Flips a byte in the middle of the stored data of the named entry, as a bad disk would.
void DamageEntry(Text& archive, const Text& name) {
  // Walks the local file headers from the start of the archive. This relies on the compressed size
  // standing in the header itself, since that size is the only way to find the next one.
  size_t offset = 0;
  auto u16 = [&archive](size_t at) {
    // The casts to unsigned char matter: a byte of 0x80 or more in a signed char would extend its
    // sign over the high bits and spoil the length.
    return static_cast<size_t>(static_cast<unsigned char>(archive[at]) |
                               static_cast<unsigned char>(archive[at + 1]) << 8);
  };
  // A local header is 30 bytes plus name and extra field. The walk ends at the first other
  // signature, which is normally the start of the central directory.
  while (offset + 30 <= archive.size() && archive.compare(offset, 4, "PK\x03\x04") == 0) {
    // Two little-endian halves make the 32-bit size: a low half of 0x1234 and a high half of
    // 0x0001 give 0x11234, or 70196 bytes.
    const size_t compressed = u16(offset + 18) | u16(offset + 20) << 16;
    const size_t nameLength = u16(offset + 26);
    const size_t extraLength = u16(offset + 28);
    const size_t data = offset + 30 + nameLength + extraLength;
    // An entry with no data has no byte to flip; without the size test the write would land in
    // whatever follows it.
    if (archive.compare(offset + 30, nameLength, name) == 0 && compressed > 0) {
      // XOR with a nonzero mask is certain to change the byte. With 1001 compressed bytes it is
      // the one at index 500. Headers and recorded sizes stay intact, so the fault lies in the
      // entry's data alone.
      archive[data + compressed / 2] = static_cast<char>(archive[data + compressed / 2] ^ 0x5A);
      return;
    }
    offset = data + compressed;
  }
  // Raised so that a renamed model entry cannot leave a sound file in the set that is listed as
  // damaged.
  throw ESampleWriter("no entry " + name + " to damage");
}

Text ArchiveBytes(const std::vector<TEntry>& entries, const Text& password) {
  const ComPtr<IZipFile> zip =
      CreateZipFile(TKPJ5EncryptUtils::EncryptPassword(TSecretText(password)).View());
  for (const TEntry& entry : entries) {
    const ComPtr<IZipFileEntry> added =
        zip->AddFromBuffer(entry.Name, entry.Data.data(), static_cast<std::int32_t>(entry.Data.size()));
    added->SetDateTime(kSampleTime);
  }
  TMemoryStream stream;
  zip->SaveToStream(&stream);
  return stream.TakeBytes();
}

// Title and version come from the same plan the model is built from, so the two agree. In a bid
// they are the bid's own; its units may carry other versions.
Text InfoText(const Text& section, const Text& name, std::int32_t version) {
  return Format("[%s]\r\nName=%s\r\nSchemaVersion=%d\r\nWriter=KPJ5 计价 2019\r\n", section, name, version);
}

// What the writer puts where, planned before anything is written.
class TSampleSet {
 public:
  // The trailing delimiter is needed because paths are joined by plain concatenation, and Write
  // compares path lengths with that of FFolder.
  explicit TSampleSet(Text folder) : FFolder(IncludeTrailingPathDelimiter(std::move(folder))) {}

  // Only queues the work: the model is built when WriteAll runs the plan, while the project's
  // entry for the manifest is recorded at once. `damaged` needs the model entry, so combining it
  // with `withoutModel` would make DamageEntry throw.
  void Unit(const Text& relative, const TSampleUnitPlan& plan, const Text& outcome,
            const Text& password = Text(), bool damaged = false, bool withoutModel = false) {
    // The arguments are captured by copy because the plan runs after this call has returned.
    // `this` is captured as a pointer, so the set must stay where it is until WriteAll is done.
    // Models and archive bytes live only inside the call, so the queue holds plans and not file
    // contents.
    FPlans.push_back([=, this] {
      std::vector<TEntry> entries = {
          {"ProjectInfo.ini", InfoText("Project", plan.Title, plan.SchemaVersion)}};
      if (withoutModel) {
        entries.push_back({"Drawings/readme.txt", "图纸另行提交。\r\n"});
      } else {
        entries.push_back({"UnitProject.RDM", ModelBytes(BuildSampleUnitModel(plan))});
      }
      Text bytes = ArchiveBytes(entries, password);
      if (damaged) DamageEntry(bytes, "UnitProject.RDM");
      Write(relative, bytes);
    });
    FProjects.push_back({relative, outcome, password});
  }

  // `missing` lists the positions of units whose model the archive leaves out.
  void Bid(const Text& relative, TSampleBidPlan plan, const std::vector<TSampleUnitPlan>& units,
           const Text& projectModel, const Text& outcome, std::vector<size_t> missing = {}) {
    // Must come before the capture below, which copies `plan`. Units are matched by position, so
    // plan.Units needs at least as many items as `units`, in the same order. A stale unit passes
    // on its stale cost, as its own model stores it.
    for (size_t i = 0; i < units.size(); ++i) plan.Units[i].StoredAmount = SampleUnitTotals(units[i]).Cost;
    FPlans.push_back([=, this] {
      std::vector<std::int32_t> ids;
      // Fills `ids`, which name the unit entries below, so it has to run before them.
      const ComPtr<IRDMModel> model = BuildSampleBidModel(plan, ids);
      std::vector<TEntry> entries = {{"BidInfo.ini", InfoText("Bid", plan.Title, plan.SchemaVersion)},
                                     {"RDMFiles/" + projectModel, ModelBytes(model)}};
      for (size_t i = 0; i < units.size(); ++i) {
        // Only the archive entry is left out; the unit keeps its node and amount in the project
        // tree.
        if (std::find(missing.begin(), missing.end(), i) != missing.end()) continue;
        entries.push_back(
            {Format("RDMFiles/KPJ_%d.RDM", ids[i]), ModelBytes(BuildSampleUnitModel(units[i]))});
      }
      Write(relative, ArchiveBytes(entries, Text()));
    });
    FProjects.push_back({relative, outcome, Text()});
  }

  // Writes the manifest (listing every planned file), then the files.
  std::vector<TSampleProject> WriteAll() {
    TTextList manifest;
    manifest.Add(kManifestHeader);
    std::vector<Text> folders;
    for (const TSampleProject& project : FProjects) {
      // All planned names are checked before the manifest or any project is written, which is what
      // lets the message say that nothing was written.
      if (FileGetAttr(FFolder + project.RelativePath) != -1) {
        throw ESampleWriter(Format(SFileInTheWay, FFolder + project.RelativePath));
      }
      // Climbs from the file's folder to the top: "单位工程/装饰/02-..." gives "单位工程/装饰/" and then
      // "单位工程/". The trailing delimiter has to be dropped at each step, or ExtractFilePath would
      // return the same folder for ever.
      for (Text folder = ExtractFilePath(project.RelativePath); !folder.empty();
           folder = ExtractFilePath(ExcludeTrailingPathDelimiter(folder))) {
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
      }
    }
    for (const Text& folder : folders) manifest.Add(folder);
    for (const TSampleProject& project : FProjects) manifest.Add(project.RelativePath);
    // Saved before the projects, so that after an interrupted run PrepareSampleFolder still
    // recognises the folder and can clear what was written. Listed files that never came to exist
    // are skipped there.
    manifest.SaveToFile(FFolder + SampleManifestName);
    for (const auto& plan : FPlans) plan();
    return FProjects;
  }

 private:
  void Write(const Text& relative, const Text& bytes) {
    const Text path = FFolder + relative;
    const Text folder = ExtractFilePath(path);
    // Looks at the folders below the sample folder, deepest first; the sample folder itself may be
    // a link. This precedes ForceDirectories, which could otherwise create folders behind a link.
    // The delimiter is cut off because a path ending in a slash resolves to the link's target.
    for (Text part = folder; part.size() > FFolder.size();
         part = ExtractFilePath(ExcludeTrailingPathDelimiter(part))) {
      if (IsSymbolicLink(ExcludeTrailingPathDelimiter(part)))
        throw ESampleWriter(Format(SLinkInTheWay, part));
    }
    if (!ForceDirectories(folder)) throw ESampleWriter(Format(SCannotCreate, folder));
    WriteFileReplacing(path, bytes);
  }

  Text FFolder;
  std::vector<std::function<void()>> FPlans;
  std::vector<TSampleProject> FProjects;
};

// The units come with an amount of 0; TSampleSet::Bid fills it in from the unit plans.
TSampleBidPlan BidPlan(std::int32_t version, const Text& title, TSampleBidSummary summary,
                       std::vector<Text> sections, std::vector<TSampleBidUnit> units) {
  TSampleBidPlan plan;
  plan.SchemaVersion = version;
  plan.Title = title;
  plan.Summary = summary;
  plan.Sections = std::move(sections);
  plan.Units = std::move(units);
  return plan;
}

TSampleUnitPlan UnitPlan(std::int32_t version, const Text& title, double a, double b, double c, double d) {
  TSampleUnitPlan plan;
  plan.SchemaVersion = version;
  plan.Title = title;
  plan.Lines[0] = a;
  plan.Lines[1] = b;
  plan.Lines[2] = c;
  plan.Lines[3] = d;
  // Version 1 keeps the tax unrounded. For fee lines adding up to 3295185.18, 9 percent is
  // 296566.6662 in version 1 and 296566.67 from version 2 on.
  plan.TaxRounded = version >= 2;
  return plan;
}
}  // namespace

// A missing folder is created and an empty one accepted as it is. Any other must hold a manifest
// of this writer, and then only what the manifest lists is removed, so files the user added stay.
void PrepareSampleFolder(const Text& folder) {
  const Text path = IncludeTrailingPathDelimiter(folder);
  const int attr = FileGetAttr(ExcludeTrailingPathDelimiter(path));
  if (attr == -1) {
    if (!ForceDirectories(path)) throw ESampleWriter(Format(SCannotCreate, path));
    return;
  }
  if ((attr & faDirectory) == 0) throw ESampleWriter(Format(SNotAFolder, path));
  bool empty = true;
  for (const TSearchRec& entry : FindEntries(path, "*", faAnyFile)) {
    if (!IsDotEntry(entry.Name)) empty = false;
  }
  if (empty) return;

  const Text manifestFile = path + SampleManifestName;
  TTextList manifest;
  if (!FileExists(manifestFile) || IsSymbolicLink(manifestFile))
    throw ESampleWriter(Format(SNotSampleFolder, path));
  manifest.LoadFromFile(manifestFile);
  // The test for an empty list has to come first, since manifest[0] needs a line to read.
  if (manifest.Empty() || manifest[0] != kManifestHeader) throw ESampleWriter(Format(SNotSampleFolder, path));
  std::vector<Text> folders;
  // A pass of its own before any deletion, so that one bad line leaves the folder untouched. It
  // also refuses blank lines, which item.back() below relies on.
  for (int i = 1; i < manifest.Count(); ++i) {
    if (!IsSafeRelative(manifest[i])) throw ESampleWriter(Format(SBadManifest, manifestFile, manifest[i]));
  }
  for (int i = 1; i < manifest.Count(); ++i) {
    const Text& item = manifest[i];
    if (item.back() == '/') {
      folders.push_back(item);
      continue;
    }
    // A listed file that is gone is skipped, and a folder now standing under a file's name is left
    // alone.
    const int itemAttr = FileGetAttr(path + item);
    if (itemAttr != -1 && (itemAttr & faDirectory) == 0) DeleteFile(path + item);
  }
  // Deepest first; folders that still hold something of the user's stay.
  std::sort(folders.begin(), folders.end(), [](const Text& a, const Text& b) { return a.size() > b.size(); });
  // Ordering by length is enough, because a folder's path contains its parent's and is therefore
  // longer: "单位工程/装饰/" goes before "单位工程/".
  for (const Text& item : folders) {
    if (!IsSymbolicLink(ExcludeTrailingPathDelimiter(path + item)))
      RemoveDir(ExcludeTrailingPathDelimiter(path + item));
  }
  // Last, so that an interrupted clearing can be run again: without the manifest the remaining
  // files would make the folder be refused.
  DeleteFile(manifestFile);
}

// The projects whose dictionaries the upgrade changes also carry a stale cost, so that their
// totals come out abnormal and an unattended run writes their reports too.
constexpr char kStaleToo[] = "旧工程的工程造价也没有随费用行更新，升级后总价异常，无人值守运行也写出报告";

// The amounts are fixed in the code and the plans keep their default Seed; `seed` reaches only the
// platform's random generator, set before any plan runs.
std::vector<TSampleProject> WriteDemoSet(const Text& folder, std::uint64_t seed) {
  RandSeed(seed);
  TSampleSet set(folder);
  const Text unit = "单位工程/";
  const Text faulty = "打不开的工程/";
  const Text bid = "招投标工程/";

  TSampleUnitPlan equal = UnitPlan(2, "住宅楼土建工程", 1523456.78, 86420.15, 50000.00, 45678.90);
  equal.JZMJPosition = 0;
  set.Unit(unit + "01-住宅楼土建-总价相同.KPJ5", equal, "总价相同：升级前后工程造价一致，差额为0");

  TSampleUnitPlan tolerance = UnitPlan(1, "办公楼装饰工程", 2345678.91, 120345.67, 80000.00, 60123.45);
  // The fee lines and tax add up to about 2840701.35 and 2840701 is stored. The gap of 0.35 is far
  // below a ten-thousandth of the total, about 284.
  tolerance.Cost = TSampleCost::WholeYuan;
  set.Unit(unit + "装饰/02-办公楼装饰-差额在允许范围内.kpj5", tolerance,
           "差额在允许范围内：旧版本把工程造价取整到元，升级后按费用行重新汇总，差额小于万分之一；"
           "旧版本的风险费(FXF)不再属于单价构成模板");

  TSampleUnitPlan abnormal = UnitPlan(1, "商业综合体土建工程", 2865432.10, 210987.65, 120000.00, 98765.43);
  abnormal.Cost = TSampleCost::Stale;
  // The fee lines and tax come to about 3591751.85, so this stored cost is well outside the
  // tolerance.
  abnormal.StaleCost = 3000000.00;
  set.Unit(unit + "03-商业综合体-总价异常.KPJ5", abnormal,
           "异常工程：旧工程的工程造价没有随费用行更新，升级后重新汇总，差额超出允许范围");

  TSampleUnitPlan missingCost = UnitPlan(2, "地下车库土建工程", 987654.32, 54321.00, 20000.00, 30123.45);
  missingCost.Cost = TSampleCost::Missing;
  set.Unit(unit + "04-地下车库-缺少工程造价.DWR3", missingCost, "计价程序表没有费用类别为[工程造价]的记录");

  TSampleUnitPlan macro = UnitPlan(2, "学校教学楼土建工程", 1876543.21, 98765.43, 60000.00, 51234.56);
  macro.ObsoleteMacro = true;
  macro.Cost = TSampleCost::Stale;
  macro.StaleCost = 2000000.00;
  set.Unit(unit + "05-学校教学楼-宏代码丢失.KPJ5", macro,
           "计价程序表缺少宏代码：升级删去了过时的宏 DEZJF（定额直接费）；" + Text(kStaleToo));

  TSampleUnitPlan categories = UnitPlan(2, "医院门诊楼安装工程", 765432.10, 43210.98, 30000.00, 22345.67);
  categories.DiscontinuedCategory = true;
  categories.Cost = TSampleCost::Stale;
  categories.StaleCost = 800000.00;
  set.Unit(unit + "06-医院门诊楼-取费专业缺失.DWR3", categories,
           "取费专业缺失：升级删去了停用的取费专业 ZY90 和 QD90，两个取费专业字典表都列出缺少的记录；" +
               Text(kStaleToo));

  TSampleUnitPlan templet = UnitPlan(2, "体育馆土建工程", 3456789.01, 187654.32, 90000.00, 101234.56);
  templet.ObsoleteTemplate = true;
  templet.Cost = TSampleCost::Stale;
  templet.StaleCost = 3600000.00;
  set.Unit(unit + "07-体育馆-单价构成模板缺失.KPJ5", templet,
           "单价构成模板缺失：升级删去了 2008 定额的模板 DE2008-01；" + Text(kStaleToo));

  TSampleUnitPlan protectedPlan = UnitPlan(2, "住宅楼安装工程", 654321.09, 32109.87, 15000.00, 18765.43);
  set.Unit(unit + "08-住宅楼安装-受密码保护.KPJ5", protectedPlan,
           Format("受密码保护的工程：密码为 %s；输入密码后总价相同，取消则不处理", Text(DemoPassword)),
           DemoPassword);

  TSampleUnitPlan damaged = UnitPlan(2, "仓库土建工程", 432109.87, 21098.76, 10000.00, 12345.67);
  set.Unit(faulty + "09-仓库-文件已损坏.KPJ5", damaged,
           "工程文件已损坏：数据模型的压缩数据校验出错，打开失败，复制到异常工程", Text(), true);
  // The zero amounts are never used, as no model is built for this plan; it supplies only the
  // title and version of the info file.
  TSampleUnitPlan empty = UnitPlan(2, "门卫室土建工程", 0, 0, 0, 0);
  set.Unit(faulty + "10-门卫室-没有数据模型.KPJ5", empty,
           "工程文件中没有数据模型：主程序按当前版本新建空工程，报告记录旧工程的数据模型文件不存在", Text(),
           false, true);

  // Tender/bid projects. Units: one within tolerance, one unchanged, one abnormal.
  const TSampleBidPlan changed =
      BidPlan(1, "阳光花园住宅小区", TSampleBidSummary::GrossRateType, {"1#住宅楼", "2#住宅楼"},
              {{0, "1#楼土建工程", 0}, {0, "1#楼安装工程", 0}, {1, "2#楼土建工程", 0}});
  // u1 to u3 stand in the order of the bid's unit list, which is how amounts and node IDs find
  // them. u2 is deliberately version 2 with a plain sum, the one unit whose total stays unchanged.
  TSampleUnitPlan u1 = UnitPlan(1, "1#楼土建工程", 1234567.89, 76543.21, 40000.00, 35678.90);
  u1.Cost = TSampleCost::WholeYuan;
  TSampleUnitPlan u2 = UnitPlan(2, "1#楼安装工程", 456789.01, 23456.78, 12000.00, 14567.89);
  TSampleUnitPlan u3 = UnitPlan(1, "2#楼土建工程", 1345678.90, 87654.32, 45000.00, 38765.43);
  u3.Cost = TSampleCost::Stale;
  u3.StaleCost = 1500000.00;
  set.Bid(bid + "11-阳光花园-单位工程有变化.WNX2", changed, {u1, u2, u3}, "HQTBProject.RDM",
          "招投标工程总价有变化：比较总价变化的单位工程 1#楼土建工程 和 2#楼土建工程，各写一份单位工程报告");

  const TSampleBidPlan missingUnit =
      BidPlan(2, "滨江路道路改造工程", TSampleBidSummary::SummaryItemType, {"第一标段"},
              {{0, "道路工程", 0}, {0, "排水工程", 0}, {0, "照明工程", 0}});
  TSampleUnitPlan m1 = UnitPlan(2, "道路工程", 2345678.90, 123456.78, 60000.00, 54321.09);
  // Position 1 in the list, the one left out of the archive below. Its node in the tree still
  // holds its cost, 1048687.53.
  TSampleUnitPlan m2 = UnitPlan(2, "排水工程", 876543.21, 45678.90, 20000.00, 19876.54);
  TSampleUnitPlan m3 = UnitPlan(2, "照明工程", 345678.90, 12345.67, 8000.00, 7654.32);
  set.Bid(bid + "12-滨江路-缺少单位工程模型.WNY2", missingUnit, {m1, m2, m3}, "Bid.RDM",
          "单位工程数据模型缺失：排水工程的 KPJ_*.RDM "
          "不在工程文件中，主程序新建空的单位工程，报告记录升级前的单位工程不存在",
          {1});

  const TSampleBidPlan newer =
      BidPlan(4, "科技园研发楼工程", TSampleBidSummary::None, {"研发楼"}, {{0, "研发楼土建工程", 0}});
  TSampleUnitPlan n1 = UnitPlan(2, "研发楼土建工程", 2123456.78, 101234.56, 50000.00, 48765.43);
  n1.SchemaVersion = 4;
  set.Bid(faulty + "13-科技园-新版本保存.WNR7", newer, {n1}, "HQTBProject.RDM",
          "由更新版本保存的工程：数据版本 4 高于主程序支持的版本，无人值守运行不确认打开，打开失败");

  const TSampleBidPlan same = BidPlan(1, "实验小学扩建工程", TSampleBidSummary::None, {"教学楼"},
                                      {{0, "教学楼土建工程", 0}, {0, "教学楼安装工程", 0}});
  TSampleUnitPlan s1 = UnitPlan(2, "教学楼土建工程", 1987654.32, 98765.43, 50000.00, 45678.90);
  TSampleUnitPlan s2 = UnitPlan(2, "教学楼安装工程", 543210.98, 27654.32, 15000.00, 12345.67);
  set.Bid(bid + "14-实验小学-总价相同.WNS7", same, {s1, s2}, "HQTBProject.RDM",
          "招投标工程总价相同：工程总价取自项目树的根节点，升级前后一致，不比较单位工程");

  return set.WriteAll();
}

std::vector<TSampleProject> WriteBenchmarkSet(const Text& folder, std::int32_t projects, std::int32_t records,
                                              std::uint64_t seed) {
  RandSeed(seed);
  TSampleSet set(folder);
  // A generator of this function's own for the fee lines, separate from the one RandSeed sets. The
  // unsigned arithmetic wraps modulo 2^64 by definition.
  std::uint64_t state = seed * 6364136223846793005ull + 1442695040888963407ull;
  auto next = [&state](double low, double high) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The shift keeps the top 53 bits, which a double holds exactly, and the divisor is 2^53, so
    // the fraction lies in [0, 1). A fraction of one half between 1e5 and 5e6 gives 2550000.00.
    return RoundCents(low + (high - low) * static_cast<double>(state >> 11) / 9007199254740992.0);
  };
  for (std::int32_t i = 0; i < projects; ++i) {
    TSampleUnitPlan plan = UnitPlan(1, Format("批量工程%05d", i + 1), next(1e5, 5e6), next(1e4, 3e5),
                                    next(0, 1e5), next(5e3, 1e5));
    plan.Cost = TSampleCost::WholeYuan;
    plan.Records = records;
    // Gives each project its own record seed: with seed 1 the first gets 1000003 and the second
    // 1000004. Sets with neighbouring seeds share none until a set exceeds 1000003 projects.
    plan.Seed = seed * 1000003u + static_cast<std::uint64_t>(i);
    // A hundred projects go to a folder: i = 99 is 工程00100 in 001, and i = 100 is 工程00101 in 002.
    set.Unit(Format("批量工程/%03d/工程%05d.KPJ5", i / 100 + 1, i + 1), plan, "批量工程");
  }
  return set.WriteAll();
}
