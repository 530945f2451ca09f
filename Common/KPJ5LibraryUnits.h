// The start and stop order of the library's units: what runs when the tool library is loaded
// and, in reverse, when it is unloaded.
#pragma once

// Starts the units in dependency order: seeds the process-wide pseudo-random generator from
// the clock (the archive encryption draws from it), builds the data-type name tables, then
// registers the drawing symbols.
// A second call while started does nothing. When a step fails, the steps already done are
// stopped again and the error passes on.
void InitializeLibraryUnits();

// Stops the started units in reverse order; does nothing when they are not started.
void FinalizeLibraryUnits() noexcept;

// True between InitializeLibraryUnits and FinalizeLibraryUnits.
bool LibraryUnitsInitialized();
