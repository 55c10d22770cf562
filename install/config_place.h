// Where a program's configuration lies: beside the program file, under the
// program's name up to its first "." with ".CFG"; else that bare name in the
// current directory and then along PATH. Names match case-blind (the
// platform's host paths), so TORVEL.CFG serves a program named torvel.
#pragma once

#include <cstddef>

#include "base/path.h"
#include "install/program_config.h"
#include "run/context.h"

namespace torvel {

// The configuration's name for a program path: the file name's extension,
// from its first ".", replaced by ".CFG" (appended when there is none). ""
// when it would not fit, never a cut name (which could be the program's own).
// Returns the name's length.
size_t config_name_for(const char* program_path, char* out, size_t out_size);

// The bare name looked for along the search path: the configuration's name
// for the program path's file name (after its last "/", "\" or drive colon).
void bare_config_name_for(const char* program_path, char* out, size_t out_size);

// The two names the search looks for, for a tool to tell where it looked.
struct ConfigNames {
  char beside[kPathField];  // config_name_for the program file
  char bare[kPathField];    // bare_config_name_for it
};
ConfigNames config_names_for(const char* program);

// The program file of the running program, as the system names it (every
// link followed; argv0 when the system cannot tell).
void running_program_file(const char* argv0, char (&out)[kPathField]);

// The program file a tool is given the path of, as the program started from
// that path names itself (every link followed); the path as given when it
// names nothing.
void named_program_file(const char* path, char (&out)[kPathField]);

// Where the configuration was found.
enum class ConfigPlace { kBesideProgram, kCurrentDirectory, kSearchPath, kNotFound };

struct ConfigFound {
  ConfigPlace place = ConfigPlace::kNotFound;
  ConfigRead values;  // kCannotOpen with kNotFound, else the values' reading
};

// Finds the configuration of the program file `program` and reads its values
// (read_program_values) into run. run.config_path names the file read, or,
// when nothing was found, the last name looked for (the bare name when the
// search found none). A configuration beside the program that refuses a line
// is not looked past: the program's own is refused, not replaced.
[[nodiscard]] ConfigFound find_program_config(const char* program, RunContext& run,
                                              ProgramConfigFile& config);

}  // namespace torvel
