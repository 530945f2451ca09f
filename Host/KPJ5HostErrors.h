// The host's error class and its messages, in one table.
#pragma once

#include "Platform/Exceptions.h"

enum class THostMessage {
  ToolNotLoadable,
  ToolWithoutEntry,
  ToolUnknownError,
  FileNotFound,
  NotUnitProject,
  NotBidProject,
  DamagedArchive,
  MixedEncryption,
  WrongPassword,
  WrongPasswordOrDamaged,
  PasswordRequired,
  NewerVersion,
  BadVersion,
  NoUpgradePath,
  MigrationFolderMissing,
  MigrationGap,
  MigrationDuplicate,
  MigrationUnreadable,
  MigrationFailed,
  ModelUnreadable,
  EntryModelUnreadable,
  ModelUnwritable,
  NoProjectModel,
  NoProjectToLoad,
  WrongProjectKind,
  ProjectTaken,
  ServiceLoaded,
  ServiceClosed,
  WorkAreaRefused,
  WorkFolderUnusable,
  WorkAreaNotCleaned,
  FolderUncreatable,
  ProjectFileUnreadable,
  ExtractionFailed,
  NoteNoModel,
  NoteUnitModelMissing,
  NoteUpgraded,
  NoteNewerOpened,
  NoteNotUpgraded,
};

// The message's format text (printf style).
const char* HostMessage(THostMessage message);

// An error of the host: opening, upgrading or holding a project.
class EKPJ5Host : public Exception {
 public:
  using Exception::Exception;
  ~EKPJ5Host() override;
};
