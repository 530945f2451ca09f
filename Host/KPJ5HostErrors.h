// The host's error class and its messages, in one table.
#pragma once

#include "Platform/Exceptions.h"

enum class THostMessage {
  ToolNotLoadable,
  ToolWithoutEntry,
  ToolUnknownError,
  FileNotFound,
  NotRegularFile,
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

// The message's format text (printf style), a constant expression for a constant `message`,
// so that Format checks it against its arguments.
constexpr const char* HostMessage(THostMessage message) {
  switch (message) {
    case THostMessage::ToolNotLoadable:
      return "无法载入升级测试工具[%s]：%s";
    case THostMessage::ToolWithoutEntry:
      return "升级测试工具[%s]没有入口函数ExecuteKPJ5UpdateTest";
    case THostMessage::ToolUnknownError:
      return "升级测试工具因未知错误中止";
    case THostMessage::FileNotFound:
      return "工程文件[%s]不存在";
    case THostMessage::NotRegularFile:
      return "工程文件[%s]不是普通文件（FIFO、设备或套接字），不能打开";
    case THostMessage::NotUnitProject:
      return "文件[%s]不是单位工程文件";
    case THostMessage::NotBidProject:
      return "文件[%s]不是招投标工程文件";
    case THostMessage::DamagedArchive:
      return "工程文件[%s]已损坏，不能打开：%s";
    case THostMessage::MixedEncryption:
      return "条目[%s]的加密方式与压缩文件的第一个条目不同";
    case THostMessage::WrongPassword:
      return "工程文件[%s]的密码不正确";
    case THostMessage::WrongPasswordOrDamaged:
      return "工程文件[%s]的密码不正确，或文件已损坏：%s";
    case THostMessage::PasswordRequired:
      return "工程文件[%s]受密码保护，但没有提供密码";
    case THostMessage::NewerVersion:
      return "工程文件[%s]由更新版本的程序保存（数据版本%d，本程序最高支持版本%d），不能打开";
    case THostMessage::BadVersion:
      return "数据模型[%s]的数据版本[%s]无效";
    case THostMessage::NoUpgradePath:
      return "数据模型[%s]的数据版本%d太旧，没有从它开始的升级脚本";
    case THostMessage::MigrationFolderMissing:
      return "升级脚本目录[%s]不存在";
    case THostMessage::MigrationGap:
      return "升级脚本目录[%s]缺少版本%d的升级脚本";
    case THostMessage::MigrationDuplicate:
      return "升级脚本目录[%s]中版本%d有不止一个升级脚本";
    case THostMessage::MigrationUnreadable:
      return "升级脚本[%s]无法读取：%s";
    case THostMessage::MigrationFailed:
      return "升级脚本[%s]执行失败：%s";
    case THostMessage::ModelUnreadable:
      return "数据模型[%s]无法读取：%s";
    case THostMessage::EntryModelUnreadable:
      return "工程文件[%s]中的数据模型[%s]无法读取：%s";
    case THostMessage::ModelUnwritable:
      return "数据模型[%s]无法写入：%s";
    case THostMessage::NoProjectModel:
      return "招投标工程文件[%s]中没有工程数据模型（RDMFiles/HQTBProject.RDM 或 RDMFiles/Bid.RDM）";
    case THostMessage::NoProjectToLoad:
      return "没有要载入的工程";
    case THostMessage::WrongProjectKind:
      return "工程[%s]不是这个服务能载入的工程";
    case THostMessage::ProjectTaken:
      return "工程[%s]已载入另一个服务";
    case THostMessage::ServiceLoaded:
      return "服务已载入工程[%s]，不能再载入";
    case THostMessage::ServiceClosed:
      return "服务已关闭";
    case THostMessage::WorkAreaRefused:
      return "主程序的工作目录[%s]不能使用（须为本用户所有、他人不能访问的目录，不能是符号链接）：%s";
    case THostMessage::WorkFolderUnusable:
      return "无法建立工作目录[%s]：%s";
    case THostMessage::WorkAreaNotCleaned:
      return "无法清除主程序的工作目录[%s]：%s";
    case THostMessage::FolderUncreatable:
      return "无法建立目录[%s]：%s";
    case THostMessage::ProjectFileUnreadable:
      return "工程文件[%s]无法读取：%s";
    case THostMessage::ExtractionFailed:
      return "工程文件[%s]无法解压到工作目录：%s";
    case THostMessage::NoteNoModel:
      return "工程文件中没有数据模型文件，已按当前版本（%d）新建空工程";
    case THostMessage::NoteUnitModelMissing:
      return "单位工程[%s]的数据模型（RDMFiles/KPJ_%d.RDM）缺失，已按当前版本新建空的单位工程";
    case THostMessage::NoteUpgraded:
      return "数据模型[%s]已从版本%d升级到版本%d";
    case THostMessage::NoteNewerOpened:
      return "数据模型[%s]由更新版本的程序保存（数据版本%d），已按原样打开";
    case THostMessage::NoteNotUpgraded:
      return "数据模型[%s]为版本%d，未升级";
  }
  return "";
}

// An error of the host: opening, upgrading or holding a project. The kind is stated where it
// is raised: a project that is damaged (Damaged), one the host cannot use as it is (ProjectData:
// a wrong password, a version no script reaches, a model a script does not fit), the host's own
// installation (Environment: its upgrade scripts), misuse of a service (Bug).
class EKPJ5Host : public Exception {
 public:
  EKPJ5Host(Text message, TErrorKind kind, int errorCode = 0);
  ~EKPJ5Host() override;
};
