/*
 * Delivers one line of text to the sysop. write_sysop_line() replaces control bytes, looks the log
 * setting up afresh on each call and tries the named file first. An unusable setting or a failed
 * append falls through to the system log.
 */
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

// A syslog priority is facility times 8 plus severity, here 27, sent as "<27>".
constexpr int kDaemonError = 3 * 8 + 3;  // facility daemon, severity error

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
  // A line too long comes in pieces; the rest of one is no line of its own.
  bool inside_long_line = false;
  int line = 0;
  for (;;) {
    TextLines::Read read = lines.next();
    if (read == TextLines::Read::kEnd) return setting;
    bool continues = inside_long_line;
    if (!continues) ++line;
    inside_long_line = read == TextLines::Read::kTooLong;
    if (continues || inside_long_line) continue;
    if (const char* path = setting_value(lines.text(), kLogKey); path && *path) {
      setting.line = line;
      // The first setting with a value decides, even when too long: path then stays empty and no
      // later setting is tried.
      setting.too_long = strlen(path) >= sizeof setting.path;
      if (!setting.too_long) copy_text(setting.path, path);
      return setting;
    }
  }
}

bool names_a_fixed_place(const char* path) {
  if (path[0] == '/' || path[0] == '\\') return true;
  return platform::is_drive_path(path);
}

bool names_a_log_file(const LogSetting& setting) {
  return setting.line > 0 && !setting.too_long && names_a_fixed_place(setting.path);
}

bool write_sysop_line(const char* config_path, const char* tag, const char* text) {
  char clean[2048];
  copy_text(clean, text);
  make_printable(clean);
  const LogSetting setting = find_log_setting(config_path);
  if (names_a_log_file(setting)) {
    char stamp[32];
    platform::utc_timestamp(stamp, sizeof stamp);
    char line[2200];
    int n =
        snprintf(line, sizeof line, "%s %s[%ld]: %s\n", stamp, tag, platform::process_id(), clean);
    // snprintf returns the length it needed, so n at or above the buffer size means a cut line,
    // which is not written.
    if (n > 0 && static_cast<size_t>(n) < sizeof line &&
        platform::append_log_line(setting.path, line, static_cast<size_t>(n))) {
      return true;
    }
  }
  char message[2200];
  int n = snprintf(message, sizeof message, "<%d>%s[%ld]: %s", kDaemonError, tag,
                   platform::process_id(), clean);
  return n > 0 && static_cast<size_t>(n) < sizeof message &&
         platform::send_system_log(message, static_cast<size_t>(n));
}

}  // namespace torvel
