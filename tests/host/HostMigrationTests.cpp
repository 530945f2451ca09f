// The migration scripts and their runner: sections that need tables and fields, broken or
// incomplete script folders, and the scripts installed beside the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "Host/KPJ5HostErrors.h"
#include "Host/KPJ5HostMigrations.h"
#include "HostTestSupport.h"
#include "Platform/FileSystem.h"
#include "Shared/TarvoFileUtils.h"
#include "support/ModelBuilder.h"
#include "support/TestSupport.h"

namespace {
// A migration folder of the test's own: the installed scripts, then the given changes.
Text MigrationFolder(TScratchFolder& scratch, const std::vector<std::pair<Text, Text>>& scripts,
                     bool installed = true) {
  // The result ends with a slash, so callers append "unit/" directly. It lies inside the caller's
  // scratch folder, which must stay alive as long as the scripts are used.
  const Text folder = scratch / "migrations/";
  ForceDirectories(folder + "unit/");
  ForceDirectories(folder + "bid/");
  if (installed) {
    for (const char* kind : {"unit/", "bid/"}) {
      for (const TSearchRec& entry : FindEntries(InstalledMigrations() + kind, "*.sql", 0)) {
        CopyFile(InstalledMigrations() + kind + entry.Name, folder + kind + entry.Name, false);
      }
    }
  }
  // Runs after the copying, so a given script replaces the installed one of the same name.
  for (const auto& [name, sql] : scripts) {
    // An empty text stands for removal: the script is deleted from the folder instead of being
    // written as an empty file.
    if (sql.empty()) {
      DeleteFile(folder + name);
    } else {
      WriteFileBytes(folder + name, sql);
    }
  }
  return folder;
}

std::vector<Text> TableFields(const ComPtr<IRDMModel>& model, const Text& table) {
  return FieldNames(TableOf(model, table));
}

}  // namespace

TEST(HostMigrations, SectionsRunOnlyWhereTheModelHasWhatTheyNeed) {
  TScratchFolder scratch;
  // Statements before the first directive run unconditionally; each directive governs those up to
  // the next one, and all its terms must hold. "T(A)" asks for a field, "P.S" for a sub-table, and
  // "!" negates. The third directive also has extra spaces and a CR before the line break, which
  // must not disturb the parsing.
  const Text folder = MigrationFolder(scratch,
                                      {{"unit/0002.sql",
                                        "ALTER TABLE \"T\" ADD COLUMN \"Always\" INTEGER;\n"
                                        "--@ requires T(A)\n"
                                        "ALTER TABLE \"T\" ADD COLUMN \"HasA\" INTEGER;\n"
                                        "--@ requires T(B)\n"
                                        "ALTER TABLE \"T\" ADD COLUMN \"HasB\" INTEGER;\n"
                                        "--@ requires !T(B)   P.S(X)\r\n"
                                        "ALTER TABLE \"T\" ADD COLUMN \"NoBButSubX\" INTEGER;\n"
                                        "--@ requires NoSuchTable\n"
                                        "DROP TABLE \"T\";\n"
                                        "--@ requires P.S !P.S(Y) !P.Q\n"
                                        "ALTER TABLE \"T\" ADD COLUMN \"Sub\" INTEGER;\n"
                                        "--@ requires P.S(Y)\n"
                                        "ALTER TABLE \"T\" ADD COLUMN \"SubY\" INTEGER;\n"}},
                                      false);
  // T has A but no B, and P has a sub-table S with X but no Y, so HasB and SubY are the columns
  // that must not appear.
  TModelBuilder builder;
  builder.Database("BusinessDB")
      .Table("T", {{"A", TRDMFieldType::Integer}})
      .Table("P", {{"Name", TRDMFieldType::String}})
      .SubTable("S", {{"X", TRDMFieldType::Float}});
  const TKPJ5Migrations migrations(folder + "unit/");
  EXPECT_EQ(migrations.NewestVersion(), 2);
  // Starting from version 1, only 0002.sql is due.
  migrations.Upgrade(builder.Model(), 1);
  // The columns stand in the order the sections ran. That T is still there at all shows that the
  // DROP under "NoSuchTable" was skipped.
  EXPECT_EQ(TableFields(builder.Model(), "T"),
            (std::vector<Text>{"A", "Always", "HasA", "NoBButSubX", "Sub"}));
  EXPECT_EQ(builder.Model()->GetProperty("SchemaVersion"), "2");
}

TEST(HostMigrations, ScriptFolderFaults) {
  TScratchFolder scratch;
  struct TCase {
    const char* Name;
    std::vector<std::pair<Text, Text>> Scripts;
    Text Expected;  // the message, with the folder as "<F>"
  };
  // Both cases build on the installed 0002.sql and 0003.sql. Adding 0005.sql leaves a gap at 4,
  // and 2.sql clashes with 0002.sql because versions are compared as numbers, not as file names. A
  // new installed script 0004.sql would close the gap, so the first case would then need a higher
  // number.
  const TCase cases[] = {
      {"a version missing", {{"unit/0005.sql", "SELECT 1;"}}, "升级脚本目录[<F>unit/]缺少版本4的升级脚本"},
      {"two scripts for one version",
       {{"unit/2.sql", "SELECT 1;"}},
       "升级脚本目录[<F>unit/]中版本2有不止一个升级脚本"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh folder for each case, or the scripts of the first would still lie there for the
    // second.
    TScratchFolder each;
    const Text folder = MigrationFolder(each, c.Scripts);
    // The constructor alone must raise the error; no model is needed to find a faulty folder.
    const Text message = ErrorOf([&] { TKPJ5Migrations migrations(folder + "unit/"); });
    EXPECT_EQ(message, StringReplaceAll(c.Expected, "<F>", folder));
  }
  // An empty folder knows only the first version; a missing one is an error.
  TScratchFolder empty;
  EXPECT_EQ(TKPJ5Migrations(MigrationFolder(empty, {}, false) + "unit/").NewestVersion(), 1);
  EXPECT_EQ(ErrorOf([&] { TKPJ5Migrations migrations(scratch / "nowhere/"); }),
            "升级脚本目录[" + scratch / "nowhere/" + "]不存在");
}

TEST(HostMigrations, FailingScriptIsAnOpeningErrorNamingIt) {
  struct TCase {
    const char* Name;
    const char* Project;
    std::vector<std::pair<Text, Text>> Scripts;
    const char* Script;    // the script the message names
    const char* Contains;  // a further part of the message
  };
  // The scripts fail in different ways: SQL that cannot run, a directive that cannot be read, and
  // SQL that runs but leaves a table without its key column, which only the check after the script
  // notices. Where Contains is empty the search succeeds at position 0, so that case tests just
  // the start of the message.
  const TCase cases[] = {
      {"broken statement",
       "01-",
       {{"unit/0003.sql", "UPDATE \"NoSuchTable\" SET \"x\" = 1;\n"}},
       "unit/0003.sql",
       "NoSuchTable"},
      {"the second of two",
       "02-",
       {{"unit/0003.sql", "DELETE FROM \"Summary\" WHERE;\n"}},
       "unit/0003.sql",
       "syntax"},
      {"a unit of a tender project",
       "11-",
       {{"unit/0002.sql", "DROP TABLE \"rdm_field\";\n"}},
       "unit/0002.sql",
       ""},
      {"a model left inconsistent",
       "01-",
       {{"unit/0003.sql", "CREATE TABLE \"Loose\" (\"Name\" TEXT);\n"}},
       "unit/0003.sql",
       "脚本执行后模型不一致：表 Loose 没有整数主键列 rdm_id"},
      {"a tender project model",
       "14-",
       {{"bid/0003.sql", "SELECT * FROM \"Missing\";\n"}},
       "bid/0003.sql",
       "Missing"},
      {"an unknown directive",
       "01-",
       {{"unit/0003.sql", "--@ unless Summary\nSELECT 1;\n"}},
       "unit/0003.sql",
       "--@ unless Summary"},
      {"a malformed requirement",
       "01-",
       {{"unit/0003.sql", "--@ requires Summary(Amount\nSELECT 1;\n"}},
       "unit/0003.sql",
       "--@ requires Summary(Amount"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScratchFolder scratch;
    const Text folder = MigrationFolder(scratch, c.Scripts);
    // The scripts must be in place before the application is set up on their folder.
    THostApplicationScope application(folder);
    // Counted before the opening and compared after it, so that a failed opening must leave
    // nothing behind in the work area.
    const int entriesBefore = WorkAreaEntries();
    const TOpenResult opened = OpenLikeDriver(DemoProject(c.Project));
    EXPECT_FALSE(opened.Service);
    // The full path is expected, so the message has to name the failing script itself and not just
    // its folder.
    EXPECT_TRUE(StartsText("升级脚本[" + folder + c.Script + "]执行失败：", opened.Error)) << opened.Error;
    EXPECT_NE(opened.Error.find(c.Contains), Text::npos) << opened.Error;
    EXPECT_EQ(WorkAreaEntries(), entriesBefore);
  }
}

// The model has one table the installed scripts do not know. They must skip their sections and
// still raise the version to 3, leaving the fields of "Other" as they were.
TEST(HostMigrations, ModelWithoutTheUsualTablesUpgradesCleanly) {
  TScratchFolder folder;
  TModelBuilder builder;
  builder.Database("BusinessDB").Table("Other", {{"Name", TRDMFieldType::String}}).Record({{"Name", "x"}});
  builder.SaveTo(folder / "bare.RDM");
  THostApplicationScope application;
  const TOpenResult opened = OpenLikeDriver(folder / "bare.RDM");
  ASSERT_TRUE(opened.Service) << opened.Error;
  EXPECT_EQ(opened.Service->GetCurrentModel()->GetProperty("SchemaVersion"), "3");
  EXPECT_EQ(TableFields(opened.Service->GetCurrentModel(), "Other"), std::vector<Text>{"Name"});
  opened.Service->Close();

  // A version that is no number, and one no script starts from.
  const std::pair<const char*, const char*> versions[] = {{"2.5", "的数据版本[2.5]无效"},
                                                          {"0", "的数据版本0太旧"}};
  for (const auto& [version, expected] : versions) {
    SCOPED_TRACE(version);
    // The builder still holds the bare model, so only the version differs from the file that
    // opened above. Each round writes over odd.RDM.
    builder.Property("SchemaVersion", version).SaveTo(folder / "odd.RDM");
    const TOpenResult odd = OpenLikeDriver(folder / "odd.RDM");
    EXPECT_FALSE(odd.Service);
    EXPECT_NE(odd.Error.find(expected), Text::npos) << odd.Error;
  }
}

TEST(HostMigrations, InstalledBesideTheHostAsInTheSources) {
  for (const char* kind : {"unit/", "bid/"}) {
    std::vector<Text> source, installed;
    // The pattern is "*", not "*.sql", so a stray file of another kind in either folder also makes
    // the lists differ.
    for (const TSearchRec& entry : FindEntries(SourceDir() + "Host/migrations/" + kind, "*", 0)) {
      source.push_back(entry.Name);
      EXPECT_EQ(ReadFileBytes(InstalledMigrations() + kind + entry.Name),
                ReadFileBytes(SourceDir() + "Host/migrations/" + kind + entry.Name));
    }
    // Listed separately because the loop above only sees the source files; a script left over in
    // the installed folder would otherwise go unnoticed.
    for (const TSearchRec& entry : FindEntries(InstalledMigrations() + kind, "*", 0))
      installed.push_back(entry.Name);
    // Sorted so that the comparison does not depend on the order in which the folders list their
    // files.
    std::sort(source.begin(), source.end());
    std::sort(installed.begin(), installed.end());
    EXPECT_EQ(installed, source);
    // Adding a migration means extending this list, and with it the version 3 that the bare model
    // is expected to reach above.
    EXPECT_EQ(installed, (std::vector<Text>{"0002.sql", "0003.sql"}));
  }
}
