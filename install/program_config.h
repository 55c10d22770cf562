// The program configuration's contents: values 1 to 5 (the host
// configuration's path, the dialogue and callbook directories, the layout,
// the list limit), the ;key=value settings, and the language list that
// chooses a user's catalogue.
//
// Nothing here ends a run or tells a user anything: each reading returns what
// it came to, and the program and the tools word a failure their own way.
#pragma once

#include <cstddef>

#include "base/path.h"
#include "platform/file.h"
#include "run/context.h"

namespace torvel {

// The longest path a configuration value may give. Its field leaves room for
// the longest name the program appends to a directory ("\wp\MOLK_WP.NDX", a
// dialogue file name), so no composed path is ever cut into another file's.
inline constexpr size_t kLongestPathValue = kPathField - 1 - 32;

// What reading one configuration file came to.
struct ConfigRead {
  enum class Result {
    kRead,
    kCannotOpen,
    kLineTooLong,  // a line longer than a text line, or a path value than a path
  };
  Result result = Result::kRead;
  int line = 0;  // kLineTooLong: the physical line refused

  bool read() const { return result == Result::kRead; }
};

// The program configuration of a run, open from the reading of its values to
// the choice of the catalogue: it is opened and read once, and the language
// list is read on from where the values end.
struct ProgramConfigFile {
  platform::File file;
  int64_t list_start = 0;  // the byte after the fifth value line
  int lines_before_list = 0;
  // The physical line of each value read (0 for one the file lacks): the
  // update rewrites value 3's line for its check.
  int value_line[5] = {};
};

// Reads values 1 to 5 of the configuration at run.config_path into
// host_config_path, dialogue_dir, callbook_dir, old_layout and list_limit:
// the first five lines that are not empty once cleaned; a value the file
// lacks is empty. The file stays open in `config` for the language list.
[[nodiscard]] ConfigRead read_program_values(ProgramConfigFile& config, RunContext& run);

// Reads the settings (base/settings.h) of the configuration open in `config`
// into run, each from the first line of its key; a value that is refused
// leaves the default:
//   sequence_limit  ;line-limit=N, 1 to 99 (default 50)
//   guest_language  ;guest-language=N, 0 to 127 (default 0): the language of
//                   a caller whose record the user file does not hold
//   usage_log       ;usage-log=PATH, a path from "/", "\" or a drive (default
//                   none): the usage log (run/usage_log.h)
//   user_layout_setting  ;user-layout=360|380 (default none: the user file's
//                   bytes tell, run/user_file.h); another value is refused
// Reads the whole file; lines too long are passed over here, as no setting.
void read_program_settings(ProgramConfigFile& config, RunContext& run);

// The value of ;line-limit=, or -1 when it is no number from 1 to 99.
int read_sequence_limit(const char* value);
// The value of ;guest-language=, or -1 when it is no number from 0 to 127.
int read_guest_language(const char* value);

// What the choice of a catalogue came to. kCannotRead: the configuration
// could not be read on (its values were never read, say).
struct CatalogueChoice {
  enum class Result { kOwnLanguage, kFallback, kCannotRead, kLineTooLong };
  Result result = Result::kFallback;
  int line = 0;  // kLineTooLong: the physical line refused
};

// Puts the catalogue path for `language` (the fallback: language 0) into dst:
// the value lines from the sixth on are the language list, and the path is
// the line's text after its leading blanks, cleaned; "" when the list is
// empty. It reads on in the configuration its values came from (any number of
// times); dst is left alone unless the result is kOwnLanguage or kFallback.
[[nodiscard]] CatalogueChoice choose_catalogue(ProgramConfigFile& config, int language, char* dst,
                                               size_t dst_size);

}  // namespace torvel
