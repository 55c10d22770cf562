#include "tools/update/installation.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/text.h"
#include "install/config_place.h"
#include "install/program_config.h"
#include "platform/host_path.h"
#include "run/context.h"

namespace torvel::update {

std::string unreadable(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? "there is no such file" : std::strerror(errno);
  }
  if (!S_ISREG(st.st_mode)) return "it is no regular file";
  const passwd* user = getpwuid(geteuid());
  return (user ? std::string(user->pw_name) : std::to_string(geteuid())) + " cannot read it";
}

std::string find_program_config(const std::string& program) {
  char file[kPathField];
  named_program_file(program.c_str(), file);
  RunContext run;
  ProgramConfigFile config;
  const ConfigFound found = torvel::find_program_config(file, run, config);
  if (found.place == ConfigPlace::kNotFound || !found.values.read()) return "";
  return host_path(run.config_path());
}

ProgramValues read_program_values(const std::string& config) {
  ProgramValues values;
  RunContext run;
  if (config.size() >= kPathField) {
    values.problem = "the path " + config + " is too long";
    return values;
  }
  run.paths.set(RunPaths::kConfigPath, config.c_str());
  ProgramConfigFile file;
  const ConfigRead read = torvel::read_program_values(file, run);
  if (read.result == ConfigRead::Result::kCannotOpen) {
    values.problem = "cannot read the program configuration " + config + ": " + unreadable(config);
    return values;
  }
  if (read.result == ConfigRead::Result::kLineTooLong) {
    values.problem = config + " line " + std::to_string(read.line) + " is too long";
    return values;
  }
  values.dialogue_dir = run.dialogue_dir();
  values.callbook_dir = run.callbook_dir();
  values.old_layout = run.old_layout != 0;
  values.callbook_line = file.value_line[2];
  return values;
}

std::string host_path(const std::string& composed) {
  char out[platform::kHostPath];
  if (!platform::translate_path(composed.c_str(), out, sizeof out)) return "";
  return out;
}

}  // namespace torvel::update
