// The program's configuration (beside the program, extension .CFG) and the
// host's configuration file that it names, and the whole-line reading that
// they share with the message catalogues.
#pragma once

#include <cstddef>
#include <cstdint>

#include "run/context.h"
#include "run/text_lines.h"

namespace torvel {

// The longest path a configuration value may give. Its field leaves room for
// the longest name the program appends to a directory ("\wp\MOLK_WP.NDX", a
// dialogue file name), so no composed path is ever cut into another file's.
inline constexpr size_t kLongestPathValue = kPathField - 1 - 32;

// The configuration's name for a program path: the file name's extension,
// from its first ".", replaced by ".CFG" (appended when there is none).
void config_name_for(const char* program_path, char* out, size_t out_size);

// The program configuration of a run, open from the reading of its values to
// the choice of the catalogue: it is opened and read once, and the language
// list is read on from where the values end.
struct ProgramConfigFile {
  platform::File file;
  int64_t list_start = 0;  // the byte after the fifth value line
  int lines_before_list = 0;
};

// Reads values 1 to 5 of the program configuration at context().config_path:
// the first five lines that are not empty once cleaned. False when it cannot
// be opened; a line or path value too long ends the run (refuse_long_line).
[[nodiscard]] bool read_program_values(ProgramConfigFile& config);

// Reads the settings of the program configuration (base/settings.h) into the
// run context, each from the first line of its key; a value that is refused
// leaves the default:
//   sequence_limit  ;line-limit=N, 1 to 99 (default 50)
//   guest_language  ;guest-language=N, 0 to 127 (default 0): the language of
//                   a caller whose record the user file does not hold
//   usage_log       ;usage-log=PATH, a path from "/", "\" or a drive (default
//                   none): the usage log (base/usage_log.h)
//   user_layout_setting  ;user-layout=360|380 (default none: the user file's
//                   bytes tell, run/user_file.h); another value is refused
// Reads the whole file; lines too long are passed over here, as no setting.
void read_program_settings(ProgramConfigFile& config);

// The value of ;line-limit=, or -1 when it is no number from 1 to 99.
int read_sequence_limit(const char* value);
// The value of ;guest-language=, or -1 when it is no number from 0 to 127.
int read_guest_language(const char* value);

// Finds and reads the program configuration; fills config_path,
// host_config_path, dialogue_dir, callbook_dir, old_layout and list_limit.
// Failure tells the user the callbook is not available and ends the run,
// status 0; the sysop's log names the paths looked at.
void read_program_config(const char* argv0, ProgramConfigFile& config);

// Puts the catalogue path for `language` (the fallback: language 0) into dst:
// the value lines from the sixth on are the language list, and the path is
// the line's text after its leading blanks, cleaned. It reads on in the
// configuration its values came from (any number of times); when that fails,
// tells the user the callbook is not available and ends the run, status 0; a
// line too long ends it by refuse_long_line.
enum class CatalogueChoice { kOwnLanguage, kFallback };
CatalogueChoice choose_catalogue(ProgramConfigFile& config, int language, char* dst,
                                 size_t dst_size);

// What reading the host's configuration came to. The run reads it before the
// catalogue is open, so a failure is told only later, by report_host_config.
struct HostConfigRead {
  enum class Result { kRead, kCannotOpen, kLineTooLong };
  Result result = Result::kRead;
  int line = 0;  // kLineTooLong: the physical line refused
};

// Reads station_name, host_dir, node_name and node_location from the file at
// host_config_path. A failure leaves them empty.
[[nodiscard]] HostConfigRead read_host_config();

// Tells a failed read and ends the run, status 0: kCannotOpen with the fatal
// open failure, kLineTooLong with the failure
// end (the catalogue is open by then).
[[noreturn]] void report_host_config(const HostConfigRead& read);

}  // namespace torvel
