// The fake host application.
#include "FakeHost.h"

#include <new>

#include "Platform/Application.h"
#include "Platform/Exceptions.h"
#include "support/ModelBuilder.h"

namespace {
// Carries nothing but a name. OpenFile puts the opener's kind before the path, so the log of a
// later Load shows which opener the project came from.
class TFakeProjectObject : public TInterfacedObject<IKPJ5Project> {
 public:
  explicit TFakeProjectObject(Text fileName) : FFileName(std::move(fileName)) {}
  Text GetFileName() override { return FFileName; }

 private:
  Text FFileName;
};

// Always empty, so a driver that walks the units of a fake project finds none to compare.
class TFakeUnitList : public TInterfacedObject<IKPJ5UnitList> {
 public:
  ComPtr<IKPJ5Unit> UnitByID(std::int32_t) override { return {}; }
  std::int32_t UnitCount() override { return 0; }
  ComPtr<IKPJ5Unit> GetUnit(std::int32_t) override { return {}; }
};

// One class serves both kinds of project; FBid decides which of the two project interfaces it
// admits to. The host is held by a plain pointer and must outlive the service.
class TFakeService : public TInterfacedObject<IKPJ5Service, IKPJ5UnitProjectService, IKPJ5BidProjectService> {
 public:
  TFakeService(TFakeHost* host, bool bid) : FHost(host), FBid(bid) {}
  ComPtr<IRDMModel> GetCurrentModel() override { return FModel; }
  void Close() override {
    FHost->Log("Close");
    ++FHost->ClosedServices;
  }
  // The call is logged before anything can fail, so a Load that throws is in the log too. For a
  // unit file "/p/a.KPJ5" loaded read-only with the opener's note, the line is
  // "Unit.Load(Unit:/p/a.KPJ5,/p/a.KPJ5,unit-note,1)".
  void Load(const ComPtr<IKPJ5Project>& project, const Text& fileName, const Text& note,
            bool readOnly) override {
    FHost->Log(Format("%s.Load(%s,%s,%s,%d)", FBid ? "Bid" : "Unit", project->GetFileName(), fileName, note,
                      readOnly ? 1 : 0));
    const auto found = FHost->Projects.find(fileName);
    // A file the test did not describe loads without error and leaves the model as it was, which
    // is empty in a new service.
    if (found == FHost->Projects.end()) return;
    if (!found->second.LoadError.empty()) throw Exception(found->second.LoadError, TErrorKind::ProjectData);
    if (!found->second.NewModelFile.empty()) FModel = LoadTestModel(found->second.NewModelFile);
  }
  ComPtr<IKPJ5UnitList> GetUnitList() override { return MakeInterface<IKPJ5UnitList, TFakeUnitList>(); }

  // A unit service offers only the unit interface, a tender/bid service only its own.
  HRESULT QueryInterface(const TGUID& iid, void** object) override {
    // The base class implements both project interfaces and would hand out either, so the wrong
    // one is turned down first, with the result set to null as COM asks.
    if ((FBid && iid == IKPJ5UnitProjectService::IID) || (!FBid && iid == IKPJ5BidProjectService::IID)) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    return TInterfacedObject::QueryInterface(iid, object);
  }

 private:
  TFakeHost* FHost;
  bool FBid;
  ComPtr<IRDMModel> FModel;
};

// Keeps the callbacks for the Open of the derived openers. Setting an empty callback is logged as
// "Clear...", so a test can check that the driver takes its callbacks back.
template <class I>
class TFakeOpenerBase : public TInterfacedObject<I> {
 public:
  explicit TFakeOpenerBase(TFakeHost* host) : FHost(host) {}
  void SetOnPassword(TKPJ5PasswordEvent event) override {
    // The event is tested before it is moved into the field; afterwards its state could not be
    // relied on.
    FHost->Log(event ? "SetOnPassword" : "ClearOnPassword");
    FPassword = std::move(event);
  }
  void SetOnConfirm(TKPJ5ConfirmEvent event) override {
    FHost->Log(event ? "SetOnConfirm" : "ClearOnConfirm");
    FConfirm = std::move(event);
  }
  void SetOnDeleteFile(TKPJ5DeleteFileEvent event) override {
    FHost->Log(event ? "SetOnDeleteFile" : "ClearOnDeleteFile");
    FDeleteFile = std::move(event);
  }

 protected:
  TFakeHost* FHost;
  TKPJ5PasswordEvent FPassword;
  TKPJ5ConfirmEvent FConfirm;
  TKPJ5DeleteFileEvent FDeleteFile;
};

class TFakeUnitOpener : public TFakeOpenerBase<IKPJ5UnitFileOpener> {
 public:
  using TFakeOpenerBase::TFakeOpenerBase;
  ComPtr<IKPJ5Project> Open(const Text& fileName, const TKPJ5UnitOpenOptions& o, Text& note) override {
    // The five options are logged as adjoining digits in this order; Upgrade and Quiet alone give
    // "10100".
    FHost->Log(Format("Unit.Open(%s,%d%d%d%d%d)", fileName, o.Upgrade, o.ReadOnly, o.Quiet, o.CheckArchive,
                      o.KeepWorkFiles));
    note = "unit-note";
    return FHost->OpenFile("Unit", fileName, FPassword, FConfirm, FDeleteFile);
  }
};

class TFakeBidOpener : public TFakeOpenerBase<IKPJ5BidFileOpener> {
 public:
  using TFakeOpenerBase::TFakeOpenerBase;
  ComPtr<IKPJ5Project> Open(const Text& fileName, bool upgrade, Text& note, bool& upgraded) override {
    FHost->Log(Format("Bid.Open(%s,%d)", fileName, upgrade));
    note = "bid-note";
    // Set before OpenFile, so the driver sees true even when no project comes back.
    upgraded = true;
    return FHost->OpenFile("Bid", fileName, FPassword, FConfirm, FDeleteFile);
  }
};
}  // namespace

TFakeHost::TFakeHost() = default;
TFakeHost::~TFakeHost() = default;

ComPtr<IKPJ5UnitFileOpener> TFakeHost::GetUnitFileOpener() {
  Log("GetUnitFileOpener");
  return MakeInterface<IKPJ5UnitFileOpener, TFakeUnitOpener>(this);
}

ComPtr<IKPJ5BidFileOpener> TFakeHost::GetBidFileOpener() {
  Log("GetBidFileOpener");
  return MakeInterface<IKPJ5BidFileOpener, TFakeBidOpener>(this);
}

ComPtr<IKPJ5Service> TFakeHost::NewUnitProjectService(const Text& caption, const Text& context) {
  Log(Format("NewUnitProjectService(%s,%s)", caption, context));
  return MakeInterface<IKPJ5Service, TFakeService>(this, false);
}

ComPtr<IKPJ5Service> TFakeHost::NewBidProjectService(const Text& context) {
  Log(Format("NewBidProjectService(%s)", context));
  return MakeInterface<IKPJ5Service, TFakeService>(this, true);
}

ComPtr<IKPJ5Project> TFakeHost::OpenFile(const Text& kind, const Text& fileName, TKPJ5PasswordEvent& password,
                                         TKPJ5ConfirmEvent& confirm, TKPJ5DeleteFileEvent& deleteFile) {
  // A copy, looked up with count() first: operator[] alone would add an entry for every unknown
  // file to the test's map. The steps below run in a fixed order: password, confirmation,
  // deletion, then the errors, so a project can combine callbacks with a failure.
  const TFakeProject project = Projects.count(fileName) ? Projects[fileName] : TFakeProject{};
  if (project.AskPassword) {
    // The text starts filled, so a callback that neither sets a password nor cancels shows up as
    // "left over" in PasswordsSeen.
    TSecretText typed("left over");
    bool cancel = false;
    password(typed, fileName, cancel);
    PasswordsSeen.push_back(cancel ? "<cancel>" : Text(typed.View()));
    // A cancelled password gives no project and no error, and the later steps are skipped.
    if (cancel) return {};
  }
  if (project.AskConfirm) {
    // Starts as true, so only a callback that actually answers false leads to the error.
    bool answer = true;
    confirm(answer);
    if (!answer) throw Exception("工程文件版本过高", TErrorKind::ProjectData);
  }
  if (!project.DeleteFile.empty()) deleteFile("stale", project.DeleteFile);
  // Thrown as the standard exception, not as the platform's Exception, and ahead of OpenError when
  // a test sets both.
  if (project.OpenOutOfMemory) throw std::bad_alloc();
  if (!project.OpenError.empty()) throw Exception(project.OpenError, project.OpenErrorKind);
  if (project.ReturnNone) return {};
  return MakeInterface<IKPJ5Project, TFakeProjectObject>(kind + ":" + fileName);
}

TFakeHost::TRegistration::TRegistration(TFakeHost* host) {
  // The cast picks the IKPJ5Application base of a host that implements two interfaces, so the main
  // window is registered as the application.
  Application().SetMainWindow(ComPtr<IInterface>(static_cast<IKPJ5Application*>(host)));
}

// Leaves no main window at all; one registered earlier is not put back, so registrations should
// not be nested.
TFakeHost::TRegistration::~TRegistration() { Application().SetMainWindow(ComPtr<IInterface>()); }
