// The host's configuration, which the program configuration names and the
// program only reads: of its lines counted from 1 ("#" lines not counted),
// line 4 (the station's name, macro $c), line 5 (the host directory, where
// INF.SYS and the white pages lie) and lines 11 and 12 (macros $V and $O).
#pragma once

#include "install/program_config.h"
#include "run/context.h"

namespace torvel {

// Reads station_name, host_dir, node_name and node_location from the file at
// run.host_config_path, each cut at its first ";" or "#". A failure leaves
// them empty. A quoted text longer than its field is cut to it (it names no
// file); a host directory longer than a path value is refused.
[[nodiscard]] ConfigRead read_host_config(RunContext& run);

}  // namespace torvel
