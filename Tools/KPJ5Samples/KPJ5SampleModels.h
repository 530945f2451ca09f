// Sample data models of the pricing application, as its older versions wrote them: unit
// projects (pricing program, fee categories, unit-price templates, resources, bill items) and
// tender/bid project trees, at schema version 1 or 2 (or a newer one, for a refused project).
#pragma once

#include <cstdint>
#include <vector>

#include "Interfaces/RDMEngineIntf.h"
#include "Platform/Text.h"

// How the project-cost line of a unit's pricing program stands in the stored model.
enum class TSampleCost {
  Sum,        // the sum of the fee lines, as the current rule computes it
  WholeYuan,  // the sum rounded to whole yuan, as old versions stored it
  Stale,      // a value left from before the lines were last changed
  Missing,    // no project-cost line at all
};

struct TSampleUnitPlan {
  std::int32_t SchemaVersion = 2;
  Text Title;
  // The fee lines 分部分项工程费, 措施项目费, 其他项目费, 规费.
  double Lines[4] = {0, 0, 0, 0};
  double TaxRate = 9.0;    // percent of the four lines
  bool TaxRounded = true;  // the tax line is stored rounded to 2 decimals
  TSampleCost Cost = TSampleCost::Sum;
  double StaleCost = 0;               // the stored cost of TSampleCost::Stale
  bool ObsoleteMacro = false;         // the pricing program keeps the macro "DEZJF"
  bool DiscontinuedCategory = false;  // the fee categories keep the discontinued "ZY90" / "QD90"
  bool ObsoleteTemplate = false;      // the templates keep the 2008 template "DE2008-01"
  std::int32_t JZMJPosition = 1;      // position of "JZMJ" in the "SummaryDetail" macros
  std::int32_t Records = 0;           // records per dictionary table beyond the standard ones
  std::uint64_t Seed = 1;             // for the generated records
};

// The tax line and the project cost as the stored model holds them (Missing: cost 0).
struct TSampleUnitTotals {
  double Tax = 0;
  double Cost = 0;
};
TSampleUnitTotals SampleUnitTotals(const TSampleUnitPlan& plan);

// A unit-project model built after the plan, through the default engine.
ComPtr<IRDMModel> BuildSampleUnitModel(const TSampleUnitPlan& plan);

// What a tender/bid project model holds as its stored total besides the tree root.
enum class TSampleBidSummary {
  None,             // no "BidSummary" table: the tree root holds the total
  GrossRateType,    // "BidSummary" with "GrossRateTypeID" (1 = the project total), version 1
  SummaryItemType,  // "BidSummary" with "SummaryItemTypeID" (2 = the project total), version 2
};

struct TSampleBidUnit {
  std::int32_t Section = 0;  // index of its section node
  Text Name;
  double StoredAmount = 0;  // the amount its node holds (the unit's stored project cost)
};

struct TSampleBidPlan {
  std::int32_t SchemaVersion = 1;
  Text Title;
  TSampleBidSummary Summary = TSampleBidSummary::GrossRateType;
  std::vector<Text> Sections;
  std::vector<TSampleBidUnit> Units;
};

// A tender/bid project model: root, section and unit nodes; section and root amounts are the
// sums of the stored unit amounts. `unitIds` receives the node ID of each unit, in order.
ComPtr<IRDMModel> BuildSampleBidModel(const TSampleBidPlan& plan, std::vector<std::int32_t>& unitIds);

// Rounds to 2 decimals as a decimal text would (the value the text "%.2f" reads back as).
double RoundCents(double value);
