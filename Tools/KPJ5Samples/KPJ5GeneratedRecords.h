// The generated records of benchmark models: up to a million records per dictionary table,
// written by one SQL script per table after the standard records, their values drawn from
// the seed by the script itself, so that a model of realistic size takes seconds, not hours.
#pragma once

#include <cstdint>
#include <vector>

#include "Interfaces/RDMModelEditorIntf.h"

// What the generated records of one model are made of.
struct TGeneratedRecords {
  std::int32_t Count = 0;    // records per dictionary table
  std::uint64_t Seed = 1;    // the same seed writes the same values
  bool CategoryIDs = false;  // fee categories carry "TradeSummaryID" (version 2 on)
  bool RiskFee = false;      // templates still hold the risk fee FXF (version 1)
  double BillTotal = 0;      // what every bill item adds up to (the first fee line)
};

// Each appends `Count` records (with their detail records) after the table's standard ones,
// which the table already holds; the editor's errors pass on.
void AddGeneratedCategories(IRDMModelEditor& editor, const Text& table, const Text& codePrefix,
                            const Text& description, bool withRate, const TGeneratedRecords& plan);
void AddGeneratedTemplates(IRDMModelEditor& editor, const TGeneratedRecords& plan);

// A kind of resource or bill item that generated ones repeat, in turn.
struct TGeneratedKind {
  Text Code;  // resources: the code the generated ones number on
  Text Description;
  Text Unit;
  double Price = 0;  // resources only
};
// Generated resource k (from 0) repeats kind (5 + k) mod the kinds, as the standard ones do.
void AddGeneratedResources(IRDMModelEditor& editor, const std::vector<TGeneratedKind>& kinds,
                           const TGeneratedRecords& plan);
// The bill items also make the table's last standard item take what the generated ones leave,
// so that all of them still add up to BillTotal.
void AddGeneratedBillItems(IRDMModelEditor& editor, const std::vector<TGeneratedKind>& kinds,
                           const TGeneratedRecords& plan);
