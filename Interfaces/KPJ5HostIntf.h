// The host application's interfaces as the tool sees them: the application (the host's main
// window) hands out file openers and project services; an opener opens and upgrades a project
// file, calling the caller's callbacks while it does; a service holds the opened project.
#pragma once

#include <cstdint>
#include <functional>

#include "Interfaces/RDMEngineIntf.h"
#include "Platform/Interfaces.h"
#include "Platform/SecretText.h"
#include "Platform/Text.h"

// Asked when the project is protected: fill `password` (wiped by the opener when done), or
// set `cancel` to give up.
// `fileName` is the file being opened.
using TKPJ5PasswordEvent = std::function<void(TSecretText& password, const Text& fileName, bool& cancel)>;
// Asked when the project was written by a newer version than the host knows: set `answer` to
// open it anyway.
using TKPJ5ConfirmEvent = std::function<void(bool& answer)>;
// Asked to delete a file that the host owns (for example a stale extraction of its own).
// `reason` says why.
using TKPJ5DeleteFileEvent = std::function<void(const Text& reason, const Text& fileName)>;

// An opened project as an opener gives it; a service's Load takes it.
struct IKPJ5Project : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{7B8C9D0E-1F2A-4B3C-8D4E-5F6A7B8C9DD1}");
  virtual Text GetFileName() = 0;
};

// The callbacks an opener calls synchronously while it opens a file.
struct IKPJ5FileOpenerEvents : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{8C9D0E1F-2A3B-4C4D-9E5F-6A7B8C9D0EE2}");
  virtual void SetOnPassword(TKPJ5PasswordEvent event) = 0;
  virtual void SetOnConfirm(TKPJ5ConfirmEvent event) = 0;
  virtual void SetOnDeleteFile(TKPJ5DeleteFileEvent event) = 0;
};

// How a unit-project file is opened.
struct TKPJ5UnitOpenOptions {
  bool Upgrade = true;        // apply the upgrades the file's data needs
  bool ReadOnly = false;      // the file is not to be written
  bool Quiet = true;          // nothing shown while it opens (questions go to the callbacks)
  bool CheckArchive = true;   // every entry's data checked, also those not needed
  bool KeepWorkFiles = true;  // the extracted files kept while the project is open
};

// Opens ".KPJ5" and ".DWR3" project archives and ".RDM" model files.
struct IKPJ5UnitFileOpener : IKPJ5FileOpenerEvents {
  using Base = IKPJ5FileOpenerEvents;
  static constexpr TGUID IID = TGUID::Parse("{9D0E1F2A-3B4C-4D5E-8F6A-7B8C9D0E1FF3}");
  // Opens and upgrades the file; none when the user cancelled. Raises an error with a clear
  // message when the file cannot be opened. `note` receives the host's remark on the opening.
  virtual ComPtr<IKPJ5Project> Open(const Text& fileName, const TKPJ5UnitOpenOptions& options,
                                    Text& note) = 0;
};

// Opens tender and bid project archives (".WNX2", ".WNY2", ".WNS7", ".WNR7", no extension).
struct IKPJ5BidFileOpener : IKPJ5FileOpenerEvents {
  using Base = IKPJ5FileOpenerEvents;
  static constexpr TGUID IID = TGUID::Parse("{0E1F2A3B-4C5D-4E6F-9A7B-8C9D0E1F2A04}");
  // As IKPJ5UnitFileOpener::Open; `upgraded` tells whether any model had to be upgraded.
  virtual ComPtr<IKPJ5Project> Open(const Text& fileName, bool upgrade, Text& note, bool& upgraded) = 0;
};

struct IKPJ5Service : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{F0254B33-07A2-4EFB-AC62-A0CD58B66E13}");
  // The upgraded model of the loaded project (none before Load).
  virtual ComPtr<IRDMModel> GetCurrentModel() = 0;
  // Ends the project: releases what the host holds and removes its working files. Once.
  virtual void Close() = 0;
};

struct IKPJ5UnitProjectService : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{B5A217A2-E370-4EDD-A34F-66FC803734F0}");
  virtual void Load(const ComPtr<IKPJ5Project>& project, const Text& fileName, const Text& note,
                    bool readOnly) = 0;
};

struct IKPJ5Unit : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{1F2A3B4C-5D6E-4F7A-8B8C-9D0E1F2A3B15}");
  virtual std::int32_t GetUnitID() = 0;
  virtual Text GetUnitName() = 0;
  // The file name of the unit's upgraded model.
  virtual Text GetUnitModelFile() = 0;
};

struct IKPJ5UnitList : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{2A3B4C5D-6E7F-4A8B-9C9D-0E1F2A3B4C26}");
  virtual ComPtr<IKPJ5Unit> UnitByID(std::int32_t id) = 0;
  virtual std::int32_t UnitCount() = 0;
  virtual ComPtr<IKPJ5Unit> GetUnit(std::int32_t index) = 0;
};

struct IKPJ5BidProjectService : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{A08D40DE-AC13-4F88-BF19-666EB6DD7270}");
  virtual void Load(const ComPtr<IKPJ5Project>& project, const Text& fileName, const Text& note,
                    bool readOnly) = 0;
  virtual ComPtr<IKPJ5UnitList> GetUnitList() = 0;
};

// Implemented by the host's main window.
struct IKPJ5Application : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{8B62D9A9-B0E2-4D0D-BE56-8A779957780D}");
  virtual ComPtr<IKPJ5UnitFileOpener> GetUnitFileOpener() = 0;
  virtual ComPtr<IKPJ5BidFileOpener> GetBidFileOpener() = 0;
  // A new service offering IKPJ5UnitProjectService; the two texts are the caller's context.
  virtual ComPtr<IKPJ5Service> NewUnitProjectService(const Text& caption, const Text& context) = 0;
  // A new service offering IKPJ5BidProjectService.
  virtual ComPtr<IKPJ5Service> NewBidProjectService(const Text& context) = 0;
};
