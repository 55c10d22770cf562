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
  if (read.host.read() && !compose_path(read.users, run.host_dir, kUserFileName)) {
    read.users[0] = '\0';
  }
  return read;
}

void compose_dialogue_path(RunContext& run, const char* call) {
  char name[kLongestDialogueName + 1];
  const bool named = dialogue_file_name(call, name, sizeof name);
  copy_text(run.dialogue_path, run.dialogue_dir);
  const size_t at = strlen(run.dialogue_path);
  copy_text(run.dialogue_path + at, sizeof run.dialogue_path - at, named ? name : call);
  if (named) return;
  // A call of no call sign's shape is refused by the path it would have had,
  // argument 1 with "-" as ".", so the sysop reads what the host passed.
  for (char* c = run.dialogue_path + at; *c; ++c) {
    if (*c == '-') *c = '.';
  }
}

void follow_callbook_link(RunContext& run) {
  char callbook[kPathField];
  if (platform::resolve_directory_link(run.callbook_dir, callbook, kLongestPathValue + 1)) {
    copy_text(run.callbook_dir, callbook);
  }
}

}  // namespace torvel
