// The program's configuration (beside the program, extension .CFG) and the
// host's configuration file that it names, and the whole-line reading that
// they share with the message catalogues.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/context.h"
#include "platform/file.h"

namespace torvel {

// The longest line of a configuration file or a catalogue, not counting its
// line feed. Any longer line is refused, never cut or split.
inline constexpr size_t kLongestTextLine = 4096;

// The longest path a configuration value may give. Its field leaves room for
// the longest name the program appends to a directory ("\wp\MOLK_WP.NDX", a
// dialogue file name), so no composed path is ever cut into another file's.
inline constexpr size_t kLongestPathValue = kPathField - 1 - 32;

// Reads a text-mode file one whole physical line at a time.
class TextLines {
 public:
  enum class Read { kLine, kEnd, kTooLong };

  explicit TextLines(platform::File& file) : file_(file) {}

  // The next line, with its line feed when it has one. kTooLong leaves the
  // file inside that line.
  Read next();
  char* text() { return line_; }
  // Physical number of the line read last, from 1.
  int number() const { return number_; }

 private:
  platform::File& file_;
  int number_ = 0;
  char line_[kLongestTextLine + 2];  // the line, its line feed and the NUL
};

// Refuses a line that is too long, or a value too long for its field:
// prints "%s line %d is too long.\n\n" with the file's path and the physical
// line number and ends the run, status 0. The form of "%s Cannot be
// opened.\n\n", for the files read before the catalogue is open.
[[noreturn]] void refuse_long_line(const char* path, int line);

// Value-line cleaning, in place: leading bytes 1 to 20 and 128 to 255 skipped,
// everything from the first line feed, ";" or "#" dropped, trailing blanks removed.
void clean_value_line(char* line);

// The configuration's name for a program path: the file name's extension,
// from its first ".", replaced by ".CFG" (appended when there is none).
void config_name_for(const char* program_path, char* out, size_t out_size);

// Reads values 1 to 5 of the program configuration at context().config_path:
// the first five lines that are not empty once cleaned. False when it cannot
// be opened; a line or path value too long ends the run (refuse_long_line).
[[nodiscard]] bool read_program_values();

// Finds and reads the program configuration; fills config_path,
// host_config_path, dialogue_dir, callbook_dir, old_layout and list_limit.
// Failure prints "%s Cannot be opened.\n\n" and ends the run, status 0.
void read_program_config(const char* argv0);

// Puts the catalogue path for `language` (the fallback: language 0) into dst:
// the value lines from the sixth on are the language list, and the path is
// the line's text after its leading blanks, cleaned. Returns 1 for the
// language's own entry, 0 for the fallback. When the program configuration
// cannot be opened, prints "Cannot open %s" and ends the run, status 0; a
// line too long ends it by refuse_long_line.
int choose_catalogue(int language, char* dst, size_t dst_size);

// Reads host_line4, host_dir, host_line11 and host_line12. With `quiet`, a
// file that cannot be opened or that has a line too long leaves the fields
// empty and returns false. Otherwise the first ends the run with the fatal
// open failure, the second with "%s line %d is too long.\n" and message 27
// (status 0): the catalogue is open by then.
bool read_host_config(bool quiet = false);

}  // namespace torvel
