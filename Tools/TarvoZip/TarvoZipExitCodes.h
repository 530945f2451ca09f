// tarvozip's exit statuses: Info-ZIP unzip's for every case that unzip knows, in one table
// that the program returns from and that its manual page is printed from.
#pragma once

enum TExitCode : int {
  kExitSuccess = 0,
  kExitWarning = 1,
  kExitError = 2,
  kExitSevereError = 3,
  kExitNotFound = 9,
  kExitUsage = 10,
  kExitNoMatch = 11,
  kExitDiskFull = 50,
  kExitInterrupted = 80,
  kExitUnsupported = 81,
  kExitBadPassword = 82,
};

struct TExitCodeMeaning {
  int Code;
  const char* Meaning;
};

// Every status the program can end with, in increasing order, with what it means.
inline constexpr TExitCodeMeaning kExitCodes[] = {
    {kExitSuccess, "正常：没有错误或警告"},
    {kExitWarning,
     "只有警告，处理已完成：压缩文件是空的，去掉了名称开头的 “/”，或有项因安全原因或密码不正确被跳过"},
    {kExitError, "一般错误：有项已损坏或其文件无法读写，其余各项已处理；或压缩文件没有写成"},
    {kExitSevereError, "压缩文件严重损坏（不完整，或各记录互不相符）：没有处理任何一项"},
    {kExitNotFound, "找不到命令行给出的文件：它不存在、无法打开，或不是压缩文件"},
    {kExitUsage, "命令行有误"},
    {kExitNoMatch, "没有与 --mask 匹配的项"},
    {kExitDiskFull, "磁盘已满：未写完的文件已删除"},
    {kExitInterrupted, "被信号中断（SIGINT、SIGTERM 或 SIGHUP）：未写完的文件已删除"},
    {kExitUnsupported, "有项因不支持的压缩方法或加密方式被跳过"},
    {kExitBadPassword, "没有一项能够解密：每个加密项的密码都不正确或没有给出，也没有其他项得到处理"},
};
