// Whole-line reading of the text files a run reads: the program and host
// configurations and the message catalogues.
#pragma once

#include <cstddef>

#include "platform/file.h"

namespace torvel {

// The longest line of a configuration file or a catalogue, not counting its
// line feed. Any longer line is refused, never cut or split.
inline constexpr size_t kLongestTextLine = 4096;

// Reads a text-mode file one whole physical line at a time.
class TextLines {
 public:
  enum class Read { kLine, kEnd, kTooLong };

  // `lines_before`: the physical lines before the file's position, for a
  // reading that goes on where an earlier one stopped.
  explicit TextLines(platform::File& file, int lines_before = 0)
      : file_(file), number_(lines_before) {}

  // The next line, with its line feed when it has one. kTooLong leaves the
  // file inside that line.
  Read next();
  char* text() { return line_; }
  // Physical number of the line read last, from 1.
  int number() const { return number_; }

 private:
  platform::File& file_;
  int number_;
  char line_[kLongestTextLine + 2];  // the line, its line feed and the NUL
};

// Refuses a line that is too long, or a value too long for its field, in the
// files read before the catalogue is open: the user is told the callbook is
// not available, the sysop's log names the file and line; status 0.
[[noreturn]] void refuse_long_line(const char* path, int line);

// The characters of line before its first line feed, ";" or "#" (or its end).
size_t uncommented_length(const char* line);

// Value-line cleaning, in place: leading bytes 1 to 20 and 128 to 255 skipped,
// everything from the first line feed, ";" or "#" dropped, trailing blanks removed.
void clean_value_line(char* line);

// Whether clean_value_line would leave nothing of the line.
bool cleans_to_nothing(const char* line);

}  // namespace torvel
