// Walks a whole model through the read interfaces into a text, so that two models (or one
// model before and after a round trip) can be compared, and builds the sample model the
// engine tests share.
#pragma once

#include <functional>

#include "Interfaces/RDMEngineIntf.h"
#include "support/ModelBuilder.h"
#include "support/TestSupport.h"

// Every database, table, field definition (type and text), macro, record (ID and every value,
// references followed) and detail table, in model order, one line each. Lookups are checked
// on the way (by ID, by field value, by name); a failed check is a line starting with "!!".
Text WalkModel(const ComPtr<IRDMModel>& model);

// A model with what the comparers read: "BusinessDB" with "Summary" (macros), "TradeSummary"
// (a "SummaryDetail" sub-table with macros), "GrossRateTempletDict" (detail tables
// "TempletDetail"), "GrossRateTempletItem" (references), "Resource" (field rules), and a
// second database "ProjectDB" with "BidNode".
void BuildSampleModel(TModelBuilder& builder);

// The sqlite3 shell on a file: runs the SQL and gives what it printed (stdout and stderr).
Text SqliteShell(const Text& file, const Text& sql);
// The hand-built model example of docs/model-format.md, as SQL for the shell.
Text HandBuiltModelSql();
