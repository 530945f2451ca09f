// Macro-code analysis: the macros that an old pricing-program table defines and the new one
// lacks, with the expression each had.
#pragma once

#include "Interfaces/RDMEngineIntf.h"
#include "Platform/Text.h"
#include "Tools/UpdateTest/Compare/KPJ5CompareFindings.h"

class TKPJ5MacroParser {
 public:
  TKPJ5MacroParser() = delete;

  // Appends to `text` one line per macro of `oldTable` whose code `newTable` does not define,
  // in the order of the old macro list, each told to `findings` when given. Reads both tables
  // and changes neither; a table without a macro list defines no macro.
  static void CompareMacros(const ComPtr<IRDMTable>& oldTable, const ComPtr<IRDMTable>& newTable, Text& text,
                            const TKPJ5Findings* findings = nullptr);
};
