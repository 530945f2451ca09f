// The project comparison of the upgrade test: the comparers of unit and tender/bid projects,
// the macro analysis, and the rounding and number format of their reports.
#pragma once

#include "Tools/UpdateTest/KPJ5BaseFileComparer.h"
#include "Tools/UpdateTest/KPJ5BidFileComparer.h"
#include "Tools/UpdateTest/KPJ5JobFileComparer.h"
#include "Tools/UpdateTest/KPJ5MacroParser.h"
#include "Tools/UpdateTest/KPJ5Numbers.h"
