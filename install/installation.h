// An installation as one run of its program reads it before the catalogue:
// the configuration found from the program file, its values and settings, the
// host configuration, and the paths a run composes from them. The tools that
// serve or check an installation read it here, so that they serve the files
// the program will.
#pragma once

#include "base/path.h"
#include "install/config_place.h"
#include "install/host_config.h"
#include "install/program_config.h"
#include "run/context.h"

namespace torvel {

struct InstallationRead {
  ConfigFound config;  // where the configuration lies; its values' reading
  // The host configuration's reading; kCannotOpen also when the program
  // configuration was not read, so it names no host configuration.
  ConfigRead host{ConfigRead::Result::kCannotOpen};
  char users[kPathField] = "";  // host_dir + INF.SYS; "" unless the host's file was read
  ConfigNames looked_for = {};  // when no configuration was found: the names looked for

  bool read() const { return config.values.read() && host.read(); }
};

// Reads the installation of the program file a tool is given the path of
// (named_program_file: links followed as the program follows them) into run:
// the configuration's values and settings, then the host configuration. The
// configuration stays open in `config` for the language list
// (choose_catalogue). Nothing is told: the caller words each outcome.
[[nodiscard]] InstallationRead read_installation(const char* program, RunContext& run,
                                                 ProgramConfigFile& config);

// The user's dialogue file: dialogue_dir followed by the dialogue file's
// name of the call sign (argument 1: dialogue_file_name, the SSID read as a
// number and made the extension), kept as run.dialogue_path(), cut to
// kPathField - 1 characters.
void compose_dialogue_path(RunContext& run, const char* call);

// A callbook directory that is a link is followed once: a run that takes its
// files from the build it leads to reads one build from start to end, however
// often the link is switched meanwhile. run.callbook_dir is left alone when
// it is no link.
void follow_callbook_link(RunContext& run);

}  // namespace torvel
