// The sysop's log: one line for every run that ends in a failure, and the
// notes of torvel-host, where the sysop reads them and no user does.
//
// The program configuration may name a log file in a line of its own:
//     ;log=/var/log/torvel.log
// ("#log=" too; "log" in any case; blanks around the path dropped). To the
// value lines it is a comment, so older configurations, and older programs,
// read the file as before. The path is composed like every other (a drive
// X: through TORVEL_DRIVE_X) and must name a fixed place: absolute or on a
// drive. A path longer than its field is refused, never cut (a cut path could
// name some other file). Without a usable setting the lines go to the system
// log.
//
// A log file line:  "2026-12-20 10:31:07Z torvel[4711]: Q1ABC-7: TEXT"
// A system log message carries the same tag and text; the log stamps the time.
#pragma once

#include <cstddef>

#include "base/path.h"
#include "platform/log.h"

namespace torvel {

struct LogSetting {
  int line = 0;                // physical line of the setting; 0: there is none
  char path[kPathField] = {};  // as written; "" when too long
  bool too_long = false;       // more than kPathField - 1 characters: refused
};

// Finds the first setting in the program configuration at config_path; the
// file is read only for this, so only failing runs pay for it.
LogSetting find_log_setting(const char* config_path);

// Whether a log path names a fixed place: it begins with "/", "\" or a drive.
// A relative one would put the log wherever the host runs the program.
bool names_a_fixed_place(const char* path);

// Whether the lines may go to the setting's file: there is a setting, its path
// is not refused as too long and names a fixed place.
bool names_a_log_file(const LogSetting& setting);

// Writes one line for the sysop: to the file named in the configuration at
// config_path (nullptr or "": none), else to the system log at `system_log`.
// `tag` is the program's name. Control bytes of the text are shown as "?",
// so no text can forge a line. When a file is named but the line cannot go
// there (a full disk, a link in its place, a refused setting), the system
// log's line says why after the text. False when neither took the line.
bool write_sysop_line(const char* config_path, const char* tag, const char* text,
                      const char* system_log = platform::kSystemLogSocket);

// Sends one line for the sysop to the system log alone, made printable and
// tagged as above. False when the log took nothing.
bool write_system_log_line(const char* tag, const char* text,
                           const char* system_log = platform::kSystemLogSocket);

}  // namespace torvel
