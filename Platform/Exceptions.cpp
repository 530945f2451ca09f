// The kinds and messages of errors, and the system's reasons in the product's language (the
// texts of the C library's Chinese translation).
#include "Platform/Exceptions.h"

#include <cerrno>
#include <exception>
#include <new>

#include "Platform/Messages.h"

// Sorts errors of any type into the kinds callers act on, and puts the system's error numbers into
// words. The overloads for std::exception_ptr rethrow what they hold to learn its type, then hand
// it to the overloads for std::exception, which tell the system's own errors and allocation
// failures apart by dynamic_cast. CurrentErrorMessage does the same with the error being handled,
// and SystemErrorText looks its number up in a fixed table. An error that fits nothing else counts
// as a bug.
TErrorKind ErrorKindOf(const std::exception& error) noexcept {
  if (const auto* own = dynamic_cast<const Exception*>(&error)) return own->Kind();
  if (dynamic_cast<const std::bad_alloc*>(&error)) return TErrorKind::OutOfMemory;
  return TErrorKind::Bug;
}

TErrorKind ErrorKindOf(const std::exception_ptr& error) noexcept {
  // std::rethrow_exception must not be given an empty pointer, so that case is answered before the
  // try.
  if (!error) return TErrorKind::Bug;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& caught) {
    return ErrorKindOf(caught);
  } catch (...) {  // what is no std::exception: some code's own, so a bug
    return TErrorKind::Bug;
  }
}

int ErrorCodeOf(const std::exception& error) noexcept {
  const auto* own = dynamic_cast<const Exception*>(&error);
  return own ? own->ErrorCode() : 0;
}

int ErrorCodeOf(const std::exception_ptr& error) noexcept {
  if (!error) return 0;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& caught) {
    return ErrorCodeOf(caught);
  } catch (...) {  // what is no std::exception carries no number
    return 0;
  }
}

const char* ErrorKindName(TErrorKind kind) noexcept {
  switch (kind) {
    case TErrorKind::Environment:
      return "environment";
    case TErrorKind::Damaged:
      return "damaged";
    case TErrorKind::ProjectData:
      return "project data";
    case TErrorKind::Bug:
      return "bug";
    case TErrorKind::OutOfMemory:
      return "out of memory";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "bug";
}

Text ErrorMessage(const std::exception& error) { return error.what(); }

namespace {
struct TReason {
  int Error;
  const char* Text;
};

// SystemErrorText scans this from the top, so the first row with a number wins; a number without a
// row gets the general text that quotes it.
constexpr TReason kReasons[] = {
    {EPERM, "不允许的操作"},
    {ENOENT, "没有那个文件或目录"},
    {ESRCH, "没有那个进程"},
    {EINTR, "被中断的系统调用"},
    {EIO, "输入/输出错误"},
    {ENXIO, "没有那个设备或地址"},
    {E2BIG, "参数列表过长"},
    {ENOEXEC, "可执行文件格式错误"},
    {EBADF, "错误的文件描述符"},
    {EAGAIN, "资源暂时不可用"},
    {ENOMEM, "无法分配内存"},
    {EACCES, "权限不够"},
    {EFAULT, "错误的地址"},
    {EBUSY, "设备或资源忙"},
    {EEXIST, "文件已存在"},
    {EXDEV, "无效的跨设备链接"},
    {ENODEV, "没有那个设备"},
    {ENOTDIR, "不是目录"},
    {EISDIR, "是一个目录"},
    {EINVAL, "无效的参数"},
    {ENFILE, "系统中打开的文件过多"},
    {EMFILE, "打开的文件过多"},
    {ETXTBSY, "文本文件忙"},
    {EFBIG, "文件过大"},
    {ENOSPC, "设备上没有空间"},
    {ESPIPE, "非法 seek 操作"},
    {EROFS, "只读文件系统"},
    {EMLINK, "过多的链接"},
    {ENAMETOOLONG, "文件名过长"},
    {ENOSYS, "函数未实现"},
    {ENOTEMPTY, "目录非空"},
    {ELOOP, "符号连接的层数过多"},
    {EOVERFLOW, "对已定义的数据类型来说值过大"},
    {EOPNOTSUPP, "不支持的操作"},
    {ETIMEDOUT, "连接超时"},
    {ESTALE, "过旧的文件控柄"},
    {EDQUOT, "超出磁盘限额"},
};
}  // namespace

Text SystemErrorText(int error) {
  if (error == 0) error = EIO;
  for (const TReason& reason : kReasons) {
    if (reason.Error == error) return reason.Text;
  }
  return Format(PlatformText::UnknownSystemError, error);
}

Text CurrentErrorMessage(const Text& unknown) {
  try {
    // Raises the error being handled once more; with none being handled, a bare throw calls
    // std::terminate.
    throw;
  } catch (const std::exception& error) {
    return ErrorMessage(error);
  } catch (...) {  // an error of any type has a message, if only `unknown`
    return unknown;
  }
}
