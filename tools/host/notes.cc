#include "tools/host/notes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "run/sysop_log.h"

namespace torvel::host {
namespace {

std::string g_config;

bool same_file(int fd, const struct stat& err) {
  struct stat other;
  return fstat(fd, &other) == 0 && other.st_dev == err.st_dev && other.st_ino == err.st_ino;
}

bool log_file_named() { return names_a_log_file(find_log_setting(g_config.c_str())); }

}  // namespace

bool error_is_connection() {
  struct stat err;
  if (fstat(STDERR_FILENO, &err) != 0) return true;  // no standard error to write to
  return same_file(STDOUT_FILENO, err) || same_file(STDIN_FILENO, err);
}

void set_notes_config(const std::string& config_path) { g_config = config_path; }

void note_for_sysop(const std::string& call, const std::string& text) {
  const bool to_error = !error_is_connection();
  if (to_error) fprintf(stderr, "torvel-host: %s\n", text.c_str());
  if (!to_error || log_file_named()) {
    (void)write_sysop_line(g_config.c_str(), "torvel-host", (call + ": " + text).c_str());
  }
}

}  // namespace torvel::host
