// Whole-line reading of the text files a run reads: the program and host
// configurations and the message catalogues.
//
// The text rules are those of a DOS text file: a CR just before an LF is no
// part of the line, and a Ctrl-Z ends the file (nothing from it on is read).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file.h"
#include "platform/scan.h"

namespace torvel {

// The longest line of a configuration file or a catalogue, not counting its
// line feed. Any longer line is refused, never cut or split.
inline constexpr size_t kLongestTextLine = 4096;

// Reads a file opened File::kWholeFile one whole physical line at a time.
class TextLines {
 public:
  enum class Read { kLine, kEnd, kTooLong };

  // `lines_before`: the physical lines before the file's position, for a
  // reading that goes on where an earlier one stopped.
  explicit TextLines(platform::File& file, int lines_before = 0)
      : file_(file), number_(lines_before) {}

  // The next line, with its line feed when it has one. kTooLong leaves the
  // file inside that line, and the rest of it comes as the next line.
  Read next();
  char* text() { return line_; }
  // Physical number of the line read last, from 1.
  int number() const { return number_; }

  // One pass over the lines from the file's position to its end, copying
  // none: take(at, first) for each line as next() would read it, with its
  // position and first byte as the file holds it (the LF of an empty line,
  // the CR of an empty CR LF one). kEnd at the end of the
  // file; kTooLong at the first line too long, where the pass stops and
  // number() names it.
  template <typename Take>
  Read pass(Take&& take);

 private:
  static constexpr size_t kMostChars = kLongestTextLine + 1;
  // The next line by the text rules, a piece of at most kMostChars characters
  // into line_; 0 at the end of the file.
  size_t take_piece();

  platform::File& file_;
  int number_;
  char line_[kLongestTextLine + 2];  // the line, its line feed and the NUL
};

template <typename Take>
TextLines::Read TextLines::pass(Take&& take) {
  using platform::kCtrlZ;
  int number = number_;
  bool in_line = false;  // bytes of a line seen, its LF not yet
  int64_t start = 0;
  unsigned char first = 0;
  unsigned char last = 0;  // the byte before the LF: a CR there is no character
  size_t length = 0;       // bytes of the line so far, its LF not counted
  auto line_ends = [&](bool with_lf) {
    ++number;
    in_line = false;
    if (length - (with_lf && last == '\r' ? 1 : 0) > kLongestTextLine) return false;
    take(start, first);
    return true;
  };
  const unsigned char* bytes = nullptr;
  long got;
  bool ended = false;  // at a Ctrl-Z, where the file is left
  platform::File& file = file_;
  while (!ended && (got = file.peek(&bytes)) > 0) {
    const size_t n = static_cast<size_t>(got);
    size_t i = 0;
    while (i < n) {
      if (!in_line) {
        in_line = true;
        start = file.tell() + static_cast<int64_t>(i);
        first = bytes[i];
        last = 0;
        length = 0;
      }
      const size_t end = i + platform::span_until(bytes + i, n - i, '\n', kCtrlZ);
      if (end > i) last = bytes[end - 1];
      length += end - i;
      i = end;
      if (end == n) break;
      if (bytes[end] == kCtrlZ) {
        ended = true;
        break;
      }
      ++i;
      if (!line_ends(true)) {
        number_ = number;
        return Read::kTooLong;
      }
    }
    file.skip(i);
  }
  // A line begun by the Ctrl-Z alone (no byte taken, not even its LF) is none.
  const bool fits = !in_line || length == 0 || line_ends(false);
  number_ = number;
  return fits ? Read::kEnd : Read::kTooLong;
}

// For a reader that looks for a setting and takes a line too long for none:
// the next line that fits, every piece of a longer line passed over; false
// at the end of the file. `line` counts the lines read, long ones too, so
// that it is left at the number of the line given.
bool next_fitting_line(TextLines& lines, int& line);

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
