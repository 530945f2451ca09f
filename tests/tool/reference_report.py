#!/usr/bin/env python3
"""Reference upgrade reports, computed from model files with the sqlite3 module.

An implementation of the report formats of its own, independent of the tool's code: it reads
the old and the new model files through their documented SQLite layout and writes the report
a comparer must write for them, or, for a tender/bid project, the project's report and one per
compared unit.

  reference_report.py unit OLD NEW PROJECT [--unattended]
      the report of a unit project (PROJECT is the path on its heading line; OLD "" when the
      project holds no model file); nothing and exit status 3 when an unattended run writes none
  reference_report.py bid OLD NEW PROJECT WORK UNITS OUT [--unattended]
      a tender/bid project: OLD and NEW its project models, WORK the folder holding the old
      unit models (RDMFiles/KPJ_<id>.RDM), UNITS a folder with the upgraded unit models
      (KPJ_<id>.RDM); writes the project's report and KPJ_<id>.txt files into OUT

Reports are written as bytes: UTF-8, CR LF.
"""
import os
import sqlite3
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "compare"))
from decimal_reference import general, round_to_2  # noqa: E402

MISSING_TOTAL = "计价程序表没有费用类别为[工程造价]的记录"
TOTALS = ("  1.总价比较：\r\n    1.1 升级前总价为:%s   \r\n    1.2 升级后总价为:%s  \r\n"
          "    1.3 差额为:%s  \r\n    1.4 是否异常工程:%s  \r\n")
SUMMARY = ("  2.计价程序表(Summary): \r\n    5.1 旧工程记录数:%d \r\n    5.2 新工程记录数:%d \r\n"
           "    5.3 宏代码分析:%s    \r\n")
MACROS = "\r\n        5.3.1 旧工程宏记录数:%d \r\n        5.3.2 新工程宏记录数:%d \r\n"
MACRO_LOST = "                %s 表缺少宏代码%s(%s)原工程宏表达式为:%s   \r\n"
TRADE = ("  3.取费专业字典表(TradeSummary): \r\n    3.1 旧工程记录数:%d  \r\n    3.2 新工程记录数:%d \r\n"
         "    3.3 缺少记录:%s     \r\n")
BQTRADE = ("  4.取费专业字典表(BQTradeSummary): \r\n    4.1 旧工程记录数:%d \r\n    4.2 新工程记录数:%d \r\n"
           "    4.3 缺少记录:%s    \r\n")
TEMPLET = "           %s模板: 旧工程记录数:%d  新工程记录数:%d  单价构成模板:%s    \r\n"
TEMPLETS = ("  5.单价构成模板字典(GrossRateTempletItemDict): \r\n    5.1 旧工程记录数:%d \r\n"
            "    5.2 新工程记录数:%d \r\n    5.3 单价构成模板:\r\n%s")
UNIT_FAILED = "单位工程[%s]升级失败，失败原因为：%s\r\n"
NEW_UNIT = "单位工程[KPJ_%d]为升级后新增的单位工程，升级前工程中没有该单位工程\r\n"


class Model:
    """A model file, read through its SQLite layout."""

    def __init__(self, path):
        self.db = sqlite3.connect("file:%s?mode=ro" % path, uri=True) if path and os.path.exists(path) else None

    def first_table(self, name):
        """The table of the first database with that name (ASCII case ignored), or None."""
        if not self.db:
            return None
        row = self.db.execute(
            "SELECT t.name FROM rdm_table t JOIN rdm_database d ON d.name = t.database_name "
            "WHERE d.position = (SELECT MIN(position) FROM rdm_database) AND t.name = ? COLLATE NOCASE",
            (name,)).fetchone()
        return row[0] if row else None

    def has_field(self, table, field):
        return self.db.execute("SELECT 1 FROM rdm_field WHERE table_name = ? AND name = ? COLLATE NOCASE",
                               (table, field)).fetchone() is not None

    def rows(self, table, *fields):
        columns = ", ".join('"%s"' % f for f in ("rdm_id",) + fields)
        return self.db.execute('SELECT %s FROM "%s" ORDER BY rdm_id' % (columns, table)).fetchall()

    def count(self, table):
        return self.db.execute('SELECT COUNT(*) FROM "%s"' % table).fetchone()[0]

    def macros(self, table):
        return self.db.execute("SELECT code, caption, expression FROM rdm_macro WHERE table_name = ? "
                               "ORDER BY position, code", (table,)).fetchall()

    def detail(self, table, field, owner):
        return self.db.execute('SELECT rdm_id, * FROM "%s.%s" WHERE rdm_owner = ? ORDER BY rdm_id'
                               % (table, field), (owner,)).fetchall()

    def detail_codes(self, table, field, owner):
        return {r[0] for r in self.db.execute('SELECT "Code" FROM "%s.%s" WHERE rdm_owner = ?' % (table, field),
                                              (owner,))}


def text(value):
    if value is None:
        return ""
    if isinstance(value, float):
        return repr(value)
    return str(value)


def totals_block(o, n, tender):
    d = round_to_2(abs(o - n))
    within = d == 0 or (o * 0.00001 > d if tender else (abs(n - o) == 0 or abs(n - o) < o * 0.00001))
    return within, d == 0, TOTALS % (general(o), general(n), general(d), "否" if within else "是")


def unit_report(old, new):
    """The entries of a unit report (after the heading) and whether the totals were within tolerance."""
    entries = ["单位工程升级\r\n"]
    within = False
    if not old.db or not new.db:
        return entries, within
    s, t = old.first_table("Summary"), new.first_table("Summary")
    if s and t:
        o = next((r for r in old.rows(s, "GrossRateTypeID", "Amount") if r[1] == 1), None)
        n = next((r for r in new.rows(t, "GrossRateTypeID", "Amount") if r[1] == 1), None)
        if not o or not n:
            entries.append(MISSING_TOTAL)
        else:
            within, _, block = totals_block(o[2] or 0.0, n[2] or 0.0, False)
            new_codes = {m[0] for m in new.macros(t)}
            macros = MACROS % (len(old.macros(s)), len(new.macros(t)))
            for code, caption, expression in old.macros(s):
                if code not in new_codes:
                    macros += MACRO_LOST % (s, caption, code, expression)
            entries.append(block + SUMMARY % (old.count(s), new.count(t), macros))
    for name, form in (("TradeSummary", TRADE), ("BQTradeSummary", BQTRADE)):
        a, b = old.first_table(name), new.first_table(name)
        if a and b:
            ids = {r[1] for r in new.rows(b, "TradeSummaryID")}
            missing = "".join("      编码:%d 名称:%s\r\n" % (r[0], text(r[1]))
                              for r in old.rows(a, "Description") if r[0] not in ids)
            entries.append(form % (old.count(a), new.count(b), missing or "0"))
    d, e, i = (old.first_table("GrossRateTempletDict"), new.first_table("GrossRateTempletDict"),
               old.first_table("GrossRateTempletItem"))
    if d and e:
        missing = ""
        if i:
            code_of = {r[0]: r[1] for r in old.rows(d, "Code")}
            items = {}
            for item in old.rows(i, "GrossRateTempletID", "Code", "Description"):
                if item[1] in code_of:
                    items.setdefault(code_of[item[1]], []).append(item)
            for r in old.rows(d, "Code", "Description"):
                found = next((x for x in new.rows(e, "Code", "Description", "TempletDetail") if x[1] == r[1]), None)
                if not found:
                    missing += "      编码:%s 名称:%s\r\n" % (text(r[1]), text(r[2]))
                elif found[3] is not None:
                    codes = new.detail_codes(e, "TempletDetail", found[0])
                    own = items.get(r[1], [])
                    lost = "".join("      编码:%s 名称:%s\r\n" % (text(x[2]), text(x[3])) for x in own
                                   if x[2] not in codes)
                    entries.append(TEMPLET % (text(found[2]), len(own), len(new.detail(e, "TempletDetail", found[0])),
                                              lost or "0"))
        entries.append(TEMPLETS % (old.count(d), new.count(e), missing or "0"))
    return entries, within


def save(path, entries):
    with open(path, "wb") as out:
        out.write("".join(entry + "\r\n" for entry in entries).encode("utf-8"))


def bid_reports(old, new, project, work, units, out, unattended):
    entries = ["升级工程：" + project]
    within = False
    a, b = old.first_table("BidNode"), new.first_table("BidNode")
    totals_equal = False
    if a and b:
        summary = old.first_table("BidSummary")
        if summary and old.has_field(summary, "GrossRateTypeID"):
            o = next((r[2] for r in old.rows(summary, "GrossRateTypeID", "Amount") if r[1] == 1), None)
        elif summary and old.has_field(summary, "SummaryItemTypeID"):
            o = next((r[2] for r in old.rows(summary, "SummaryItemTypeID", "Amount") if r[1] == 2), None)
        else:
            o = next((r[2] for r in old.rows(a, "NodeType", "Amount") if r[1] == 0), None)
        n = next((r[2] for r in new.rows(b, "NodeType", "Amount") if r[1] == 0), None)
        if o is None or n is None:
            entries.append(MISSING_TOTAL)
        else:
            within, totals_equal, block = totals_block(o, n, True)
            entries.append("招投标工程升级\r\n" + block)
    if a and b and not totals_equal:
        old_amounts = {r[0]: r[1] for r in old.rows(a, "Amount")}
        for r in new.rows(b, "NodeType", "Amount"):
            if r[1] != 2:
                continue
            if r[0] not in old_amounts:
                entries.append(NEW_UNIT % r[0])
                continue
            x, y = r[2] or 0.0, old_amounts[r[0]] or 0.0
            if abs(x - y) <= max(min(abs(x), abs(y)) * 1e-12, 1e-12):
                continue
            old_unit = os.path.join(work, "RDMFiles", "KPJ_%d.RDM" % r[0])
            if not os.path.exists(old_unit):
                entries.append(UNIT_FAILED % ("KPJ_%d" % r[0], "文件[%s]不存在" % old_unit))
            new_unit = os.path.join(units, "KPJ_%d.RDM" % r[0])
            unit_entries, _ = unit_report(Model(old_unit), Model(new_unit))
            save(os.path.join(out, "KPJ_%d.txt" % r[0]), unit_entries)
    if not unattended or not within:
        save(os.path.join(out, os.path.splitext(os.path.basename(project))[0] + ".txt"), entries)


def main(argv):
    unattended = "--unattended" in argv
    argv = [a for a in argv if a != "--unattended"]
    if len(argv) == 5 and argv[1] == "unit":
        entries, within = unit_report(Model(argv[2]), Model(argv[3]))
        if unattended and within:
            return 3
        heading = ["升级工程：" + argv[4]]
        if not argv[2]:
            heading.insert(0, "工程：【%s】 升级失败!失败的原因为：\r\n文件[]不存在\r\n" % argv[4])
        sys.stdout.buffer.write("".join(e + "\r\n" for e in heading + entries).encode("utf-8"))
        return 0
    if len(argv) == 8 and argv[1] == "bid":
        bid_reports(Model(argv[2]), Model(argv[3]), argv[4], argv[5], argv[6], argv[7], unattended)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
