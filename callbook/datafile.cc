#include "callbook/datafile.h"

#include <cstring>

#include "run/fatal.h"
#include "base/path.h"
#include "callbook/index.h"
#include "platform/scan.h"

namespace torvel::callbook {
namespace {

using platform::kCtrlZ;

// How the bytes of a line ended.
enum class LineEnd { kLineFeed, kNul, kNone, kReadError };

struct TakenLine {
  LineEnd end = LineEnd::kNone;
  size_t kept = 0;         // characters in line, with the LF or NUL that ended it
  bool cr_before = false;  // a CR came before the end
};

// Copies the line at the file's position into line, NUL-terminated, taking at
// most kReadChars bytes at a time and dropping every CR. Runs of plain bytes
// are found eight at a time and copied whole; it stops at the first LF or
// NUL, so a line costs what it holds. The file is left just after the last
// byte taken (the LF or NUL included), or at a Ctrl-Z.
TakenLine take_line(platform::File& file, LineBuffer& line) {
  constexpr size_t kReadChars = kMaxLineChars + 1;
  TakenLine taken_line;
  size_t& kept = taken_line.kept;
  // Keeps c; true once c ends the line.
  auto keep = [&](char c) {
    line[kept++] = c;
    if (c != '\n' && c != '\0') return false;
    line[kept] = '\0';
    taken_line.end = c == '\n' ? LineEnd::kLineFeed : LineEnd::kNul;
    return true;
  };
  auto read_error = [&] {
    line[0] = '\0';
    taken_line.end = LineEnd::kReadError;
    return taken_line;
  };
  for (;;) {
    size_t taken = 0;
    bool last_cr = false;
    bool ended = false;  // the end of the file or a Ctrl-Z
    while (taken < kReadChars && !ended) {
      const unsigned char* bytes = nullptr;
      long got = file.peek(&bytes);
      if (got < 0) return read_error();
      if (got == 0) {
        ended = true;
        break;
      }
      size_t n = static_cast<size_t>(got);
      if (n > kReadChars - taken) n = kReadChars - taken;
      size_t i = 0;
      while (i < n) {
        const size_t plain = platform::span_until(bytes + i, n - i, '\n', '\0', '\r', kCtrlZ);
        if (plain > 0) {
          memcpy(line + kept, bytes + i, plain);
          kept += plain;
          i += plain;
          last_cr = false;
          if (i == n) break;
        }
        const char c = static_cast<char>(bytes[i]);
        if (c == kCtrlZ) {
          ended = true;  // the file is left at the Ctrl-Z
          break;
        }
        ++i;
        if (c == '\r') {
          last_cr = taken_line.cr_before = true;
          continue;
        }
        keep(c);  // the LF or NUL that ends the line
        file.skip(i);
        return taken_line;
      }
      file.skip(i);
      taken += i;
    }
    if (!ended && taken == kReadChars && last_cr) {
      // The LF of a CR LF pair cut by the length limit still belongs here.
      const unsigned char* bytes = nullptr;
      long got = file.peek(&bytes);
      if (got < 0) return read_error();
      if (got > 0 && bytes[0] != kCtrlZ) {
        file.skip(1);
        if (bytes[0] != '\r' && keep(static_cast<char>(bytes[0]))) return taken_line;
      }
    }
    if (kept == 0 && taken > 0 && !ended) continue;  // nothing but CRs: read on
    line[kept] = '\0';
    return taken_line;
  }
}

// The position rule: only the characters kept count, and the OLD layout
// counts one CR more when one came before the LF (a read begun at the LF of
// a CR LF pair must not land one byte into the next line).
int64_t next_line_start(int64_t start, const TakenLine& taken, bool old_layout) {
  const bool counts_cr = old_layout && taken.cr_before;
  return start + static_cast<int64_t>(taken.kept) + (counts_cr ? 1 : 0);
}

// The read's result once the line is taken; `next` is where the next line
// begins when an LF ended it.
LineRead line_read(platform::File& file, int64_t start, const TakenLine& taken, int64_t next) {
  switch (taken.end) {
    case LineEnd::kLineFeed:
      if (next > INT32_MAX) return {LineRead::Result::kNoLine};
      file.seek(next);
      return {LineRead::Result::kLine, static_cast<int32_t>(next)};
    case LineEnd::kNul:
      file.seek(start + static_cast<int64_t>(taken.kept) - 1);  // at the NUL
      return {LineRead::Result::kFailed};
    case LineEnd::kReadError:
      return {LineRead::Result::kFailed};
    case LineEnd::kNone:
      break;
  }
  return {LineRead::Result::kNoLine};
}

}  // namespace

LineRead read_line(platform::File& file, LineBuffer& line, bool old_layout) {
  const int64_t start = file.tell();
  const TakenLine taken = take_line(file, line);
  return line_read(file, start, taken, next_line_start(start, taken, old_layout));
}

LineRead read_line_to_end(platform::File& file, LineBuffer& line) {
  const int64_t start = file.tell();
  const TakenLine taken = take_line(file, line);
  // take_line leaves the file just after the LF.
  return line_read(file, start, taken, file.tell());
}

LineRead DataFile::view(LineBuffer& line, record::LineText& text) {
  // Where the line lies in the buffered bytes with no byte a read drops or
  // stops at before its LF, its bytes are what a read would keep.
  constexpr size_t kReadChars = kMaxLineChars + 1;
  const unsigned char* bytes = nullptr;
  long got = file_.peek_buffered(&bytes);
  if (got == 0) got = file_.peek(&bytes);
  if (got > 0) {
    const size_t n = static_cast<size_t>(got) < kReadChars ? static_cast<size_t>(got) : kReadChars;
    const size_t end = platform::span_until(bytes, n, '\n', '\0', '\r', kCtrlZ);
    const int64_t next = file_.tell() + static_cast<int64_t>(end) + 1;
    if (end < n && bytes[end] == '\n' && next <= INT32_MAX) {
      file_.skip(end + 1);
      text = {reinterpret_cast<const char*>(bytes), end + 1};
      return {LineRead::Result::kLine, static_cast<int32_t>(next)};
    }
  }
  const LineRead taken = read(line);
  text = line_text(line);
  return taken;
}

LineRead DataFile::view_at(int64_t pos, LineBuffer& line, record::LineText& text) {
  if (!file_.seek(pos)) {
    line[0] = '\0';
    text = line_text(line);
    return {LineRead::Result::kNoLine};
  }
  return view(line, text);
}

record::LineText line_text(const LineBuffer& line) { return {line, strlen(line)}; }

void keep_line(record::LineText text, LineBuffer& line) {
  if (text.chars == line) return;
  memcpy(line, text.chars, text.size);
  line[text.size] = '\0';
}

DataFile::DataFile(const Book& book, Family family) : book_(book), family_(family) {
  char path[kPathField];
  if (!compose_callbook_path(book_, path, family_files(family).data_name)) fail_open(path);
  if (!file_.open(path, platform::File::kBisection)) fail_open(path);
}

LineRead DataFile::read_at(int64_t pos, LineBuffer& line) {
  if (!file_.seek(pos)) {
    line[0] = '\0';
    return {LineRead::Result::kNoLine};
  }
  return read(line);
}

LineRead DataFile::read_or_fail(LineBuffer& line) {
  LineRead r = read(line);
  if (r.failed()) fail_unreadable();
  return r;
}

LineRead DataFile::view_or_fail(LineBuffer& line, record::LineText& text) {
  LineRead r = view(line, text);
  if (r.failed()) fail_unreadable();
  return r;
}

void DataFile::fail_unreadable() const {
  char path[kPathField];
  (void)compose_callbook_path(book_, path, family_files(family_).data_name);
  fail_read(path);
}

int32_t DataFile::length() {
  int64_t n = file_.length();
  return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

bool DataFile::starts_line(int64_t pos) {
  if (pos <= 0 || pos > length()) return false;
  // A peek fetches the line after the LF too, so the read that follows the
  // check costs no further fetch.
  const unsigned char* bytes = nullptr;
  return file_.seek(pos - 1) && file_.peek(&bytes) > 0 && bytes[0] == '\n';
}

namespace {

// The next probe: the line after the one the window's midpoint falls in.
// False when that read fails.
bool seek_probe(DataFile& data, SearchWindow& window, LineBuffer& line) {
  record::LineText skipped;
  LineRead read = data.view_at((window.start + window.end) / 2, line, skipped);
  window.probe = read.is_line() ? read.next : kNoProbe;
  return !read.failed();
}

}  // namespace

bool set_up_window(DataFile& data, const char* key, SearchWindow& window, LineBuffer& line) {
  IndexHeader header;
  int32_t block = index_search(data.book(), data.family(), key, header);
  // The block, the line it begins inside and the line past its end are all
  // that the narrowing and most scans read.
  const int32_t block_size = header.block_size();
  data.will_read(block, static_cast<int64_t>(block_size) + 2 * kLineBufferSize);
  // The line at the block position is skipped: the block's entry names the
  // first line that begins after it.
  record::LineText skipped;
  LineRead first = data.view_at(block, line, skipped);
  if (first.failed()) data.fail_unreadable();
  if (first.no_line()) return false;
  window.start = first.next;
  window.end = window.start + block_size;
  int32_t length = data.length();
  if (length >= 0 && window.end > length) window.end = length;
  if (window.size() >= kNarrowLimit) {
    if (!seek_probe(data, window, line)) data.fail_unreadable();
  } else {
    window.probe = window.end;
    if (data.view_at(window.end, line, skipped).failed()) data.fail_unreadable();
  }
  return true;
}

bool narrow_window(DataFile& data, const char* key, LineCompare compare, SearchWindow& window,
                   LineBuffer& line, Unreadable unreadable) {
  const bool stops = unreadable == Unreadable::kStopsNarrowing;
  while (window.size() >= kNarrowLimit) {
    // A probe at the end of the file leaves no line above the midpoint to
    // compare with: the key's line, if any, lies below, where the scan from
    // start finds it.
    if (window.probe == kNoProbe) break;
    record::LineText text;
    LineRead read = data.view_at(window.probe, line, text);
    // An empty line holds no record to compare with; taken as a line before
    // the key, it would move the start past the key's lines. The line
    // compared is the next one that holds a record.
    int64_t compared = window.probe;
    while (read.is_line() && text.chars[0] == '\n') {
      compared = read.next;
      read = data.view(line, text);
    }
    if (read.failed() && !stops) return false;
    if (!read.is_line()) break;
    const SearchWindow before = window;
    if (compare(key, text) <= 0) {
      window.end = window.probe;
    } else {
      window.start = compared;
    }
    if (window.size() < kNarrowLimit) break;
    if (!seek_probe(data, window, line)) {
      if (stops) break;
      data.fail_unreadable();
    }
    // A line longer than half the window brings the same probe back; the
    // scan from start covers what is left.
    if (window.start == before.start && window.end == before.end &&
        window.probe == before.probe) {
      break;
    }
  }
  data.seek(window.start);
  return true;
}

ScanHit scan_forward(DataFile& data, const char* key, LineCompare compare, int64_t from,
                     LineBuffer& line) {
  ScanHit hit;
  hit.line_pos = static_cast<int32_t>(from);
  hit.before = hit.line_pos;
  data.seek(from);
  for (;;) {
    record::LineText text;
    LineRead read = data.view(line, text);
    if (read.failed()) {
      hit.result = ScanResult::kEnded;
      return hit;
    }
    // Past the last line the key's place is the end of the file.
    int c = read.no_line() ? -1 : compare(key, text);
    if (c < 0) {
      keep_line(text, line);
      hit.result = ScanResult::kNotFound;
      return hit;
    }
    if (c == 0) {
      keep_line(text, line);
      hit.result = ScanResult::kFound;
      return hit;
    }
    hit.before = hit.line_pos;
    hit.line_pos = read.next;
  }
}

ScanHit find_first_not_before(DataFile& data, const char* key, LineCompare compare,
                              LineBuffer& line) {
  SearchWindow window;
  if (!set_up_window(data, key, window, line) || !narrow_window(data, key, compare, window, line)) {
    return ScanHit{};
  }
  return scan_forward(data, key, compare, window.start, line);
}

}  // namespace torvel::callbook
