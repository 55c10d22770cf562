#include "run/sysop_log.h"

#include <cstdio>
#include <cstring>

#include "base/settings.h"
#include "base/text.h"
#include "run/text_lines.h"
#include "platform/file.h"
#include "platform/host_path.h"
#include "platform/log.h"

namespace torvel {
namespace {

constexpr int kDaemonError = 3 * 8 + 3;  // facility daemon, severity error
// The longest text a line carries; a longer one is cut.
constexpr size_t kLineText = 2047;

void make_printable(char* text) {
  for (char* c = text; *c; ++c) {
    auto b = static_cast<unsigned char>(*c);
    // As unsigned values, bytes from 0x80 up fail both tests and stay unchanged.
    if (b < 0x20 || b == 0x7f) *c = '?';
  }
}

}  // namespace

LogSetting find_log_setting(const char* config_path) {
  LogSetting setting;
  platform::File file;
  if (!config_path || !*config_path || !file.open(config_path, platform::File::kWholeFile)) {
    return setting;
  }
  TextLines lines(file);
  int line = 0;
  while (next_fitting_line(lines, line)) {
    if (const char* path = setting_value(lines.text(), kLogKey); path && *path) {
      setting.line = line;
      setting.too_long = strlen(path) >= sizeof setting.path;
      if (!setting.too_long) copy_text(setting.path, path);
      return setting;
    }
  }
  return setting;
}

bool names_a_fixed_place(const char* path) {
  if (path[0] == '/' || path[0] == '\\') return true;
  return platform::is_drive_path(path);
}

bool names_a_log_file(const LogSetting& setting) {
  return setting.line > 0 && !setting.too_long && names_a_fixed_place(setting.path);
}

bool write_system_log_line(const char* tag, const char* text, const char* system_log) {
  // Room for a line's text with the log file's path and why it failed.
  char clean[2 * (kLineText + 1)];
  copy_text(clean, text);
  make_printable(clean);
  char message[sizeof clean + 64];
  int n = snprintf(message, sizeof message, "<%d>%s[%ld]: %s", kDaemonError, tag,
                   platform::process_id(), clean);
  return n > 0 && static_cast<size_t>(n) < sizeof message &&
         platform::send_system_log(message, static_cast<size_t>(n), system_log);
}

bool write_sysop_line(const char* config_path, const char* tag, const char* text,
                      const char* system_log) {
  const LogSetting setting = find_log_setting(config_path);
  if (!names_a_log_file(setting)) {
    if (setting.line == 0) return write_system_log_line(tag, text, system_log);
    char refused[kLineText + 200];
    snprintf(refused, sizeof refused, "%s (not in the log file: the setting on line %d %s)",
             text, setting.line,
             setting.too_long ? "is longer than a path may be" : "names no fixed place");
    return write_system_log_line(tag, refused, system_log);
  }
  char clean[kLineText + 1];
  copy_text(clean, text);
  make_printable(clean);
  char stamp[32];
  platform::utc_timestamp(stamp, sizeof stamp);
  char line[sizeof clean + 128];
  int n =
      snprintf(line, sizeof line, "%s %s[%ld]: %s\n", stamp, tag, platform::process_id(), clean);
  platform::AppendFailure why = {};
  if (n > 0 && static_cast<size_t>(n) < sizeof line &&
      platform::append_log_line(setting.path, line, static_cast<size_t>(n), &why)) {
    return true;
  }
  char failed[sizeof clean + kPathField + sizeof why.reason + 32];
  snprintf(failed, sizeof failed, "%s (not in %s: %s)", clean, setting.path,
           why.reason[0] ? why.reason : "the line is too long");
  return write_system_log_line(tag, failed, system_log);
}

}  // namespace torvel
