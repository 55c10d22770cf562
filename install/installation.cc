#include "install/installation.h"

#include <cstring>

#include "base/call_sign.h"
#include "base/text.h"
#include "platform/host_path.h"
#include "run/user_file.h"

namespace torvel {

InstallationRead read_installation(const char* program, RunContext& run,
                                   ProgramConfigFile& config) {
  InstallationRead read;
  char file[kPathField];
  named_program_file(program, file);
  read.config = find_program_config(file, run, config);
  if (read.config.place == ConfigPlace::kNotFound) read.looked_for = config_names_for(file);
  if (!read.config.values.read()) return read;
  read_program_settings(config, run);
  read.host = read_host_config(run);
  if (read.host.read() && !compose_path(read.users, run.host_dir(), kUserFileName)) {
    read.users[0] = '\0';
  }
  return read;
}

void compose_dialogue_path(RunContext& run, const char* call) {
  char name[kLongestDialogueName + 1];
  const bool named = dialogue_file_name(call, name, sizeof name);
  // Built where it is kept; the directory (a path value) always fits whole.
  char* path = run.paths.room();
  const size_t at = run.paths.length(RunPaths::kDialogueDir);
  memcpy(path, run.dialogue_dir(), at);
  const size_t length = at + text_length(named ? name : call, kPathField - 1 - at);
  memcpy(path + at, named ? name : call, length - at);
  if (!named) {
    // A call of no call sign's shape is refused by the path it would have
    // had, argument 1 with "-" as ".", so the sysop reads what the host passed.
    for (char* c = path + at; c < path + length; ++c) {
      if (*c == '-') *c = '.';
    }
  }
  run.paths.keep(RunPaths::kDialoguePath, length);
}

void follow_callbook_link(RunContext& run) {
  char* callbook = run.paths.room();
  if (platform::resolve_directory_link(run.callbook_dir(), callbook, kLongestPathValue + 1)) {
    run.paths.keep(RunPaths::kCallbookDir, text_length(callbook));
  }
}

}  // namespace torvel
