// The platform layer's messages to the user, in one table. Each names the place; most end in
// the system's reason (SystemErrorText).
#pragma once

namespace PlatformText {
inline constexpr char OpenFile[] = "无法打开文件“%s”。%s";
inline constexpr char OpenNotRegularFile[] = "无法打开文件“%s”。不是普通文件";
inline constexpr char CreateFile[] = "无法创建文件“%s”。%s";
inline constexpr char ReadFile[] = "读取文件“%s”失败。%s";
inline constexpr char WriteFile[] = "写入文件“%s”失败。%s";
inline constexpr char FlushFile[] = "无法将文件“%s”写入磁盘。%s";
inline constexpr char ResizeFile[] = "无法改变文件“%s”的大小。%s";
inline constexpr char ReplaceFile[] = "无法写入文件“%s”。%s";
inline constexpr char StatEntry[] = "无法读取“%s”的属性。%s";
inline constexpr char ListFolder[] = "无法列出文件夹“%s”的内容。%s";
inline constexpr char CreateFolder[] = "无法创建文件夹“%s”。%s";
inline constexpr char WorkFolderNotOwn[] = "工作文件夹“%s”不是一个独立的文件夹（它是链接或文件）";
inline constexpr char WorkFolderOtherUser[] = "工作文件夹“%s”属于其他用户";
inline constexpr char WorkFolderNotPrivate[] = "无法将工作文件夹“%s”设为私有。%s";
inline constexpr char LockFolder[] = "无法锁定文件夹“%s”。%s";
inline constexpr char LoadLibraryFailed[] = "无法加载库“%s”。%s";
inline constexpr char IniLineTooLong[] = "配置文件“%s”中有一行超过 2 GB";
inline constexpr char UnknownSystemError[] = "未知的错误 %d";
}  // namespace PlatformText
