// Fields of every record of a table read at once, for the comparers' walks over whole tables:
// in one query where the engine's table offers it, else record by record through the table's
// own operations; the result is the same either way.
#pragma once

#include <vector>

#include "Interfaces/RDMTableColumnsIntf.h"

// The fields of every record of the table, in table order, as IRDMTableColumns::ReadColumns
// gives them (a name "Ref.Field" reads Field of the record Ref refers to). Requires a table
// that defines each field (for a path: its reference field); errors of reading pass on.
TRDMColumns ReadTableColumns(const ComPtr<IRDMTable>& table, const std::vector<Text>& fieldNames);
