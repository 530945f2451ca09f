// The engine loader against the real engine library: one engine and one loaded library per
// file however it is named, the library beside the loader or named by "RDMEngine", the
// loader's errors, libraries that are no engine, releasing, and the published entry.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "Interfaces/RDMModelEditorIntf.h"
#include "Platform/ClassRegistry.h"
#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"
#include "Shared/RDMEngineUtils.h"
#include "support/TestSupport.h"

namespace {

Text LoaderErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ERDMEngine& error) {
    return "ERDMEngine: " + error.Message();
  } catch (const Exception& error) {
    return error.Message();
  }
  return "(no error)";
}

// Whether the process has a file of that name mapped (a loaded library).
bool Mapped(const Text& path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0)
      return true;
  }
  return false;
}

// Sets or clears an environment variable for the scope.
const TRDMEngine& Wrapper(const ComPtr<IRDMEngine>& engine) {
  return *static_cast<TRDMEngine*>(engine.Get());
}

class EngineLoaderTest : public ::testing::Test {
 protected:
  EngineLoaderTest() : FLibrary(RealFileName(BinDir() + RDMEngineLibraryName)) { ReleaseRDMEngines(); }
  ~EngineLoaderTest() override { ReleaseRDMEngines(); }

  // A copy of the engine library in the scratch folder.
  Text CopyOfEngine(const Text& name) {
    const Text copy = FFolder / name;
    std::filesystem::copy_file(FLibrary, copy);
    return RealFileName(copy);
  }

  Text FLibrary;
  TScratchFolder FFolder{"engine-loader"};
};

TEST_F(EngineLoaderTest, OneFileOneEngineHoweverItIsNamed) {
  ASSERT_FALSE(FLibrary.empty());
  const ComPtr<IRDMEngine> full = GetRDMEngine(FLibrary);
  const Text relative = std::filesystem::relative(FLibrary, std::filesystem::current_path()).string();
  ASSERT_NE(relative[0], '/');
  const Text link = FFolder / "link-to-engine.so";
  std::filesystem::create_symlink(FLibrary, link);
  const Text dotted = ExtractFilePath(FLibrary) + "./../" +
                      ExtractFileName(ExcludeTrailingPathDelimiter(ExtractFilePath(FLibrary))) + "/" +
                      RDMEngineLibraryName;
  for (const Text& name : {relative, link, dotted, FLibrary}) {
    const ComPtr<IRDMEngine> engine = GetRDMEngine(name);
    EXPECT_EQ(engine.Get(), full.Get()) << name;
    EXPECT_EQ(TRDMEngine::ResolveEnginePath(name), FLibrary) << name;
  }
  // No name at all: the library beside the loader (this test program sits beside it).
  EXPECT_EQ(TRDMEngine::ResolveEnginePath(Text()), FLibrary);
  EXPECT_EQ(GetRDMEngine().Get(), full.Get());
  const auto registered = RegisteredEngines();
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].first, FLibrary);
  EXPECT_EQ(Wrapper(full).LibraryPath(), FLibrary);
  EXPECT_EQ(TRDMEngine::FindRegisteredEngine(FLibrary).Get(), full.Get());
  // Letter case tells files apart: a path in other case names no file here.
  const Text upper = ExtractFilePath(FLibrary) + "LIBRDMENGINE.SO";
  TScopedEnvironment unset(RDMEngineVariable, nullptr);
  EXPECT_EQ(LoaderErrorOf([&] { GetRDMEngine(upper); }),
            "ERDMEngine: 平台引擎文件 " + upper + " 不存在（环境变量 RDMEngine 未设置）");
  EXPECT_FALSE(TRDMEngine::FindRegisteredEngine(upper));
  EXPECT_EQ(full->GetEngineName(), "Tarvo RDM engine");
}

TEST_F(EngineLoaderTest, TwoFilesTwoLibrariesEachWithItsOwnEntry) {
  const Text copy = CopyOfEngine("libRDMEngine-copy.so");
  const ComPtr<IRDMEngine> first = GetRDMEngine(FLibrary);
  const ComPtr<IRDMEngine> second = GetRDMEngine(copy);
  EXPECT_NE(first.Get(), second.Get());
  EXPECT_NE(Wrapper(first).LibraryHandle().Base, Wrapper(second).LibraryHandle().Base);
  EXPECT_EQ(RegisteredEngines().size(), 2u);
  // Each library's entry under its own load address and this process's id.
  for (const auto& engine : {first, second}) {
    const Text name = Text(RDMEngineClassPrefix) + "." + RDMEngineEntryName + "." +
                      IntToHex(Wrapper(engine).LibraryHandle().Base, 16) + IntToHex(GetCurrentProcessId(), 8);
    EXPECT_EQ(name.size(), Text("tarvo.rdm.engine.tarvodatacore.").size() + 24);
    EXPECT_TRUE(FindSharedClass(name));
    EXPECT_EQ(TRDMEngine::GetSharedEntry(Wrapper(engine).LibraryHandle(), RDMEngineEntryName),
              FindSharedClass(name));
    EXPECT_FALSE(TRDMEngine::GetSharedEntry(Wrapper(engine).LibraryHandle(), "other"));
  }
  // Models of both work side by side.
  const ComPtr<IRDMModel> a = first->CreateModel(false, first->GetModelDefinition());
  const ComPtr<IRDMModel> b = second->CreateModel(false, second->GetModelDefinition());
  EXPECT_EQ(a->DatabaseCount() + b->DatabaseCount(), 0);
}

TEST_F(EngineLoaderTest, ReleasingUnloadsOnlyWhenTheLastReferenceGoes) {
  const Text copy = CopyOfEngine("libRDMEngine-released.so");
  ComPtr<IRDMEngine> engine = GetRDMEngine(copy);
  const Text entryName =
      RDMEngineClassName(RDMEngineEntryName, Wrapper(engine).LibraryHandle().Base, GetCurrentProcessId());
  EXPECT_TRUE(Mapped(copy));
  TRDMEngine::ReleaseEngine(copy);
  EXPECT_FALSE(TRDMEngine::FindRegisteredEngine(copy));
  EXPECT_EQ(LoaderErrorOf([&] { TRDMEngine::ReleaseEngine(copy); }),
            "ERDMEngine: 平台引擎文件 " + copy + " 未注册");
  // The caller's reference still works: the library stays while it is held.
  EXPECT_TRUE(Mapped(copy));
  ComPtr<IRDMModel> model = engine->CreateModel(false, nullptr);
  engine->CreateModelEditor(model)->AddDatabase("BusinessDB");
  EXPECT_EQ(model->GetDatabase(0)->GetDatabaseName(), "BusinessDB");
  model.Reset();
  engine.Reset();
  EXPECT_FALSE(Mapped(copy));
  EXPECT_FALSE(FindSharedClass(entryName));
  // And loads again on the next request.
  EXPECT_TRUE(GetRDMEngine(copy));
  EXPECT_TRUE(Mapped(copy));
}

TEST_F(EngineLoaderTest, ReleasingEverythingTwiceAndTheUnloadOrder) {
  const Text copy = CopyOfEngine("libRDMEngine-all.so");
  GetRDMEngine();
  GetRDMEngine(copy);
  ASSERT_TRUE(EngineRegistryExists());
  TRDMEngine::ReleaseAllEngines();
  EXPECT_FALSE(EngineRegistryExists());
  EXPECT_FALSE(Mapped(copy));
  EXPECT_TRUE(Mapped(FLibrary));    // the default engine keeps its library
  TRDMEngine::ReleaseAllEngines();  // no registry: nothing to do
  EXPECT_FALSE(EngineRegistryExists());
  ReleaseRDMEngines();
  EXPECT_FALSE(Mapped(FLibrary));
  // A library file deleted while loaded does not keep the rest from being released.
  GetRDMEngine(copy);
  GetRDMEngine(FLibrary);
  std::filesystem::remove(copy);
  ReleaseRDMEngines();
  EXPECT_FALSE(EngineRegistryExists());
  EXPECT_FALSE(Mapped(copy));
  EXPECT_FALSE(Mapped(FLibrary));
}

TEST_F(EngineLoaderTest, TheVariableNamesTheLibraryWhenNoneIsFound) {
  const Text copy = CopyOfEngine("libRDMEngine-variable.so");
  {
    TScopedEnvironment variable(RDMEngineVariable, &copy);
    // A name that leads to no file falls back on the variable, as no name at all would.
    EXPECT_EQ(TRDMEngine::ResolveEnginePath(FFolder / "missing.so"), copy);
    const ComPtr<IRDMEngine> engine = GetRDMEngine(FFolder / "missing.so");
    EXPECT_EQ(Wrapper(engine).LibraryPath(), copy);
    const Text relative = std::filesystem::relative(copy, std::filesystem::current_path()).string();
    TScopedEnvironment relativeVariable(RDMEngineVariable, &relative);
    EXPECT_EQ(TRDMEngine::ResolveEnginePath(FFolder / "missing.so"), copy);
  }
  {
    const Text missing = FFolder / "gone.so";
    TScopedEnvironment variable(RDMEngineVariable, &missing);
    EXPECT_EQ(LoaderErrorOf([&] { GetRDMEngine(FFolder / "nothing.so"); }),
              "ERDMEngine: 平台引擎文件 " + missing + " 不存在");
  }
  // Unset or empty, the variable names nothing: the message names the file looked for.
  const Text empty;
  for (const Text* value : {static_cast<const Text*>(nullptr), &empty}) {
    TScopedEnvironment variable(RDMEngineVariable, value);
    const Text expected =
        "ERDMEngine: 平台引擎文件 " + (FFolder / "nothing.so") + " 不存在（环境变量 RDMEngine 未设置）";
    EXPECT_EQ(LoaderErrorOf([&] { GetRDMEngine(FFolder / "nothing.so"); }), expected);
    EXPECT_EQ(LoaderErrorOf([&] { TRDMEngine::ReleaseEngine(FFolder / "nothing.so"); }), expected);
  }
}

TEST_F(EngineLoaderTest, ALoaderElsewhereFindsTheLibraryBesideItElseThroughTheVariable) {
  // The probe program copied into a folder of its own is a loader away from the engine.
  const Text probe = FFolder / "engine_probe";
  std::filesystem::copy_file(BinDir() + "engine_probe", probe);
  std::filesystem::permissions(probe, std::filesystem::perms::owner_all);
  const Text run = "LD_LIBRARY_PATH=" + ShellQuote(BinDir()) + " ";
  Text output;
  EXPECT_EQ(RunCommand("env -u RDMEngine " + run + ShellQuote(probe) + " resolve", &output), 1);
  EXPECT_EQ(output, "error: 平台引擎文件 " + ExtractFilePath(RealFileName(probe)) + RDMEngineLibraryName +
                        " 不存在（环境变量 RDMEngine 未设置）\n");
  output.clear();
  EXPECT_EQ(
      RunCommand(run + "RDMEngine=" + ShellQuote(FLibrary) + " " + ShellQuote(probe) + " acquire", &output),
      0);
  EXPECT_EQ(output, "Tarvo RDM engine\n" + FLibrary + "\n");
  const Text beside = CopyOfEngine(RDMEngineLibraryName);
  output.clear();
  EXPECT_EQ(
      RunCommand(run + "RDMEngine=" + ShellQuote(FLibrary) + " " + ShellQuote(probe) + " resolve", &output),
      0);
  EXPECT_EQ(output, beside + "\n");
}

TEST_F(EngineLoaderTest, AProgramFindsTheLibraryBesideItsRealFileHoweverItWasCalled) {
  // The probe with an engine beside it, called through links in a folder without one, and by
  // a name (argv[0]) that is no file of it: only its real file tells where it is.
  const Text probe = FFolder / "engine_probe";
  std::filesystem::copy_file(BinDir() + "engine_probe", probe);
  std::filesystem::permissions(probe, std::filesystem::perms::owner_all);
  const Text beside = CopyOfEngine(RDMEngineLibraryName);
  ForceDirectories(FFolder / "links/");
  std::filesystem::create_symlink(probe, FFolder / "links/absolute");
  std::filesystem::create_symlink("../engine_probe", FFolder / "links/relative");
  const Text run = "env -u RDMEngine LD_LIBRARY_PATH=" + ShellQuote(BinDir()) + " ";
  const struct {
    const char* What;
    Text Command;
  } calls[] = {
      {"an absolute link", run + ShellQuote(FFolder / "links/absolute") + " resolve"},
      {"a relative link", "cd " + ShellQuote(FFolder.Path()) + " && " + run + "links/relative resolve"},
      {"a link on PATH", "PATH=" + ShellQuote(FFolder / "links") + ":\"$PATH\" " + run + "absolute resolve"},
      {"a name of no file",
       run + "bash -c 'exec -a /nowhere/engine_probe \"$0\" resolve' " + ShellQuote(probe)},
  };
  for (const auto& call : calls) {
    Text output;
    EXPECT_EQ(RunCommand(call.Command, &output), 0) << call.What << ": " << output;
    EXPECT_EQ(output, beside + "\n") << call.What;
  }
}

TEST_F(EngineLoaderTest, LibrariesThatAreNoEngineFailAndStayUnloaded) {
  struct TCase {
    Text File;
    const char* Message;
  };
  const Text notALibrary = FFolder / "text.so";
  WriteFileBytes(notALibrary, "not a library");
  const TCase cases[] = {
      // The system's reason follows (EngineLoaderTest.TheSystemsReasonFollowsTheLoadersMessage).
      {RealFileName(notALibrary), "ERDMEngine: 初始化的平台引擎文件 %s 失败：%s: file too short"},
      {RealFileName(BinDir() + "libEngineTestNoEntry.so"), "ERDMEngine: 平台引擎文件 %s 未提供引擎入口"},
      {RealFileName(BinDir() + "libEngineTestNullEntry.so"), "ERDMEngine: 初始化的平台引擎文件 %s 失败"},
      {RealFileName(BinDir() + "libEngineTestThrowingEntry.so"), "ERDMEngine: 初始化的平台引擎文件 %s 失败"},
  };
  for (const TCase& c : cases) {
    ASSERT_FALSE(c.File.empty());
    EXPECT_EQ(LoaderErrorOf([&] { GetRDMEngine(c.File); }), StringReplaceAll(c.Message, "%s", c.File));
    EXPECT_EQ(RaisedBy([&] { GetRDMEngine(c.File); }).Kind, TErrorKind::Environment) << c.File;
    EXPECT_FALSE(TRDMEngine::FindRegisteredEngine(c.File)) << c.File;
    EXPECT_FALSE(Mapped(c.File)) << c.File;
  }
  EXPECT_FALSE(EngineRegistryExists());
  // A library that cannot be loaded at all, as the platform reports it.
  {
    TFailNthOperation fault(1, {TFaultOp::LoadLibrary});
    EXPECT_EQ(LoaderErrorOf([&] { GetRDMEngine(FLibrary); }), "ERDMEngine: 初始化的平台引擎文件 " + FLibrary +
                                                                  " 失败：无法加载库“" + FLibrary +
                                                                  "”。输入/输出错误");
    EXPECT_TRUE(fault.Fired());
  }
  EXPECT_FALSE(EngineRegistryExists());
  EXPECT_TRUE(GetRDMEngine(FLibrary));
}

// A library the system does not load fails with the loader's message, then the system's own
// reason (what the system's loader says, which names the file), as an error of the environment.
TEST_F(EngineLoaderTest, TheSystemsReasonFollowsTheLoadersMessage) {
  struct TCase {
    const char* Name;
    Text Bytes;
    const char* Reason;
  };
  const TCase cases[] = {
      {"no ELF file", Text(4096, 'x'), "invalid ELF header"},
      {"an ELF header cut short",
       Text("\x7f"
            "ELF\x02\x01\x01",
            7),
       "file too short"},
      {"an ELF header of no file version",
       Text("\x7f"
            "ELF\x02\x01\x01") +
           Text(57, '\0'),
       "ELF file version does not match current one"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const Text file = FFolder / (Text(c.Name) + ".so");
    WriteFileBytes(file, c.Bytes);
    const Text real = RealFileName(file);
    const TRaisedError raised = RaisedBy([&] { GetRDMEngine(real); });
    EXPECT_EQ(raised.Kind, TErrorKind::Environment);
    const Text start = "初始化的平台引擎文件 " + real + " 失败：";
    EXPECT_EQ(raised.Message.substr(0, start.size()), start) << raised.Message;
    EXPECT_EQ(raised.Message.substr(start.size()), real + ": " + c.Reason);
    EXPECT_FALSE(Mapped(real));
  }
  EXPECT_FALSE(EngineRegistryExists());
}

}  // namespace
