// The weekly update of a Torvel node: the licence archive (a file, or a URL
// fetched afresh) unpacked, imported, built beside the callbook link,
// checked with torvel-check as the program would see it, and only then
// switched in; on any failure the link stays as it was, so users keep the
// old callbook. Old dialogue and lock files are expired at every run. One
// line for the sysop either way: in the ;log= file of the configuration
// (else the system log), and on standard output (standard error on failure).
#pragma once

#include <ostream>
#include <string>

namespace torvel::update {

struct JobOptions {
  std::string settings_file;  // the key=value settings (settings.h)
  bool allow_shrink = false;  // put in a build of under half the stations in service
  std::string self_dir;       // where torvel-update lies, for the tools beside it
};

// Runs the update. 0 when the new callbook went into service, 1 when
// anything failed (the callbook in service then stays as it was).
int run_update(const JobOptions& options, std::ostream& out, std::ostream& err);

// Signals that stop the job: the step running ends (its child is passed the
// signal), the job fails with the old build in service.
void install_stop_handlers();

}  // namespace torvel::update
