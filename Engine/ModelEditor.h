// The model editor (Interfaces/RDMModelEditorIntf.h), the changes the read interfaces also
// make (field texts, macro removal), and SQL scripts with the metadata following the tables.
#pragma once

#include "Engine/ModelStore.h"
#include "Interfaces/RDMModelEditorIntf.h"

ComPtr<IRDMModelEditor> NewModelEditor(const ComPtr<IRDMModel>& model);

void EditSetFieldText(TModelStore& store, const Text& schema, const Text& field, const Text& text);
void EditDeleteMacro(TModelStore& store, const Text& schema, const Text& code);

// Runs the script in one transaction; raises ERDMError and rolls everything back on failure.
void RunScript(TModelStore& store, const Text& sql);
