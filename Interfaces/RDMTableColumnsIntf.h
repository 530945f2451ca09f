// The data engine's reading of whole columns: what a caller that looks at every record of a
// table needs, read in one query instead of one or two per record. Offered by the engine's
// tables (Supports<IRDMTableColumns>(table)); a table of another engine may lack it, and its
// callers then walk the records one by one.
#pragma once

#include <cstdint>
#include <vector>

#include "Interfaces/RDMEngineIntf.h"

// Fields of every record of a table, in table order (the order of GetRecord).
struct TRDMColumns {
  std::vector<std::int32_t> IDs;
  // Per field asked, per record: the value as AsString gives it ("" where Found is false).
  std::vector<std::vector<Text>> Texts;
  // Per field asked, per record: false where a reference leads to no record.
  std::vector<std::vector<bool>> Found;
};

struct IRDMTableColumns : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{F324F844-97AD-4852-B1D4-C515DEC2CE21}");
  // Reads the fields of every record of the table (of a detail table: of its owner record) in
  // one query. A name "Ref.Field" (field names hold no ".") stands for Field of the record
  // that the reference field Ref refers to, as GetFieldValue (Ref)->ReferencedRecord () gives
  // it; where there is none (no value, or Ref is no reference field) Found is false. Raises the
  // error AsString raises for a field the table does not define, and for a Field the referred
  // table does not define when some record refers to a record.
  virtual TRDMColumns ReadColumns(const std::vector<Text>& fieldNames) = 0;
};
