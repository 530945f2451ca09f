// The archive library's error class and its string table: every message the library raises.
#pragma once

#include <utility>

#include "Platform/Exceptions.h"

// Errors of the archive library; the message is one of the table below, formatted. The kind
// is stated where it is raised: most say that an archive is damaged, some that the calling
// code misused the library (SZipIndexOutOfRange of a list, SZipCannotWrite), a wrong password
// is ProjectData and a folder to add that is missing Environment.
class EZipFileException : public Exception {
 public:
  EZipFileException(Text message, TErrorKind kind, int errorCode = 0)
      : Exception(std::move(message), kind, errorCode) {}
};

// The string table (exact texts; %d / %s are filled by Format).
inline constexpr char SZipIndexOutOfRange[] = "访问索引越界";
inline constexpr char SZipInvalidFormat[] = "压缩文件格式非法，无法读取文件头信息";
inline constexpr char SZipUnknownMethod[] = "未知的压缩方法 %d";
inline constexpr char SZipCRCError[] = "文件 %s CRC32 检验出错";
inline constexpr char SZipWrongPassword[] = "解压密码不正确";
inline constexpr char SZipWrongFilePassword[] = "文件密码不正确";
inline constexpr char SZipDecompressZlibOnly[] =
    "解压缩算法只能是 ZLIB，而且不能加密，主要用于超大文件的压缩，节省内存";
inline constexpr char SZipInflateToFileFailed[] = "解压数据到文件出错";
inline constexpr char SZipCompressFailed[] = "压缩数据出错";
inline constexpr char SZipFolderMissing[] = "目录 %s 不存在";
inline constexpr char SZipCompressZlibOnly[] =
    "压缩算法只能是 ZLIB，而且不能加密，主要用于超大文件的压缩，节省内存";
inline constexpr char SZipCannotWrite[] = "Internal Error: class can not write.";
inline constexpr char SZipInflateRatio[] = "文件 %s 解压后的大小超出压缩比限制，可能是恶意构造的压缩文件";
inline constexpr char SZipEndRecordMissing[] = "压缩文件不完整，找不到中央目录结束记录";
inline constexpr char SZipCentralMismatch[] = "压缩文件已损坏：中央目录有 %s 项，文件记录有 %s 项";
inline constexpr char SZipCountMismatch[] = "压缩文件已损坏：中央目录结束记录记有 %s 项，找到 %s 项";
inline constexpr char SZipDuplicateName[] = "压缩文件中已有名为 %s 的项";
inline constexpr char SZipSizeChanged[] = "文件 %s 在压缩时大小发生变化";
inline constexpr char SZipCannotCreateFolder[] = "无法创建文件夹“%s”";
inline constexpr char SZipFolderIsAFile[] = "无法创建文件夹“%s”：已有同名的文件";
inline constexpr char SZipFileIsAFolder[] = "无法创建文件“%s”：已有同名的文件夹";

// Contract violations of the encryption engines and streams (assertion texts).
inline constexpr char SZipVerifyNeedsPassphrase[] = "TZipDecryptEngine.VerifyHeader: need a passphrase";
inline constexpr char SZipDecodeBeforeVerify[] =
    "TZipDecryptEngine.Decode: must successfully call VerifyHeader first";
inline constexpr char SZipHeaderNeedsPassphrase[] = "TZipEncryptEngine.CreateHeader: need a passphrase";
inline constexpr char SZipEncodeBeforeHeader[] =
    "TZipEncryptEngine.EncodeBuffer: must call CreateHeader first";
inline constexpr char SZipReadUnverified[] =
    "TZipDecryptStream.Read: the stream header has not been verified";
inline constexpr char SZipDecryptStreamReadOnly[] = "TZipDecryptStream.Write: the stream is Read-only";
inline constexpr char SZipEncryptStreamWriteOnly[] = "TZipEncryptStream.Read: the stream is Write-only";
