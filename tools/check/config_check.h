// The checks of the configurations, the catalogues and the user file.
#pragma once

#include "tools/check/installation.h"
#include "tools/check/report.h"

namespace torvel::check {

// The program, its configuration (found as the program finds it) with every
// value, the drives and paths they need, the list limit, the settings and
// the sysop's log.
void check_program_config(Report& report, Installation& inst);
// Every catalogue of the language list: 38 blocks, 18 lines in block 1.
void check_catalogues(Report& report, Installation& inst);
// The host's configuration lines the program takes, and INF.SYS.
void check_host(Report& report, Installation& inst);

}  // namespace torvel::check
