#include "tools/host/users.h"

#include <cstdint>

#include "install/installation.h"
#include "platform/file.h"
#include "run/context.h"
#include "run/user_record.h"
#include "tools/common/program_config.h"

namespace torvel::host {

InstallationPaths find_installation(const std::string& program) {
  RunContext run;
  ProgramConfigFile config;
  const InstallationRead read = read_installation(program.c_str(), run, config);
  InstallationPaths paths;
  paths.missing = tools::program_config_problem(read, run);
  // A configuration found with a line too long still tells by its log
  // setting where the sysop reads of it.
  if (read.config.values.result != ConfigRead::Result::kCannotOpen) paths.config = run.config_path();
  if (!paths.missing.empty()) return paths;
  paths.dialogue_dir = run.dialogue_dir();
  paths.user_layout = user_layout_of_size(run.user_layout_setting);
  switch (read.host.result) {
    case ConfigRead::Result::kRead: paths.users = read.users; break;
    case ConfigRead::Result::kCannotOpen:
      paths.missing = std::string("cannot read the host configuration ") + run.host_config_path() +
                      " that " + paths.config + " names";
      break;
    case ConfigRead::Result::kLineTooLong:
      paths.missing = std::string(run.host_config_path()) + " line " +
                      std::to_string(read.host.line) + " is too long";
      break;
  }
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
