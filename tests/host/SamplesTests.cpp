// The sample writer kpj5samples: the demo set read by other programs (tarvozip, unzip,
// Python's zipfile, sqlite3), the folders it accepts, and the benchmark sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "Common/KPJ5EncryptUtils.h"
#include "HostTestSupport.h"
#include "Platform/FileSystem.h"
#include "Platform/TextList.h"
#include "Shared/TarvoFileUtils.h"
#include "support/TestSupport.h"

namespace {
// The arguments go to the shell as they stand: only the program's path is quoted here, so callers
// pass folders through ShellQuote themselves. The tests read the result as the exit status, 0 for
// success and 64 for a wrong command line.
int RunSamples(const Text& arguments, Text* output = nullptr) {
  return RunCommand(ShellQuote(BinDir() + "kpj5samples") + " " + arguments, output);
}

// Sorted, so that two listings can be compared and files[1] means the same entry on every run.
// Callers cut the folder off with substr(folder.size()), so it has to be given with its closing
// slash.
std::vector<Text> FilesUnder(const Text& folder) {
  TTextList files;
  FindFiles("*", folder, &files);
  std::vector<Text> list(files.begin(), files.end());
  std::sort(list.begin(), list.end());
  return list;
}

// Read as unsigned char, because a byte from 0x80 up would be negative as a plain char. Two digits
// a byte, with a leading zero where needed, is the form bytes.fromhex takes.
Text HexOf(const Text& bytes) {
  Text hex;
  for (unsigned char c : bytes) hex += IntToHex(c, 2);
  return hex;
}
}  // namespace

TEST(Samples, DemoSetCoversEveryBatchExtensionAndTellsThePassword) {
  TScratchFolder scratch;
  const Text folder = scratch / "demo/";
  Text output;
  ASSERT_EQ(RunSamples(ShellQuote(folder), &output), 0) << output;
  EXPECT_NE(output.find("demo1234"), Text::npos) << output;
  std::vector<Text> extensions;
  int archives = 0;
  for (const Text& file : FilesUnder(folder)) {
    // The manifest lists the samples and is no archive, so it counts neither toward the 14 nor
    // among the names the output must tell.
    if (ExtractFileName(file) == "kpj5samples.manifest") continue;
    ++archives;
    EXPECT_NE(output.find(file.substr(folder.size())), Text::npos) << file;
    extensions.push_back(ExtractFileExt(file));
  }
  EXPECT_EQ(archives, 14);
  // std::find compares exactly, so .KPJ5 and .kpj5 must both occur in the set.
  for (const char* ext : {".KPJ5", ".kpj5", ".DWR3", ".WNX2", ".WNY2", ".WNS7", ".WNR7"}) {
    EXPECT_NE(std::find(extensions.begin(), extensions.end(), ext), extensions.end()) << ext;
  }
  // The same seed writes the same bytes.
  const Text again = scratch / "again/";
  // The first run named no seed, so equal bytes here also hold the default seed at 1.
  ASSERT_EQ(RunSamples(ShellQuote(again) + " --seed 1", &output), 0);
  for (const Text& file : FilesUnder(folder)) {
    EXPECT_EQ(ReadFileBytes(file), ReadFileBytes(again + file.substr(folder.size()))) << file;
  }
}

TEST(Samples, OtherProgramsReadTheArchivesAndModels) {
  const Text& folder = DemoFolder();
  // Where tarvozip is not among the built programs its checks are left out, and unzip alone judges
  // the archives.
  const bool tarvozip = FileExists(BinDir() + "tarvozip");
  for (const Text& file : FilesUnder(folder)) {
    if (ExtractFileName(file) == "kpj5samples.manifest") continue;
    SCOPED_TRACE(file);
    // The number at the head of a file name tells the kind of sample: 09- is the damaged one, 08-
    // the one with a password.
    const bool damaged = StartsText("09-", ExtractFileName(file));
    const bool encrypted = StartsText("08-", ExtractFileName(file));
    Text output;
    if (tarvozip) {
      // Listing must succeed for the damaged archive too; its damage may show only when the
      // contents are tested.
      EXPECT_EQ(RunCommand(ShellQuote(BinDir() + "tarvozip") + " list " + ShellQuote(file), &output), 0)
          << output;
      const Text password = encrypted ? " --project-password demo1234 " : " ";
      // Two truth values are compared: exit status 0 must go together with an undamaged file. For
      // 09- the run has to fail, so that false equals false.
      EXPECT_EQ(
          RunCommand(ShellQuote(BinDir() + "tarvozip") + " test" + password + ShellQuote(file), &output) == 0,
          !damaged)
          << output;
    }
    // unzip gets no password here, so the protected archive is left to the Python check below.
    if (!encrypted) {
      EXPECT_EQ(RunCommand("unzip -tq " + ShellQuote(file), &output) == 0, !damaged) << output;
    }
  }
  // The protected project opens in Python's zipfile with the passphrase of the password.
  const Text protectedFile = DemoProject("08-");
  // Bit 0 of an entry's flags marks it as encrypted. testzip reads every entry and gives None when
  // no checksum is wrong, so None proves that the passphrase fits.
  const Text script =
      "import zipfile,sys\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "z.setpassword(bytes.fromhex(sys.argv[2]))\n"
      "assert all(i.flag_bits & 1 for i in z.infolist())\n"
      "print(z.testzip(), sorted(z.namelist()))\n";
  Text output;
  // The archive opens with what EncryptPassword makes of demo1234, not with demo1234 itself. It
  // travels as hex, so that whatever bytes it holds survive the command line.
  ASSERT_EQ(RunCommand("python3 -c " + ShellQuote(script) + " " + ShellQuote(protectedFile) + " " +
                           HexOf(Text(TKPJ5EncryptUtils::EncryptPassword(TSecretText("demo1234")).View())),
                       &output),
            0)
      << output;
  EXPECT_EQ(output, "None ['ProjectInfo.ini', 'UnitProject.RDM']\n");

  // sqlite3 reads a model unzip extracted: BusinessDB first, the pricing program's cost line.
  TScratchFolder extracted;
  output.clear();
  ASSERT_EQ(RunCommand("unzip -q " + ShellQuote(DemoProject("03-")) + " -d " + ShellQuote(extracted.Path()),
                       &output),
            0);
  output.clear();
  // The SQL stands in the shell's double quotes, which leaves its own single quotes alone. Each of
  // the three statements gives one line, with | between columns.
  ASSERT_EQ(
      RunCommand("sqlite3 " + ShellQuote(extracted / "UnitProject.RDM") +
                     " \"SELECT name FROM rdm_database ORDER BY position LIMIT 1;"
                     " SELECT Description, Amount FROM Summary WHERE GrossRateTypeID = 1;"
                     " SELECT count(*) FROM rdm_macro WHERE table_name = 'TradeSummary.SummaryDetail' AND"
                     " code = 'JZMJ' AND position > 1;\"",
                 &output),
      0)
      << output;
  EXPECT_EQ(output, "BusinessDB\n工程造价|3000000.0\n1\n");
}

TEST(Samples, WritesOnlyIntoItsOwnFolders) {
  TScratchFolder scratch;
  Text output;
  // Someone else's folder: refused, nothing written.
  const Text foreign = scratch / "foreign/";
  WriteFileBytes(foreign + "notes.txt", "mine");
  // The folder holds a file and no manifest, so nothing marks it as the writer's own.
  EXPECT_NE(RunSamples(ShellQuote(foreign), &output), 0);
  EXPECT_NE(output.find("不是空的"), Text::npos) << output;
  EXPECT_EQ(FilesUnder(foreign), std::vector<Text>{foreign + "notes.txt"});

  // A file given as the folder.
  EXPECT_NE(RunSamples(ShellQuote(foreign + "notes.txt"), &output), 0);
  EXPECT_EQ(ReadFileBytes(foreign + "notes.txt"), "mine");

  // Its own folder is written again; what the user added in it stays.
  const Text own = scratch / "own/";
  ASSERT_EQ(RunSamples(ShellQuote(own)), 0);
  // Taken before the user's file is added: the samples and the manifest alone.
  const std::vector<Text> first = FilesUnder(own);
  WriteFileBytes(own + "单位工程/我的说明.txt", "kept");
  // Another seed may change the contents, but the set of file names must stay the same.
  ASSERT_EQ(RunSamples(ShellQuote(own) + " --seed 5", &output), 0) << output;
  std::vector<Text> second = FilesUnder(own);
  EXPECT_EQ(ReadFileBytes(own + "单位工程/我的说明.txt"), "kept");
  // With the user's file taken out, the rest must equal the first listing: no sample missing and
  // none left over.
  second.erase(std::find(second.begin(), second.end(), own + "单位工程/我的说明.txt"));
  EXPECT_EQ(second, first);

  // A manifest that reaches outside the folder is refused before anything is deleted.
  const Text crafted = scratch / "crafted/";
  WriteFileBytes(scratch / "victim.txt", "outside");
  // The entry is relative to the folder, so from crafted/ it points at scratch/victim.txt.
  WriteFileBytes(crafted + "kpj5samples.manifest",
                 "# kpj5samples: files written by the sample writer\r\n../victim.txt\r\n");
  EXPECT_NE(RunSamples(ShellQuote(crafted), &output), 0);
  EXPECT_EQ(ReadFileBytes(scratch / "victim.txt"), "outside");

  // A file of the user's where a sample would go: refused.
  const Text blocked = scratch / "blocked/";
  // A first run gives the folder a genuine manifest; the samples are then deleted and the manifest
  // kept.
  ASSERT_EQ(RunSamples(ShellQuote(blocked)), 0);
  for (const Text& file : FilesUnder(blocked)) {
    if (ExtractFileName(file) != "kpj5samples.manifest") DeleteFile(file);
  }
  WriteFileBytes(blocked + "单位工程/01-住宅楼土建-总价相同.KPJ5", "the user's own project");
  TTextList manifest;
  manifest.LoadFromFile(blocked + "kpj5samples.manifest");
  // With its line gone from the manifest, the file at that path no longer passes for one of the
  // writer's own. The line must match the relative path exactly to be found.
  manifest.Delete(manifest.IndexOf("单位工程/01-住宅楼土建-总价相同.KPJ5"));
  manifest.SaveToFile(blocked + "kpj5samples.manifest");
  EXPECT_NE(RunSamples(ShellQuote(blocked), &output), 0);
  EXPECT_EQ(ReadFileBytes(blocked + "单位工程/01-住宅楼土建-总价相同.KPJ5"), "the user's own project");
}

TEST(Samples, CommandLineSaysWhatIsWrong) {
  // Standard output and standard error apart.
  const auto run = [](const Text& arguments, Text& out, Text& err) {
    const Text program = ShellQuote(BinDir() + "kpj5samples") + " " + arguments;
    out.clear();
    err.clear();
    // The program runs twice, once for each stream, and the status returned is that of the second
    // run.
    RunCommand("(" + program + " 2>/dev/null)", &out);
    // The order matters: 2>&1 first sends errors to where the output goes now, then the output
    // alone is dropped. The other way round both would be lost.
    return RunCommand("(" + program + " 2>&1 >/dev/null)", &err);
  };
  Text out, err;
  for (const char* help : {"--help", "-h"}) {
    ASSERT_EQ(run(help, out, err), 0);
    EXPECT_EQ(err, "");
    EXPECT_TRUE(StartsText("用法：kpj5samples FOLDER", out)) << out;
    // Every option of the synopsis is explained under the same name and value.
    for (const char* option : {"--projects N", "--records R", "--seed S"}) {
      // The second search starts one byte past the first hit and wants two spaces before the
      // option, so the synopsis alone cannot satisfy both.
      const size_t first = out.find(option);
      ASSERT_NE(first, Text::npos) << option << "\n" << out;
      EXPECT_NE(out.find(Text("  ") + option, first + 1), Text::npos) << option << "\n" << out;
    }
  }
  for (const char* version : {"--version", "-V"}) {
    EXPECT_EQ(run(version, out, err), 0);
    EXPECT_EQ(err, "");
    // "kpj5samples " is 12 bytes long, so out[12] is the first character of the version; the size
    // check comes first and keeps that index in range.
    EXPECT_TRUE(StartsText("kpj5samples ", out) && out.size() > 13 &&
                std::isdigit(static_cast<unsigned char>(out[12])))
        << out;
  }

  struct TCase {
    // A leading "x " stands for a folder in the scratch folder and is replaced by its quoted path
    // before the run.
    const char* Arguments;
    const char* Error;  // what is wrong, the whole line before the pointer to --help
  };
  // Bounds are tried just outside the range, as 100001 against 100000, and the seed with a number
  // above 2^64-1. In --seed=1=2 the first equals sign splits, so the value is 1=2.
  const TCase cases[] = {
      {"", "缺少参数 FOLDER"},
      {"--projects", "选项 “--projects” 需要一个值"},
      {"x --projects=", "选项 “--projects” 需要一个值"},
      {"a b", "只能给出一个文件夹，“b” 是多余的"},
      {"x --projects -1", "“--projects” 的值 “-1” 无效：应为 0 到 100000 的整数"},
      {"x --projects=-1", "“--projects” 的值 “-1” 无效：应为 0 到 100000 的整数"},
      {"x --projects 100001", "“--projects” 的值 “100001” 无效：应为 0 到 100000 的整数"},
      {"x --projects 3 --records 1e3", "“--records” 的值 “1e3” 无效：应为 0 到 1000000 的整数"},
      {"x --seed 99999999999999999999",
       "“--seed” 的值 “99999999999999999999” 无效：应为 0 到 18446744073709551615 的整数"},
      {"x --frob", "未知的选项 “--frob”"},
      {"x -p 3", "未知的选项 “-p”"},
      {"x --seed=1=2", "“--seed” 的值 “1=2” 无效：应为 0 到 18446744073709551615 的整数"},
      {"x --records 5", "--records 只用于批量工程集：请同时给出 --projects"},
  };
  TScratchFolder scratch;
  for (const TCase& c : cases) {
    const Text arguments = StringReplaceAll(c.Arguments, "x ", ShellQuote(scratch / "x") + " ");
    // 64 is EX_USAGE of sysexits.h, the customary status for a wrong command line.
    EXPECT_EQ(run(arguments, out, err), 64) << c.Arguments;
    EXPECT_EQ(out, "") << c.Arguments;
    // Compared as a whole, so exactly one line may appear on standard error.
    EXPECT_EQ(err, "kpj5samples: " + Text(c.Error) + "；用 “kpj5samples --help” 查看用法\n") << c.Arguments;
  }
  // The GNU forms write what the spaced forms write.
  ASSERT_EQ(RunSamples(ShellQuote(scratch / "joined") + " --projects=2 --records=3 --seed=5"), 0);
  // Here the options come first, and -- ends them before the folder.
  ASSERT_EQ(RunSamples("--projects 2 --records 3 --seed 5 -- " + ShellQuote(scratch / "spaced")), 0);
  const std::vector<Text> joined = FilesUnder(scratch / "joined/");
  ASSERT_EQ(joined.size(), 3u);  // two projects and the manifest
  for (const Text& file : joined) {
    EXPECT_EQ(ReadFileBytes(file),
              ReadFileBytes(scratch / "spaced/" + file.substr((scratch / "joined/").size())));
  }
  // The refused command lines created no folder: the arguments are checked before anything is
  // written.
  EXPECT_FALSE(DirectoryExists(scratch / "x"));
}

TEST(Samples, BenchmarkSetsAreUniformAndDeterministic) {
  TScratchFolder scratch;
  Text output;
  ASSERT_EQ(RunSamples(ShellQuote(scratch / "a") + " --projects 3 --records 20 --seed 7", &output), 0)
      << output;
  ASSERT_EQ(RunSamples(ShellQuote(scratch / "b") + " --projects 3 --records 20 --seed 7"), 0);
  ASSERT_EQ(RunSamples(ShellQuote(scratch / "c") + " --projects 3 --records 20 --seed 8"), 0);
  const std::vector<Text> files = FilesUnder(scratch / "a/");
  ASSERT_EQ(files.size(), 4u);  // three projects and the manifest
  for (const Text& file : files) {
    const Text relative = file.substr((scratch / "a/").size());
    EXPECT_EQ(ReadFileBytes(file), ReadFileBytes(scratch / "b/" + relative)) << relative;
    // Only the projects must change with the seed; the manifest is not held to that.
    if (ExtractFileExt(file) == ".KPJ5") {
      EXPECT_NE(ReadFileBytes(file), ReadFileBytes(scratch / "c/" + relative));
    }
  }
  // Each project holds the generated records and upgrades like any other.
  const Text project = files[1];
  // Makes sure that the sorted list has a project at index 1 and not the manifest.
  ASSERT_EQ(ExtractFileExt(project), ".KPJ5");
  const ComPtr<IRDMModel> stored = StoredModel(project, "UnitProject.RDM");
  // 25 is the 20 records asked for and five more.
  EXPECT_EQ(TableOf(stored, "BQItem")->RecordCount(), 25);
  EXPECT_EQ(TableOf(stored, "Resource")->RecordCount(), 25);
  EXPECT_EQ(TableOf(stored, "TradeSummary")->RecordCount(), 25);
  // As the sqlite3 shell sees the model: three details per fee category, two details and two
  // items (and the risk fee, in version 1) per template, the bill items adding up to line A.
  TScratchFolder extracted;
  ASSERT_EQ(RunCommand("unzip -q " + ShellQuote(project) + " -d " + ShellQuote(extracted.Path()), &output), 0)
      << output;
  output.clear();
  // ShellQuote wraps the SQL because it holds double quotes around names as well as single quotes
  // around values.
  ASSERT_EQ(
      RunCommand(
          "sqlite3 " + ShellQuote(extracted / "UnitProject.RDM") + " " +
              ShellQuote(
                  "SELECT count(*) FROM \"TradeSummary.SummaryDetail\";"
                  " SELECT count(DISTINCT \"rdm_owner\") FROM \"BQTradeSummary.SummaryDetail\";"
                  " SELECT count(*) FROM \"GrossRateTempletDict\";"
                  " SELECT count(*) FROM \"GrossRateTempletDict.TempletDetail\" WHERE \"Code\" = 'FXF';"
                  " SELECT count(*) FROM \"GrossRateTempletItem\" AS i JOIN \"GrossRateTempletDict\" AS t"
                  "   ON t.\"rdm_id\" = i.\"GrossRateTempletID\";"
                  " SELECT count(DISTINCT \"Code\") FROM \"Resource\";"
                  " SELECT round(sum(\"Amount\"), 2) = (SELECT \"Amount\" FROM \"Summary\""
                  "   WHERE \"GrossRateTypeID\" = 2) AND min(\"Amount\") >= 0 FROM \"BQItem\";"),
          &output),
      0)
      << output;
  // 75 is 3 details for each of 25 fee categories, 69 is 3 items for each of 23 templates, and 25
  // different codes mean that no resource code repeats. The last 1 is SQL's true; the sum is
  // rounded to 2 places because adding floating amounts leaves tiny remainders.
  EXPECT_EQ(output, "75\n23\n23\n23\n69\n25\n1\n");
  // Declared before the opened project, so it is destroyed after it.
  THostApplicationScope application;
  const TOpenResult opened = OpenLikeDriver(project);
  ASSERT_TRUE(opened.Service) << opened.Error;
  // The model is upgraded on opening, so the version is read from the service and not from the
  // stored file.
  EXPECT_EQ(opened.Service->GetCurrentModel()->GetProperty("SchemaVersion"), "3");
  opened.Service->Close();
}
