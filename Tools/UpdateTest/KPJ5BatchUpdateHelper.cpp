// The batch upgrade driver.
#include "Tools/UpdateTest/KPJ5BatchUpdateHelper.h"

#include <cstdio>
#include <memory>

#include "Common/KPJ5PasswordFrm.h"
#include "Common/KPJ5SysUtils.h"
#include "Platform/FileSystem.h"
#include "Platform/Streams.h"
#include "Shared/TarvoFileUtils.h"
#include "Shared/TarvoTextUtils.h"
#include "Tools/UpdateTest/KPJ5ReportTree.h"
#include "Tools/UpdateTest/KPJ5UpdateTest.h"
#include "Tools/UpdateTest/KPJ5UpdateTestReport.h"

// Runs the upgrade test over project files: the constructor clears and remakes the run's report
// folder, ProcessAll filters the listing down to project files, and ProcessFile takes each one
// through the host and then through a comparer. While an opener works, it calls back into this
// object; the password entered there is kept in FPassword and handed to the comparer afterwards. A
// failure to open becomes an error report and a copy of the project, and the batch goes on. An
// error from a comparer closes the service and then ends the run.
const std::array<Text, 6> TKPJ5BatchUpdateHelper::BatchProjectExts = {".KPJ5", ".DWR3", ".WNX2",
                                                                      ".WNY2", ".WNS7", ".WNR7"};
// Only membership is tested against these rows, so a repeated extension changes nothing.
const std::array<Text, 4> TKPJ5BatchUpdateHelper::UnitProjectExts = {"", ".KPJ5", ".DWR3", ".DWR3"};
const std::array<Text, 6> TKPJ5BatchUpdateHelper::BidProjectExts = {"",      ".WNX2", ".WNY2",
                                                                    ".WNX2", ".WNR7", ".WNS7"};

namespace {

template <size_t N>
bool InList(const Text& text, const std::array<Text, N>& rows) {
  return IndexOfText(text, rows) >= 0;
}

// Turns an interface the host did not give into an error naming `what`. Raised while opening, it
// ends up in that project's error report instead of a null call further on.
template <class T>
ComPtr<T> Require(ComPtr<T> object, const char* what) {
  if (!object) throw Exception(Format("主程序没有提供%s", what));
  return object;
}
}  // namespace

// ---- class operations -----------------------------------------------------------------------

bool TKPJ5BatchUpdateHelper::RunBatch(const Text& projectFolder, const Text& reportFolder, bool unattended,
                                      TProgressEvent onProgress, TProgressEvent onProgressMax) {
  // Tested before the helper exists, because its constructor already deletes and creates folders.
  if (!DirectoryExists(projectFolder) || !DirectoryExists(reportFolder)) return false;
  TKPJ5BatchUpdateHelper helper(projectFolder, unattended, reportFolder);
  // Both handlers must be set before ProcessAll, which reports the maximum ahead of the first
  // project.
  helper.SetOnProgress(std::move(onProgress));
  helper.SetOnProgressMax(std::move(onProgressMax));
  helper.ProcessAll();
  // The summary is built from the run's report folder, so it has to wait until ProcessAll has
  // finished.
  if (helper.Unattended()) TKPJ5UpdateTestReport::Generate(helper.RunReportFolder());
  return true;
}

bool TKPJ5BatchUpdateHelper::RunSingle(const Text& projectFile, const Text& reportFolder, bool unattended) {
  // The file's own folder serves as the project folder, so its report stands directly below the
  // run's report folder. The result is true even when the project could not be opened, since
  // OpenThroughHost turns that error into a report.
  TKPJ5BatchUpdateHelper helper(ExtractFilePath(projectFile), unattended, reportFolder);
  helper.ProcessFile(projectFile);
  return true;
}

// ---- the run --------------------------------------------------------------------------------

TKPJ5BatchUpdateHelper::TKPJ5BatchUpdateHelper(const Text& projectFolder, bool unattended,
                                               const Text& reportFolder)
    : FReportFolder(IncludeTrailingPathDelimiter(reportFolder)),
      FProjectFolder(IncludeTrailingPathDelimiter(projectFolder)),
      FUnattended(unattended) {
  // A folder that cannot be deleted completely (a file in use) does not stop the run.
  if (DirectoryExists(RunReportFolder())) DeleteDirectory(RunReportFolder());
  ForceDirectories(RunReportFolder());
}

void TKPJ5BatchUpdateHelper::ProcessAll() {
  TTextList files;
  // An unreadable project folder ends the run (EInOutError); an unreadable subfolder is told
  // and the run goes on with the projects that can be listed.
  FListingErrors.clear();
  FindFiles("*.*", FProjectFolder, &files, &FListingErrors);
  for (const TListingError& error : FListingErrors) std::fprintf(stderr, "%s\n", error.Message.c_str());
  // Goes backwards because Delete moves the later entries down; the indexes still to be visited
  // stay valid.
  for (int i = files.Count() - 1; i >= 0; --i) {
    if (!InList(ExtractFileExt(files[i]), BatchProjectExts)) files.Delete(i);
  }
  // Reported after filtering, so the maximum counts only files that ProcessFile will be given.
  if (FOnProgressMax) FOnProgressMax(files.Count());
  for (int i = 0; i < files.Count(); ++i) {
    // Written before the project is opened: if the process dies inside it, the last line of the
    // list names the culprit.
    AppendProcessing(files[i]);
    ProcessFile(files[i]);
    if (FOnProgress) FOnProgress(i + 1);
  }
}

void TKPJ5BatchUpdateHelper::AppendProcessing(const Text& path) {
  if (FUnattended) return;
  const Text folder = IncludeTrailingPathDelimiter(RunReportFolder());
  ForceDirectories(folder);
  const Text fileName = folder + ProcessingListName;
  // The first call takes this branch even if the file exists, keeping lines of a list that the
  // constructor could not delete.
  if (FProcessingRewrite || !FileExists(fileName)) {
    TTextList lines;
    if (FileExists(fileName)) lines.LoadFromFile(fileName);
    lines.Add(path);
    lines.SaveToFile(fileName);
  } else {
    // The file holds exactly the lines this run wrote, so adding one line is appending it.
    TFileStream file(fileName, TFileMode::OpenReadWrite);
    file.Seek(0, soEnd);
    file.WriteText(path + "\r\n");
  }
  // Set after the write, so a line break in this path affects the next call, which then reads the
  // whole file back.
  FProcessingRewrite = path.find_first_of("\r\n") != Text::npos;
}

void TKPJ5BatchUpdateHelper::ProcessFile(const Text& path) {
  FErrorLines.Clear();
  ComPtr<IKPJ5Service> service = OpenThroughHost(ExtractFileExt(path), path);
  // No service means an extension that is not handled, an opening error already reported, or an
  // opener that returned no project.
  if (!service) return;
  try {
    // Local to the try block, so the comparer is destroyed before the service is closed, on the
    // normal path and on the error path alike.
    std::unique_ptr<TKPJ5BaseFileComparer> comparer;
    // Everything but kind 2 goes to the unit comparer, -1 included: OpenThroughHost accepts
    // ".RDM", which neither extension list holds.
    if (ProjectKindOf(path) == 2) {
      comparer =
          std::make_unique<TKPJ5BidFileComparer>(path, service, FProjectFolder, FReportFolder, FPassword);
    } else {
      comparer =
          std::make_unique<TKPJ5JobFileComparer>(path, service, FProjectFolder, FReportFolder, FPassword);
    }
    comparer->SetUnattended(FUnattended);
    // Added before Execute so that the heading stands above the sections Execute writes.
    comparer->AddLine(ProjectHeadingLabel + path);
    comparer->Execute();
  } catch (...) {
    // The error that ends the run wins over one the host might raise while closing.
    try {
      service->Close();
    } catch (...) {
    }
    throw;
  }
  service->Close();
}

int TKPJ5BatchUpdateHelper::ProjectKindOf(const Text& path) {
  const Text extension = ExtractFileExt(path);
  int kind = -1;
  // Both tests run, and the second wins for an extension found in both lists.
  if (InList(extension, UnitProjectExts)) kind = 1;
  if (InList(extension, BidProjectExts)) kind = 2;
  return kind;
}

// ---- opening through the host ---------------------------------------------------------------

ComPtr<IKPJ5Service> TKPJ5BatchUpdateHelper::OpenThroughHost(const Text& extension, const Text& path) {
  ComPtr<IKPJ5Service> result;
  // Wider than UnitProjectExts by ".RDM", which a batch never passes on because BatchProjectExts
  // lacks it.
  const bool unitPath =
      SameText(extension, ".KPJ5") || SameText(extension, ".DWR3") || SameText(extension, ".RDM");
  if (!unitPath && !InList(extension, BidProjectExts)) return result;
  try {
    if (unitPath) {
      OpenUnitProject(path, result);
    } else {
      OpenBidProject(path, result);
    }
  } catch (...) {
    // The error stops here so that a batch can go on. If Load was what failed, `result` already
    // holds the service, and ProcessFile still compares and closes it.
    FErrorLines.Add(Format("工程：【%s】 升级失败!失败的原因为：\r\n%s\r\n", path,
                           CurrentErrorMessage(UnknownErrorText)));
    SaveErrorReport(FErrorLines, path);
    CopyToAbnormal(path);
  }
  return result;
}

// The driver's callbacks, registered with an opener for the time it opens a file: the opener
// keeps no callback bound to a driver that is about to go.
class TKPJ5BatchUpdateHelper::TOpenerCallbacks {
 public:
  TOpenerCallbacks(IKPJ5FileOpenerEvents& opener, TKPJ5BatchUpdateHelper& driver) : FOpener(opener) {
    FOpener.SetOnPassword([&driver](Text& password, const Text& fileName, bool& cancel) {
      driver.OnHostPassword(password, fileName, cancel);
    });
    FOpener.SetOnConfirm([&driver](bool& answer) { driver.OnHostConfirm(answer); });
    FOpener.SetOnDeleteFile(
        [&driver](const Text& reason, const Text& fileName) { driver.OnHostDeleteFile(reason, fileName); });
  }
  // Runs when Open raises too, so no lambda holding a reference to the driver stays behind in the
  // opener.
  ~TOpenerCallbacks() {
    FOpener.SetOnPassword(nullptr);
    FOpener.SetOnConfirm(nullptr);
    FOpener.SetOnDeleteFile(nullptr);
  }
  // A copy's destructor would unregister the callbacks while the first object still needs them.
  TOpenerCallbacks(const TOpenerCallbacks&) = delete;
  TOpenerCallbacks& operator=(const TOpenerCallbacks&) = delete;

 private:
  IKPJ5FileOpenerEvents& FOpener;
};

void TKPJ5BatchUpdateHelper::OpenUnitProject(const Text& path, ComPtr<IKPJ5Service>& result) {
  ComPtr<IKPJ5UnitFileOpener> opener =
      Require(TKPJ5SysUtils::GetApplication()->GetUnitFileOpener(), "单位工程文件打开接口");
  Text note;
  ComPtr<IKPJ5Project> project;
  {
    // The block ends the registration right after Open, before the service is created and loaded.
    const TOpenerCallbacks callbacks(*opener, *this);
    project = opener->Open(path, true, false, true, true, true, note);
  }
  // An opener that returns no project without raising leaves `result` empty, and no error report
  // is written.
  if (!project) return;
  result = Require(TKPJ5SysUtils::GetApplication()->NewUnitProjectService("", ""), "单位工程服务");
  Require(Supports<IKPJ5UnitProjectService>(result), "单位工程服务接口")->Load(project, path, note, false);
}

void TKPJ5BatchUpdateHelper::OpenBidProject(const Text& path, ComPtr<IKPJ5Service>& result) {
  ComPtr<IKPJ5BidFileOpener> opener =
      Require(TKPJ5SysUtils::GetApplication()->GetBidFileOpener(), "招投标工程文件打开接口");
  Text note;
  bool upgraded = false;
  ComPtr<IKPJ5Project> project;
  {
    const TOpenerCallbacks callbacks(*opener, *this);
    project = opener->Open(path, true, note, upgraded);
  }
  if (!project) return;
  result = Require(TKPJ5SysUtils::GetApplication()->NewBidProjectService(""), "招投标工程服务");
  Require(Supports<IKPJ5BidProjectService>(result), "招投标工程服务接口")->Load(project, path, note, false);
}

// ---- reports and copies ---------------------------------------------------------------------

Text TKPJ5BatchUpdateHelper::RunReportFolder() const { return FReportFolder + ReportTreeName; }

void TKPJ5BatchUpdateHelper::SaveErrorReport(const TTextList& lines, const Text& path) {
  lines.SaveToFile(ProjectReportFile(FProjectFolder, RunReportFolder(), path));
}

// The target lies beside the run's report folder, so the constructor's clearing leaves it alone.
// Subfolders are not mirrored: a/x.KPJ5 and b/x.KPJ5 both go into the folder "x".
void TKPJ5BatchUpdateHelper::CopyToAbnormal(const Text& path) {
  const Text target = FReportFolder + AbnormalFolderName + PathDelim + ExtractFileNameNoExt(path) + PathDelim;
  ForceDirectories(target);
  CopyFile(path, target + ExtractFileName(path), false);
}

Text TKPJ5BatchUpdateHelper::MirrorPath(const Text& root, const Text& path) {
  return MirrorReportPath(FProjectFolder, root, path);
}

// ---- callbacks of the host's openers --------------------------------------------------------

void TKPJ5BatchUpdateHelper::OnHostPassword(Text& password, const Text&, bool& cancel) {
  password.clear();
  cancel = !TKPJ5PasswordForm::AskPassword(password);
  // Kept for the comparer, which extracts the same project file on its own after the host has
  // opened it.
  FPassword = password;
}

// Declines without asking anyone, so the run does not wait on a question.
void TKPJ5BatchUpdateHelper::OnHostConfirm(bool& answer) { answer = false; }

void TKPJ5BatchUpdateHelper::OnHostDeleteFile(const Text&, const Text& fileName) {
  if (FileExists(fileName)) DeleteFile(fileName);
}
