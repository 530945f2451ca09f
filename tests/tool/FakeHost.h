// A host application for the driver's tests: openers and services that record every call the
// driver makes, and that behave per project file as the test says.
#pragma once

#include <map>
#include <vector>

#include "Host/KPJ5HostApplication.h"
#include "Interfaces/KPJ5HostIntf.h"
#include "Platform/Exceptions.h"
#include "Platform/Text.h"

// What the fake host does when asked to open a file.
struct TFakeProject {
  Text NewModelFile;         // the upgraded model the service hands out
  Text OpenError;            // raised by the opener when not empty
  TErrorKind OpenErrorKind = TErrorKind::Damaged;  // its kind
  bool OpenOutOfMemory = false;                    // the opener runs out of memory
  Text LoadError;            // raised by the service's Load when not empty
  bool AskPassword = false;  // calls the password callback while opening
  bool AskConfirm = false;   // calls the confirm callback; a false answer is an opening error
  Text DeleteFile;           // a file the opener asks the driver to delete
  bool ReturnNone = false;   // the opener gives no project (as after a cancelled password)
};

class TFakeHost : public TInterfacedObject<IKPJ5Application, IKPJ5HostToolRun> {
 public:
  TFakeHost();
  ~TFakeHost() override;

  std::map<Text, TFakeProject> Projects;  // by full path; unknown files open with no model
  std::vector<Text> Calls;                // every call, in order
  std::vector<Text> PasswordsSeen;        // what the password callback gave back, per call
  int ClosedServices = 0;

  ComPtr<IKPJ5UnitFileOpener> GetUnitFileOpener() override;
  ComPtr<IKPJ5BidFileOpener> GetBidFileOpener() override;
  ComPtr<IKPJ5Service> NewUnitProjectService(const Text& caption, const Text& context) override;
  ComPtr<IKPJ5Service> NewBidProjectService(const Text& context) override;
  // The host's side of a call of the tool: no options asked for; the counts kept.
  const TToolRunOptions& RunOptions() override { return FRunOptions; }
  void SetRunCounts(const TToolRunCounts& counts) override {
    FRunCounts = counts;
    FHasRunCounts = true;
  }
  bool TakeRunCounts(TToolRunCounts& counts) override {
    if (!FHasRunCounts) return false;
    counts = FRunCounts;
    FHasRunCounts = false;
    return true;
  }

  // Registers this host as the process's main window for the life of the object.
  class TRegistration {
   public:
    explicit TRegistration(TFakeHost* host);
    ~TRegistration();
  };

  // What the openers and services use.
  ComPtr<IKPJ5Project> OpenFile(const Text& kind, const Text& fileName, TKPJ5PasswordEvent& password,
                                TKPJ5ConfirmEvent& confirm, TKPJ5DeleteFileEvent& deleteFile);
  void Log(Text call) { Calls.push_back(std::move(call)); }

 private:
  TToolRunOptions FRunOptions;
  bool FHasRunCounts = false;
  TToolRunCounts FRunCounts;
};
