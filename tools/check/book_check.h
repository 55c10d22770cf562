// The checks of the callbook's eight files and of the white pages.
#pragma once

#include "tools/check/installation.h"
#include "tools/check/report.h"

namespace torvel::check {

// The four families' index and data files: order, line length, index
// against data; and the callbook's age.
void check_callbook(Report& report, const Installation& inst, Progress& progress);
// The white pages' index and records.
void check_whitepages(Report& report, const Installation& inst);

}  // namespace torvel::check
