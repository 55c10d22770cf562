// Reading a callbook data file: the line reader every search and listing rests
// on, and the three stages that find the first line not before a key (window
// setup from the index's block, byte bisection, forward scan).
//
// Positions are signed 32-bit byte offsets of line starts; sums and
// differences of them are taken in 64 bits.
#pragma once

#include <cstdint>

#include "callbook/format.h"
#include "record/record.h"
#include "platform/file.h"

namespace torvel::callbook {

// One line with its LF and a NUL.
using LineBuffer = char[kLineBufferSize];

// What a line read gives.
struct LineRead {
  enum class Result : uint8_t {
    kLine,    // a line with its LF; the file is at the next line
    kFailed,  // the read failed, or a NUL came before the line's LF
    kNoLine,  // no complete line: the end of the file, or no LF within 512 bytes
  };
  Result result = Result::kNoLine;
  int32_t next = 0;  // kLine: the position of the next line

  bool is_line() const { return result == Result::kLine; }
  bool failed() const { return result == Result::kFailed; }
  bool no_line() const { return result == Result::kNoLine; }
};

// Reads the line at the file's position into line. Drops every CR; a Ctrl-Z
// ends the file. The next line's position is counted by the position rule:
// the characters kept, and in the OLD layout a CR that came before the LF.
// A line with a CR the layout does not expect thus comes out short of where
// the next line begins, by which torvel-check finds such lines.
LineRead read_line(platform::File& file, LineBuffer& line, bool old_layout);

// The lookups' read: as read_line, but the next line begins just after this
// line's LF, whatever CRs the line holds. By the position rule a stray CR
// would leave the next read inside this line's end, where its LF reads as an
// empty line that sorts before every key and ends every list.
LineRead read_line_to_end(platform::File& file, LineBuffer& line);

// The family's data file, open for reading for one operation.
class DataFile {
 public:
  // Opens the book's directory + the family's data file name; ends the run
  // with the open failure when it cannot.
  DataFile(const Book& book, Family family);
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  const Book& book() const { return book_; }
  Family family() const { return family_; }

  // Where the next read starts, and moving it (a negative position is refused
  // and leaves it where it was).
  int32_t position() const { return static_cast<int32_t>(file_.tell()); }
  void seek(int64_t pos) { file_.seek(pos); }

  // The reads that follow lie in the n bytes at pos (platform::File::will_read).
  void will_read(int64_t pos, int64_t n) { (void)file_.will_read(pos, n); }
  // Positions at pos and reads the line there.
  LineRead read_at(int64_t pos, LineBuffer& line);
  // As read and read_at, but a line the read would keep byte for byte (whole
  // in the bytes buffered, no CR, NUL or Ctrl-Z in it) is given where it lies
  // and not copied; any other line is read into line. text stays valid until
  // the next read. A search compares a key with each line it passes over, and
  // only the line it stops at is kept.
  LineRead view(LineBuffer& line, record::LineText& text);
  LineRead view_at(int64_t pos, LineBuffer& line, record::LineText& text);
  // Reads the line at the current position.
  LineRead read(LineBuffer& line) { return read_line_to_end(file_, line); }
  // Like read and view, but a failed read ends the run (cannot read, failure
  // end).
  LineRead read_or_fail(LineBuffer& line);
  LineRead view_or_fail(LineBuffer& line, record::LineText& text);
  // The cannot-read end of the run, naming this file in the sysop's log.
  [[noreturn]] void fail_unreadable() const;
  int32_t length();
  // Whether pos, a position kept from an earlier run, still names the start
  // of a line of this file (or its end, where a full last page left it):
  // above 0, at most the length, and just after an LF. A position outside the
  // file or inside a line is no position.
  bool starts_line(int64_t pos);

 private:
  Book book_;
  Family family_;
  platform::File file_;
};

// No line is left above the window's midpoint to compare with.
inline constexpr int64_t kNoProbe = -1;

struct SearchWindow {
  int64_t start = 0;  // the line the forward scan begins with
  int64_t end = 0;    // the window's end, or a line known not before the key
  int64_t probe = 0;  // the line the next narrowing step compares, or kNoProbe

  int64_t size() const { return end - start; }
};

// Compares the search key with a record line: negative when the key comes
// before the line, 0 when the line matches.
using LineCompare = int (*)(const char* key, record::LineText line);

// The line read into line, as a search compares it.
record::LineText line_text(const LineBuffer& line);
// Puts text into line, unless it lies there already: the line a search stops
// at is kept there for its caller.
void keep_line(record::LineText text, LineBuffer& line);

// Runs the index search for key and sets up the window from its block. False
// when no line begins after the block position: the search finds nothing.
// A failed read ends the run (cannot read, failure end).
[[nodiscard]] bool set_up_window(DataFile& data, const char* key, SearchWindow& window,
                                 LineBuffer& line);

// A window smaller than this is scanned, not bisected.
inline constexpr int64_t kNarrowLimit = 512;

// What the narrowing does with a line it cannot read (a NUL in it).
enum class Unreadable {
  // The indexed searches: a probe line ends the search quietly (false), a
  // failed read while the next probe is sought ends the run.
  kEndsSearch,
  // Neither ends anything: the narrowing stops where it stands, and the scan
  // goes on from window.start, the last line known to be before the key.
  kStopsNarrowing,
};

// Bisects the window by byte position until it is under 512 bytes, or until no
// line is left above the midpoint to compare with (the end of the file, or a
// line without LF); the file is then at window.start. A probe that meets an
// empty line compares the next line that holds a record.
[[nodiscard]] bool narrow_window(DataFile& data, const char* key, LineCompare compare,
                                 SearchWindow& window, LineBuffer& line,
                                 Unreadable unreadable = Unreadable::kEndsSearch);

// The forward scan from the line at `from`: reads lines until one is not
// before the key. The end of the file (or a line without LF) ends it as a
// line after the key would: not found. Only a failed read ends it quietly.
enum class ScanResult { kFound, kNotFound, kEnded };
struct ScanHit {
  ScanResult result = ScanResult::kEnded;
  int32_t line_pos = 0;  // start of the line left in the buffer
  int32_t before = 0;    // start of the line read before it; line_pos for the first
};
ScanHit scan_forward(DataFile& data, const char* key, LineCompare compare, int64_t from,
                     LineBuffer& line);

// Window setup, narrowing and forward scan in one: the line found is in line.
// (The scan keeps the line it stops at in line; the narrowing leaves line
// holding no line in particular.)
ScanHit find_first_not_before(DataFile& data, const char* key, LineCompare compare,
                              LineBuffer& line);

}  // namespace torvel::callbook
