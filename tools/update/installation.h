// The installation the update serves, read as the program reads it: its
// configuration found where the program finds it, and the values the update
// needs from it (the dialogue directory, the callbook link, the layout).
#pragma once

#include <string>

namespace torvel::update {

// The configuration used when the program's own cannot be found.
inline constexpr char kSystemConfig[] = "/etc/torvel/torvel.CFG";

// Where the program at `program` finds its configuration: beside its real
// path (the name up to its first dot, then .CFG, matched case-blind), else by
// that bare name in the current directory and along PATH. The host path of
// the file found, or "" when there is none. The one place the update asks
// this, so that a shared installation reader can take its place.
std::string find_program_config(const std::string& program);

struct ProgramValues {
  std::string dialogue_dir;  // value 2, as written
  std::string callbook_dir;  // value 3, as written
  int callbook_line = 0;     // the physical line of value 3
  bool old_layout = false;   // value 4 is OLD
  std::string problem;       // why the values cannot be read, or ""
};

// Values 2 to 4 of the configuration at `config`, by the program's own rules.
ProgramValues read_program_values(const std::string& config);

// Why the file at `path` cannot be read: "there is no such file", "it is no
// regular file", or that this job's user cannot read it.
std::string unreadable(const std::string& path);

// The host path of a configured path (a drive X: through TORVEL_DRIVE_X,
// names matched case-blind), or "" for a drive that is not mapped.
std::string host_path(const std::string& composed);

}  // namespace torvel::update
