// Reading a callbook data file: the line reader every search and listing rests
// on, and the three stages that find the first line not before a key (window
// setup from the index's block, byte bisection, forward scan).
//
// Positions are signed 32-bit byte offsets of line starts; sums and
// differences of them are taken in 64 bits. A read result is
//   > 0  a line was read; the position of the next line (the file is there),
//   0    the read failed, or a NUL came before the line's LF,
//   -1   no complete line: the end of the file, or no LF within 512 bytes.
#pragma once

#include <cstdint>

#include "callbook/format.h"
#include "platform/file.h"

namespace torvel::callbook {

// One line with its LF and a NUL.
using LineBuffer = char[kLineBufferSize];

// Reads the line at the file's position into line. Drops every CR (and, when
// one came before the LF, counts one for it in the OLD layout's next-line
// position); a Ctrl-Z ends the file.
int32_t read_line(platform::File& file, LineBuffer& line);

// The family's data file, open for reading for one operation.
class DataFile {
 public:
  // Opens callbook_dir + the family's data file name; ends the run with the
  // open failure when it cannot.
  explicit DataFile(Family family);
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  Family family() const { return family_; }
  platform::File& file() { return file_; }

  // Positions at pos and reads the line there.
  int32_t read_at(int64_t pos, LineBuffer& line);
  // Reads the line at the current position.
  int32_t read(LineBuffer& line) { return read_line(file_, line); }
  // Like read, but a result of 0 ends the run (message 36, message 27).
  int32_t read_or_fail(LineBuffer& line);
  int32_t length();
  // Whether pos, a position kept from an earlier run, still names the start
  // of a line of this file (or its end, where a full last page left it):
  // above 0, at most the length, and just after an LF. A position outside the
  // file or inside a line is no position.
  bool starts_line(int64_t pos);

 private:
  Family family_;
  platform::File file_;
};

struct SearchWindow {
  int64_t start = 0;  // the line the forward scan begins with
  int64_t end = 0;    // the window's end, or a line known not before the key
  int64_t probe = 0;  // the line the next narrowing step compares
  int64_t size = 0;   // end - start
};

// Compares the search key with a record line: negative when the key comes
// before the line, 0 when the line matches.
using LineCompare = int (*)(const char* key, const char* line);

// Runs the index search for key and sets up the window from its block. False
// when no line begins after the block position: the search finds nothing.
// A failed read ends the run (message 36, message 27).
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
// line without LF); the file is then at window.start.
[[nodiscard]] bool narrow_window(DataFile& data, const char* key, LineCompare compare,
                                 SearchWindow& window, LineBuffer& line,
                                 Unreadable unreadable = Unreadable::kEndsSearch);

// The forward scan from window.start: reads lines until one is not before the
// key. The end of the file (or a line without LF) ends it as a line after the
// key would: not found. Only a failed read ends it quietly.
enum class ScanResult { kFound, kNotFound, kEnded };
struct ScanHit {
  ScanResult result = ScanResult::kEnded;
  int32_t line_pos = 0;  // start of the line left in the buffer
};
ScanHit scan_forward(DataFile& data, const char* key, LineCompare compare,
                     const SearchWindow& window, LineBuffer& line);

// Window setup, narrowing and forward scan in one: the line found is in line.
ScanHit find_first_not_before(DataFile& data, const char* key, LineCompare compare,
                              LineBuffer& line);

}  // namespace torvel::callbook
