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
  // The LFs and Ctrl-Zs of 64 bytes at a time come as bit masks, and only
  // the LFs are visited: the plain bytes between them cost a share of one
  // comparison each, and a line no more than its start needs.
  using platform::kCtrlZ;
  platform::File& file = file_;
  int number = number_;
  int64_t start = file.tell();  // where the line being passed begins
  unsigned char first = 0;      // its first byte, once buffered
  bool first_due = true;        // the line begins with the next bytes fetched
  unsigned char before = 0;     // the byte before those in hand: the CR of a CR LF split by a fetch
  // A line of more characters than kLongestTextLine is refused, a CR before
  // its LF not counted.
  auto fits = [&](int64_t end, bool cr_before_lf) {
    const int64_t length = end - start - (cr_before_lf ? 1 : 0);
    return length <= static_cast<int64_t>(kLongestTextLine);
  };
  // The end of the text at `end`, a Ctrl-Z or the end of the file: a line
  // begun before it is the last, with no LF.
  auto text_ends = [&](int64_t end) {
    const bool last_line = end > start;
    if (last_line) ++number;
    number_ = number;
    if (!last_line) return Read::kEnd;
    if (!fits(end, false)) return Read::kTooLong;
    take(start, first);
    return Read::kEnd;
  };
  const unsigned char* bytes = nullptr;
  long got;
  while ((got = file.peek(&bytes)) > 0) {
    const size_t n = static_cast<size_t>(got);
    const int64_t base = file.tell();
    if (first_due) {
      first = bytes[0];
      first_due = false;
    }
    for (size_t at = 0; at < n; at += platform::kMarkedBytes) {
      const platform::ByteMarks marks = platform::mark_bytes(bytes + at, n - at, '\n', kCtrlZ);
      uint64_t lfs = marks.a;
      // LFs after a Ctrl-Z lie past the end of the file.
      if (marks.b != 0) lfs &= (uint64_t{1} << __builtin_ctzll(marks.b)) - 1;
      for (; lfs != 0; lfs &= lfs - 1) {
        const size_t lf = at + static_cast<size_t>(__builtin_ctzll(lfs));
        const int64_t end = base + static_cast<int64_t>(lf);
        ++number;
        if (end - start > static_cast<int64_t>(kLongestTextLine) &&
            !fits(end, (lf > 0 ? bytes[lf - 1] : before) == '\r')) {
          file.skip(lf + 1);
          number_ = number;
          return Read::kTooLong;
        }
        take(start, first);
        start = end + 1;
        if (lf + 1 < n) {
          first = bytes[lf + 1];
        } else {
          first_due = true;
        }
      }
      if (marks.b != 0) {
        // The file is left at the Ctrl-Z.
        const size_t ctrl_z = at + static_cast<size_t>(__builtin_ctzll(marks.b));
        file.skip(ctrl_z);
        return text_ends(base + static_cast<int64_t>(ctrl_z));
      }
    }
    before = bytes[n - 1];
    file.skip(n);
  }
  return text_ends(file.tell());
}

// A line of a text file without its LF (or CR LF), and with no NUL in it:
// where a line holds a NUL, only what comes before it is the line's, as it
// is for every reader of a copied line.
struct LineText {
  const char* text = nullptr;
  size_t length = 0;
};

// Reads a file opened File::kWholeFile one whole line at a time by the rules
// of TextLines::next(), giving each line where it lies in the file's buffer:
// the configurations, which every run reads, are read with no copy of a line
// and no frame that could hold one of the longest. A line that does not lie
// there plainly (a CR that is a character, a Ctrl-Z, a NUL, or its end not
// buffered yet) is read by TextLines into a buffer apart, which the next
// such line overwrites.
class LinesInPlace {
 public:
  explicit LinesInPlace(platform::File& file, int lines_before = 0)
      : file_(file), number_(lines_before) {}

  // The next line; kTooLong ends the reading (the file is left inside that
  // line).
  TextLines::Read next();
  LineText line() const { return line_; }
  // The line before its first ";" or "#".
  LineText uncommented() const;
  // Physical number of the line read last, from 1.
  int number() const { return number_; }

 private:
  TextLines::Read read_apart();

  platform::File& file_;
  int number_;
  LineText line_;
  // The bytes that may be read from line_.text on: the line's own, or all
  // those buffered after it, so that a search of a short line compares
  // whole blocks.
  size_t readable_ = 0;
  // The bytes buffered from the file's position on, as the last peek gave
  // them: the lines after the first are taken from there without asking
  // the file again.
  const unsigned char* bytes_ = nullptr;
  size_t left_ = 0;
};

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

// What clean_value_line leaves of a line read in place, where it lies, given
// the line before its comment (LinesInPlace::uncommented()).
LineText cleaned_value(LineText uncommented);

}  // namespace torvel
