#include "tools/host/users.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "run/context.h"
#include "driver/config.h"
#include "run/user_record.h"
#include "platform/file.h"
#include "platform/host_path.h"
#include "platform/program.h"

namespace torvel::host {

InstallationPaths find_installation(const std::string& program) {
  static RunContext run;  // the driver's readers fill the run context
  run = RunContext();
  set_context(&run);
  InstallationPaths paths;
  // The program finds its configuration from the file it was started from,
  // not from the link that named it.
  char resolved[PATH_MAX];
  std::string file = realpath(program.c_str(), resolved) ? std::string(resolved) : program;
  config_name_for(file.c_str(), run.config_path, sizeof run.config_path);
  const std::string beside = run.config_path;
  ProgramConfigFile beside_config;
  ProgramConfigFile found_config;
  ProgramConfigFile* config = &beside_config;
  bool found = read_program_values(beside_config);
  char bare[kPathField];
  if (!found) {
    size_t slash = file.rfind('/');
    std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    config_name_for(name.c_str(), bare, sizeof bare);
    if (!platform::find_on_search_path(bare, run.config_path, sizeof run.config_path)) {
      snprintf(run.config_path, sizeof run.config_path, "%s", bare);
    }
    config = &found_config;
    found = read_program_values(found_config);
  }
  if (!found) {
    char here[PATH_MAX];
    paths.missing = "no program configuration: neither " + beside + " nor " + bare + " in " +
                    (getcwd(here, sizeof here) ? here : ".") + " or along PATH";
    set_context(nullptr);
    return paths;
  }
  paths.config = run.config_path;
  paths.dialogue_dir = run.dialogue_dir;
  read_program_settings(*config);
  paths.user_layout = user_layout_of_size(run.user_layout_setting);
  const HostConfigRead host = read_host_config();
  switch (host.result) {
    case HostConfigRead::Result::kRead:
      paths.users = std::string(run.host_dir) + kUserFileName;
      break;
    case HostConfigRead::Result::kCannotOpen:
      paths.missing = std::string("cannot read the host configuration ") + run.host_config_path +
                      " that " + paths.config + " names";
      break;
    case HostConfigRead::Result::kLineTooLong:
      paths.missing = std::string(run.host_config_path) + " line " + std::to_string(host.line) +
                      " is too long";
      break;
  }
  set_context(nullptr);
  return paths;
}

long find_user_record(const std::string& users_path, const std::string& call,
                      const UserLayout* setting) {
  platform::File file;
  if (users_path.empty() || !file.open(users_path.c_str(), platform::File::kWholeFile)) return -2;
  UserFileReader bytes(file);
  return find_user_record(bytes, call, setting);
}

long find_user_record(UserFileBytes& users, const std::string& call, const UserLayout* setting) {
  char wanted[kUserCallField];
  if (!user_call_of(call.c_str(), wanted)) return -1;
  const UserLayout& layout = *decide_user_layout(users, setting).layout;
  uint8_t record[kUserCallField];
  for (long number = 0;
       users.read_at(number * static_cast<int64_t>(layout.record_size), record, sizeof record);
       ++number) {
    if (record_holds_call(record, wanted)) {
      // The record must be whole, as the program reads it.
      uint8_t whole[kLargestUserRecord];
      return read_caller_record(users, layout, number, wanted, whole) ? number : -1;
    }
  }
  return -1;
}

}  // namespace torvel::host
