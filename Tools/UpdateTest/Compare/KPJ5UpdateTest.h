// The project comparison of the upgrade test: the comparers of unit and tender/bid projects,
// the macro analysis, and the rounding and number format of their reports.
#pragma once

#include "Tools/UpdateTest/Compare/KPJ5BaseFileComparer.h"
#include "Tools/UpdateTest/Compare/KPJ5BidFileComparer.h"
#include "Tools/UpdateTest/Compare/KPJ5JobFileComparer.h"
#include "Tools/UpdateTest/Compare/KPJ5MacroParser.h"
#include "Tools/UpdateTest/Report/KPJ5Numbers.h"
