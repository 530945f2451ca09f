// The texts of the comparison reports, in one place: entry formats, section formats and the
// fixed words. The blanks are part of the formats (the summary report reads the labels back).
#pragma once

// A model that could not be loaded at all (file name, message).
inline constexpr char kProjectLoadFailure[] = "工程：【%s】 升级失败!失败的原因为：\r\n%s\r\n";
// A unit model of a tender/bid project that could not be loaded (unit name, message).
inline constexpr char kUnitLoadFailure[] = "单位工程[%s]升级失败，失败原因为：%s\r\n";
// A unit node of the upgraded project tree that the old tree does not hold (unit name).
inline constexpr char kUnitAdded[] = "单位工程[%s]为升级后新增的单位工程，升级前工程中没有该单位工程\r\n";
// The name of a unit of a tender/bid project (unit ID).
inline constexpr char kUnitName[] = "KPJ_%d";

inline constexpr char kUnitHeading[] = "单位工程升级\r\n";
inline constexpr char kBidHeading[] = "招投标工程升级\r\n";

inline constexpr char kMissingTotal[] = "计价程序表没有费用类别为[工程造价]的记录";
// Old total, new total, difference, abnormal answer.
inline constexpr char kTotalsBlock[] =
    "  1.总价比较：\r\n    1.1 升级前总价为:%s   \r\n    1.2 升级后总价为:%s  \r\n    1.3 差额为:%s  \r\n"
    "    1.4 是否异常工程:%s  \r\n";
inline constexpr char kAbnormalNo[] = "否";
inline constexpr char kAbnormalYes[] = "是";

// Old and new macro counts; the missing macros follow.
inline constexpr char kMacroCounts[] =
    "\r\n        5.3.1 旧工程宏记录数:%d \r\n        5.3.2 新工程宏记录数:%d \r\n";
// Table name, caption, code, old expression.
inline constexpr char kMissingMacroLine[] = "                %s 表缺少宏代码%s(%s)原工程宏表达式为:%s   \r\n";
// Old and new record counts, macro text.
inline constexpr char kSummarySection[] =
    "  2.计价程序表(Summary): \r\n    5.1 旧工程记录数:%d \r\n    5.2 新工程记录数:%d \r\n    5.3 "
    "宏代码分析:%s    \r\n";

// Old and new record counts, missing records. The two dictionaries differ in their blanks.
inline constexpr char kTradeSummarySection[] =
    "  3.取费专业字典表(TradeSummary): \r\n    3.1 旧工程记录数:%d  \r\n    3.2 新工程记录数:%d \r\n"
    "    3.3 缺少记录:%s     \r\n";
inline constexpr char kBQTradeSummarySection[] =
    "  4.取费专业字典表(BQTradeSummary): \r\n    4.1 旧工程记录数:%d \r\n    4.2 新工程记录数:%d \r\n"
    "    4.3 缺少记录:%s    \r\n";
// A record of a list (ID or code, description).
inline constexpr char kMissingRecordByID[] = "      编码:%d 名称:%s\r\n";
inline constexpr char kMissingRecordByCode[] = "      编码:%s 名称:%s\r\n";
// What an empty list prints.
inline constexpr char kNoneMissing[] = "0";

// Template description, old item count, new detail count, the old items without counterpart.
inline constexpr char kTempletEntry[] =
    "           %s模板: 旧工程记录数:%d  新工程记录数:%d  单价构成模板:%s    \r\n";
// Old and new template counts, the missing templates.
inline constexpr char kTempletSection[] =
    "  5.单价构成模板字典(GrossRateTempletItemDict): \r\n    5.1 旧工程记录数:%d \r\n    5.2 新工程记录数:%d "
    "\r\n"
    "    5.3 单价构成模板:\r\n%s";
