// The data engine's error class and its messages.
#pragma once

#include <utility>

#include "Platform/Exceptions.h"
#include "Platform/Text.h"

// The kind is stated where each error is raised: a model file that is damaged or no model
// (Damaged), data that cannot give what is asked of it or a script the model does not take
// (ProjectData), misuse by the caller (Bug), a file the system does not let be read or written
// (Environment, with the system's error number), SQLite out of memory (OutOfMemory).
class ERDMError : public Exception {
 public:
  ERDMError(Text message, TErrorKind kind, int errorCode = 0)
      : Exception(std::move(message), kind, errorCode) {}
  // An error SQLite raised, with SQLite's own words for it.
  ERDMError(Text message, TErrorKind kind, Text reason)
      : Exception(std::move(message), kind), FReason(std::move(reason)) {}

  // What SQLite said when it raised the error, taken at once: the connection's last message is
  // gone by the time a caller catches, as any call made while unwinding (a statement reset, a
  // pragma put back) replaces it. "" for an error SQLite did not raise.
  const Text& Reason() const { return FReason; }

 private:
  Text FReason;
};

// The engine's messages, each a Format pattern (see docs/model-format.md for their meaning).
namespace RDMText {
// Model files.
inline constexpr const char* FileMissing = "模型文件 %s 不存在";
inline constexpr const char* FileUnreadable = "模型文件 %s 无法读取：%s";
inline constexpr const char* NotSQLite = "模型文件 %s 不是 SQLite 数据库";
inline constexpr const char* Damaged = "模型文件 %s 已损坏：%s";
inline constexpr const char* NotModel = "模型文件 %s 不是数据模型文件";
inline constexpr const char* LayoutVersion = "模型文件 %s 的格式版本 %d 不受支持（支持版本 %d）";
inline constexpr const char* Inconsistent = "模型文件 %s 的模型定义不一致：%s";
inline constexpr const char* ReadInPart = "模型文件 %s 只读取了一部分：%s";
// A broken invariant of the lenient read (raised as an assertion failure).
inline constexpr const char* SalvageInconsistent = "模型文件 %s 读取的部分不一致：%s";
inline constexpr const char* FileExists = "模型文件 %s 已存在";
inline constexpr const char* WriteFailed = "模型文件 %s 无法写入：%s";
// Misuse and lookups.
inline constexpr const char* ForeignModel = "模型不属于本数据引擎";
inline constexpr const char* ForeignDefinition = "模型定义不属于本数据引擎";
inline constexpr const char* NoSuchField = "表 %s 没有字段 %s";
inline constexpr const char* NoSuchRecord = "表 %s 没有 ID 为 %d 的记录";
inline constexpr const char* NoSuchTable = "模型没有表 %s";
inline constexpr const char* NoSuchDatabase = "模型没有数据库 %s";
inline constexpr const char* NotInteger = "表 %s 字段 %s 的值“%s”不是整数";
inline constexpr const char* NotFloat = "表 %s 字段 %s 的值“%s”不是数值";
// The value is passed as text, unlike the IDs above, because a number outside the range need not
// fit an integer argument: 2147483648 is already one too many for 32 bits.
inline constexpr const char* IntegerRange = "表 %s 字段 %s 的值 %s 超出整数范围";
// The editor.
inline constexpr const char* BadName = "名称“%s”不可用：%s";
inline constexpr const char* DatabaseExists = "数据库 %s 已存在";
inline constexpr const char* TableExists = "表 %s 已存在";
inline constexpr const char* FieldExists = "表 %s 已有字段 %s";
// Three names in a row: the table, its field, then the table referred to.
inline constexpr const char* BadReference = "表 %s 字段 %s 的引用表 %s 不可用";
inline constexpr const char* RecordExists = "表 %s 已有 ID 为 %d 的记录";
inline constexpr const char* BadRecordID = "表 %s 的记录 ID %d 不可用";
inline constexpr const char* WrongType = "表 %s 字段 %s 的类型不接受这个值";
inline constexpr const char* NotSubTable = "表 %s 字段 %s 不是子表字段";
inline constexpr const char* SubTableRecord = "子表 %s 的记录只能加入明细表";
// The type is a number here, while RDMProblem::FieldType quotes it as text.
inline constexpr const char* BadFieldType = "表 %s 字段 %s 的类型 %d 未知";
inline constexpr const char* EmptyMacroCode = "表 %s 的宏代码不能为空";
inline constexpr const char* EmptyProperty = "属性名不能为空";
inline constexpr const char* MacroExists = "表 %s 的宏代码 %s 已存在";
inline constexpr const char* NoSuchMacro = "表 %s 没有宏代码 %s";
// Takes the statement's position, then the error; the last text starts on a line of its own after
// the line break.
inline constexpr const char* ScriptFailed = "脚本第 %d 条语句执行失败：%s\r\n%s";
inline constexpr const char* ScriptUnknownTable = "表 %s 不是模型的表（子表须由子表字段建立）";
inline constexpr const char* ScriptNoDatabase = "模型没有数据库，无法登记表 %s";
inline constexpr const char* ScriptColumnType = "表 %s 的列 %s 的类型“%s”不对应任何字段类型";
// The order is owning table, sub-table, then the field of the owning table that holds the
// sub-table.
inline constexpr const char* ScriptSubTable = "表 %s 的子表 %s 不能离开其子表字段 %s 单独删除";
inline constexpr const char* ScriptTransaction = "脚本不得开始或结束事务";
inline constexpr const char* ScriptNul = "脚本含有空字符";
inline constexpr const char* ScriptResult = "脚本执行后模型不一致：%s";
inline constexpr const char* UpdateOpen = "模型有一组尚未结束的修改";
inline constexpr const char* NoUpdate = "没有由这个编辑器开始而尚未结束的修改";
// Engine/SQLite.cpp puts SQLite's own message here, so these errors name no model file and add no
// context of their own.
inline constexpr const char* SQLiteFailed = "数据引擎内部错误：%s";
}  // namespace RDMText

// What makes a model's metadata inconsistent; joined into RDMText::Inconsistent and friends.
namespace RDMProblem {
inline constexpr const char* MissingMetaTable = "缺少元数据表 %s";
inline constexpr const char* MetaColumn = "元数据表 %s 缺少列 %s";
inline constexpr const char* MetaUnreadable = "元数据表 %s 无法读取（%s）";
inline constexpr const char* DupProperty = "属性 %s 重复";
inline constexpr const char* BadDatabase = "数据库“%s”%s";
inline constexpr const char* DupDatabase = "数据库 %s 重复";
inline constexpr const char* BadTable = "表“%s”%s";
inline constexpr const char* DupTable = "表 %s 重复";
inline constexpr const char* TableDatabase = "表 %s 所属的数据库 %s 不存在";
inline constexpr const char* NoPhysical = "表 %s 不存在";
inline constexpr const char* NotPlainTable = "表 %s 不是普通表";
inline constexpr const char* TableSql = "表 %s 的定义%s";
inline constexpr const char* IdColumn = "表 %s 没有整数主键列 rdm_id";
inline constexpr const char* OwnerColumn = "子表 %s 没有整数列 rdm_owner";
inline constexpr const char* BadField = "表 %s 的字段“%s”%s";
inline constexpr const char* DupField = "表 %s 的字段 %s 重复";
inline constexpr const char* FieldType = "表 %s 的字段 %s 类型“%s”未知";
inline constexpr const char* FieldColumn = "表 %s 的字段 %s 没有对应的列";
inline constexpr const char* ColumnType = "表 %s 的字段 %s 的列类型“%s”与字段类型 %s 不符";
inline constexpr const char* GeneratedColumn = "表 %s 的字段 %s 是计算列";
inline constexpr const char* FieldOfUnknown = "字段 %s 所属的表 %s 不存在";
inline constexpr const char* BadReferenced = "表 %s 的字段 %s 引用的表“%s”不存在或不在同一数据库";
inline constexpr const char* ExtraColumn = "表 %s 的列 %s 没有字段定义";
inline constexpr const char* MacroOfUnknown = "宏 %s 所属的表 %s 不存在";
inline constexpr const char* EmptyMacroCode = "表 %s 有空的宏代码";
inline constexpr const char* DupMacro = "表 %s 的宏代码 %s 重复";
inline constexpr const char* UnknownObject = "含有不属于模型的 %s %s";
inline constexpr const char* SQLiteTable = "SQLite 的内部表 %s 的定义不符";
inline constexpr const char* BadIndex = "索引 %s 含有表达式或条件";
inline constexpr const char* IndexSql = "索引 %s 的定义不以“CREATE INDEX”或“CREATE UNIQUE INDEX”开头";
inline constexpr const char* TableUnreadable = "表 %s 无法读取（%s）";
inline constexpr const char* IdRange = "表 %s 的记录 ID 超出范围";
// Why a name or a table definition is refused.
inline constexpr const char* NameEmpty = "为空";
inline constexpr const char* NameDot = "含有“.”";
inline constexpr const char* NameControl = "含有控制字符";
inline constexpr const char* NameReserved = "以保留的前缀开头";
inline constexpr const char* SqlKeyword = "含有 %s";
inline constexpr const char* SqlVirtual = "是虚拟表";
inline constexpr const char* SqlCollation = "使用了未知的排序规则“%s”";
inline constexpr const char* SqlWritten = "不以“CREATE TABLE”开头";
}  // namespace RDMProblem
