#include "tools/host/users.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/context.h"
#include "driver/config.h"
#include "driver/user_record.h"
#include "platform/file.h"
#include "platform/program.h"

namespace torvel::host {
namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_call(const char* record_text, const std::string& base) {
  size_t n = 0;
  for (; n < base.size(); ++n) {
    if (upper(record_text[n]) != upper(base[n])) return false;
  }
  return record_text[n] == '\0';
}

}  // namespace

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
  bool found = read_program_values();
  char bare[kPathField];
  if (!found) {
    size_t slash = file.rfind('/');
    std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    config_name_for(name.c_str(), bare, sizeof bare);
    if (!platform::find_on_search_path(bare, run.config_path, sizeof run.config_path)) {
      snprintf(run.config_path, sizeof run.config_path, "%s", bare);
    }
    found = read_program_values();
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

long find_user_record(const std::string& users_path, const std::string& call) {
  std::string base = call.substr(0, call.find('-'));
  platform::File file;
  if (users_path.empty() || !file.open(users_path.c_str())) return -2;
  uint8_t record[kUserRecordSize];
  for (long number = 0;; ++number) {
    long got = file.read(record, sizeof record);
    if (got < 0) return -2;
    if (got < static_cast<long>(sizeof record)) return -1;
    char text[8] = {};
    memcpy(text, record + kUserCallOffset, 7);  // the program reads at most 6 characters
    text[6] = '\0';
    if (same_call(text, base)) return number;
  }
}

}  // namespace torvel::host
