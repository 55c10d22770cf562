#include "tools/update/installation.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "base/text.h"
#include "driver/config.h"
#include "platform/file.h"
#include "platform/host_path.h"
#include "platform/output_capture.h"
#include "platform/program.h"
#include "run/context.h"
#include "run/fatal.h"
#include "run/text_lines.h"

namespace torvel::update {
namespace {

// The program's readers end a run on a refused file; here that is a problem
// to tell, not the end of the job.
struct RunEnded : std::runtime_error {
  RunEnded() : std::runtime_error("ended") {}
};
[[noreturn]] void throw_run_ended(int) { throw RunEnded(); }

// Reads values 1 to 5 through the program's reader into `run`. False when
// the file cannot be opened; `problem` says why a file was refused.
bool read_values(const std::string& config, RunContext& run, std::string& problem) {
  set_context(&run);
  copy_text(run.config_path, config.c_str());
  ProgramConfigFile file;
  // What a refused file would tell a user stays here.
  std::string shown;
  platform::capture_output(&shown);
  set_end_run_hook(throw_run_ended);
  forget_last_failure();
  bool read = false;
  try {
    read = torvel::read_program_values(file);
  } catch (const RunEnded&) {
    problem = last_failure()[0] ? last_failure() : "a line of " + config + " is refused";
    read = true;
  }
  set_end_run_hook(nullptr);
  platform::capture_output(nullptr);
  static RunContext idle;
  set_context(&idle);
  return read;
}

bool readable(const std::string& config) {
  RunContext run;
  std::string problem;
  return config.size() < sizeof run.config_path && read_values(config, run, problem);
}

}  // namespace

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
  char real[PATH_MAX];
  const std::string path = realpath(program.c_str(), real) ? std::string(real) : program;
  char name[kPathField];
  config_name_for(path.c_str(), name, sizeof name);
  if (name[0] && readable(name)) return host_path(name);
  const std::string file = path.substr(path.rfind('/') + 1);
  char bare[kPathField];
  config_name_for(file.c_str(), bare, sizeof bare);
  char found[kPathField];
  if (bare[0] && platform::find_on_search_path(bare, found, sizeof found) && readable(found)) {
    return host_path(found);
  }
  return "";
}

ProgramValues read_program_values(const std::string& config) {
  ProgramValues values;
  RunContext run;
  if (config.size() >= sizeof run.config_path) {
    values.problem = "the path " + config + " is too long";
    return values;
  }
  if (!read_values(config, run, values.problem)) {
    values.problem = "cannot read the program configuration " + config + ": " + unreadable(config);
    return values;
  }
  if (!values.problem.empty()) return values;
  values.dialogue_dir = run.dialogue_dir;
  values.callbook_dir = run.callbook_dir;
  values.old_layout = run.old_layout != 0;
  // The physical line of value 3, counted by the rule the reader counts by.
  platform::File file;
  if (file.open(config.c_str(), platform::File::kWholeFile)) {
    TextLines lines(file);
    int value = 0;
    for (TextLines::Read read; (read = lines.next()) != TextLines::Read::kEnd;) {
      if (read == TextLines::Read::kTooLong) break;
      if (cleans_to_nothing(lines.text())) continue;
      clean_value_line(lines.text());
      if (lines.text()[0] != '\0' && ++value == 3) {
        values.callbook_line = lines.number();
        break;
      }
    }
  }
  return values;
}

std::string host_path(const std::string& composed) {
  char out[platform::kHostPath];
  if (!platform::translate_path(composed.c_str(), out, sizeof out)) return "";
  return out;
}

}  // namespace torvel::update
