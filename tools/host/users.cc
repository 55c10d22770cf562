#include "tools/host/users.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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
  config_name_for(program.c_str(), run.config_path, sizeof run.config_path);
  bool found = read_program_values();
  if (!found) {
    size_t slash = program.rfind('/');
    std::string name = slash == std::string::npos ? program : program.substr(slash + 1);
    char bare[kPathField];
    config_name_for(name.c_str(), bare, sizeof bare);
    if (!platform::find_on_search_path(bare, run.config_path, sizeof run.config_path)) {
      snprintf(run.config_path, sizeof run.config_path, "%s", bare);
    }
    found = read_program_values();
  }
  if (found) {
    paths.config = run.config_path;
    paths.dialogue_dir = run.dialogue_dir;
    if (read_host_config().result == HostConfigRead::Result::kRead) {
      paths.users = std::string(run.host_dir) + kUserFileName;
    }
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

DialogueLock::~DialogueLock() {
  if (fd_ >= 0) close(fd_);
}

bool DialogueLock::take(const std::string& dialogue_dir, const std::string& call) {
  if (dialogue_dir.empty()) return true;
  std::string name;
  for (char c : call) name += c == '-' ? '.' : upper(c);
  char path[kPathField];
  if (!platform::translate_path((dialogue_dir + name + ".LCK").c_str(), path, sizeof path)) {
    return true;
  }
  fd_ = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return true;
  int r;
  do {
    r = flock(fd_, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r == 0) return true;
  bool held = errno == EWOULDBLOCK;
  close(fd_);
  fd_ = -1;
  return !held;
}

}  // namespace torvel::host
