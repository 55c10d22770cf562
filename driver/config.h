// The run's reading of its installation (install/), with the run's own
// endings: a configuration that cannot be read tells the user the callbook is
// not available and ends the run, status 0, and the sysop's log names the
// file (and the line refused).
#pragma once

#include <cstddef>

#include "install/program_config.h"

namespace torvel {

// Finds and reads the program configuration of the running program (argv0
// when the system cannot name it); fills config_path, host_config_path,
// dialogue_dir, callbook_dir, old_layout and list_limit. Failure ends the run
// before the catalogue is open.
void read_program_config(const char* argv0, ProgramConfigFile& config);

// The catalogue path for `language` into dst (choose_catalogue); a
// configuration that cannot be read on, or a line refused, ends the run.
void choose_run_catalogue(ProgramConfigFile& config, int language, char* dst, size_t dst_size);

// Tells a failed reading of the host configuration and ends the run, status
// 0: kCannotOpen with the fatal open failure, kLineTooLong with the failure
// end (the catalogue is open by then).
[[noreturn]] void report_host_config(const ConfigRead& read);

}  // namespace torvel
