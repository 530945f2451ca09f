// Macro-code analysis of the pricing program.
#include "Tools/UpdateTest/Compare/KPJ5MacroParser.h"

#include "Tools/UpdateTest/Compare/KPJ5CompareFindings.h"
#include "Tools/UpdateTest/Report/KPJ5ReportTexts.h"

namespace {
// Finds the macros an old table defines and the new one lacks, matching them by code alone, so a
// changed caption or expression is not reported. CompareMacros gets both lists through the schema,
// where a null table, schema or list all come out as null.
ComPtr<IRDMMacroList> MacroListOf(const ComPtr<IRDMTable>& table) {
  if (!table) return nullptr;
  const ComPtr<IRDMTableSchema> schema = table->GetSchema();
  return schema ? schema->GetMacroList() : nullptr;
}
}  // namespace

void TKPJ5MacroParser::CompareMacros(const ComPtr<IRDMTable>& oldTable, const ComPtr<IRDMTable>& newTable,
                                     Text& text, const TKPJ5Findings* findings) {
  if (!oldTable) return;
  const Text name = oldTable->GetTableName();
  const ComPtr<IRDMMacroList> oldMacros = MacroListOf(oldTable);
  if (!oldMacros) return;
  const ComPtr<IRDMMacroList> newMacros = MacroListOf(newTable);
  const std::int32_t count = oldMacros->MacroCount();
  for (std::int32_t i = 0; i < count; ++i) {
    const ComPtr<IRDMMacro> macro = oldMacros->GetMacro(i);
    if (!macro) continue;
    const Text code = macro->GetMacroCode();
    // Without a new macro list every old macro counts as lost.
    if (newMacros && newMacros->FindMacro(code)) continue;
    // Appended, because the caller's text already holds the macro counts.
    text += Format(kMissingMacroLine, name, macro->GetMacroCaption(), code, macro->GetMacroExpression());
    if (findings) findings->LostMacro(name, code);
  }
}
