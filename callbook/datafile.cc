#include "callbook/datafile.h"

#include "callbook/index.h"
#include "driver/context.h"
#include "driver/fatal.h"

namespace torvel::callbook {
namespace {

constexpr char kCtrlZ = 0x1A;

}  // namespace

// The line reader takes at most kReadChars bytes at a time, dropping every
// CR; only the characters kept count for positions. It looks at the bytes
// one by one and stops at the first LF or NUL, so a line costs what it holds,
// not a whole read of kReadChars.
int32_t read_line(platform::File& file, LineBuffer& line) {
  constexpr size_t kReadChars = kMaxLineChars + 1;
  const int64_t start = file.tell();
  size_t kept = 0;
  // The OLD layout counts one CR in the next line's position only when one
  // came before the LF: a read begun at the LF of a CR LF pair must not land
  // one byte into the next line.
  bool cr_before = false;
  // Keeps c; gives the read result once c ends the line, 1 to read on.
  auto keep = [&](char c) -> int64_t {
    line[kept++] = c;
    if (c == '\n') {
      line[kept] = '\0';
      const bool counts_cr = context().old_layout == 1 && cr_before;
      const int64_t next = start + static_cast<int64_t>(kept) + (counts_cr ? 1 : 0);
      if (next > INT32_MAX) return -1;
      file.seek(next);
      return next;
    }
    if (c == '\0') {
      file.seek(start + static_cast<int64_t>(kept) - 1);
      return 0;
    }
    return 1;
  };
  for (;;) {
    size_t taken = 0;
    bool last_cr = false;
    bool ended = false;  // the end of the file or a Ctrl-Z
    while (taken < kReadChars && !ended) {
      const unsigned char* bytes = nullptr;
      long got = file.peek(&bytes);
      if (got < 0) {
        line[0] = '\0';
        return 0;
      }
      if (got == 0) {
        ended = true;
        break;
      }
      size_t n = static_cast<size_t>(got);
      if (n > kReadChars - taken) n = kReadChars - taken;
      size_t i = 0;
      for (; i < n; ++i) {
        char c = static_cast<char>(bytes[i]);
        if (c == kCtrlZ) {
          ended = true;  // the file is left at the Ctrl-Z
          break;
        }
        last_cr = c == '\r';
        if (last_cr) {
          cr_before = true;
          continue;
        }
        int64_t result = keep(c);  // at a line's end it positions the file itself
        if (result != 1) return static_cast<int32_t>(result);
      }
      file.skip(i);
      taken += i;
    }
    if (!ended && taken == kReadChars && last_cr) {
      // The LF of a CR LF pair cut by the length limit still belongs here.
      const unsigned char* bytes = nullptr;
      long got = file.peek(&bytes);
      if (got < 0) {
        line[0] = '\0';
        return 0;
      }
      if (got > 0 && bytes[0] != kCtrlZ) {
        file.skip(1);
        if (bytes[0] != '\r') {
          int64_t result = keep(static_cast<char>(bytes[0]));
          if (result != 1) return static_cast<int32_t>(result);
        }
      }
    }
    if (kept == 0 && taken > 0 && !ended) continue;  // nothing but CRs: read on
    line[kept] = '\0';
    return -1;
  }
}

DataFile::DataFile(Family family) : family_(family) {
  char path[kPathField];
  if (!compose_callbook_path(path, family_files(family).data_name)) fail_open(path);
  if (!file_.open(path, platform::File::Mode::kBinary)) fail_open(path);
}

int32_t DataFile::read_at(int64_t pos, LineBuffer& line) {
  if (!file_.seek(pos)) {
    line[0] = '\0';
    return -1;
  }
  return read_line(file_, line);
}

int32_t DataFile::read_or_fail(LineBuffer& line) {
  int32_t r = read(line);
  if (r == 0) fail_read();
  return r;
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

bool set_up_window(DataFile& data, const char* key, SearchWindow& window, LineBuffer& line) {
  IndexHeader header;
  int32_t block = index_search(data.family(), key, header);
  // The line at the block position is skipped: the block's entry names the
  // first line that begins after it.
  int32_t start = data.read_at(block, line);
  if (start == 0) fail_read();
  if (start < 0) return false;
  window.start = start;
  window.end = window.start + header.block_size();
  int32_t length = data.length();
  if (length >= 0 && window.end > length) window.end = length;
  window.size = window.end - window.start;
  if (window.size >= kNarrowLimit) {
    window.probe = data.read_at((window.start + window.end) / 2, line);
    if (window.probe == 0) fail_read();
  } else {
    window.probe = window.end;
    if (data.read_at(window.end, line) == 0) fail_read();
  }
  return true;
}

bool narrow_window(DataFile& data, const char* key, LineCompare compare, SearchWindow& window,
                   LineBuffer& line, Unreadable unreadable) {
  const bool stops = unreadable == Unreadable::kStopsNarrowing;
  while (window.size >= kNarrowLimit) {
    // A probe at the end of the file leaves no line above the midpoint to
    // compare with: the key's line, if any, lies below, where the scan from
    // start finds it.
    if (window.probe < 0) break;
    int32_t read = data.read_at(window.probe, line);
    if (read == 0 && !stops) return false;
    if (read <= 0) break;
    const SearchWindow before = window;
    if (compare(key, line) <= 0) {
      window.end = window.probe;
    } else {
      window.start = window.probe;
    }
    window.size = window.end - window.start;
    if (window.size < kNarrowLimit) break;
    window.probe = data.read_at((window.start + window.end) / 2, line);
    if (window.probe == 0) {
      if (stops) break;
      fail_read();
    }
    // A line longer than half the window brings the same probe back; the
    // scan from start covers what is left.
    if (window.start == before.start && window.end == before.end &&
        window.probe == before.probe) {
      break;
    }
  }
  data.file().seek(window.start);
  return true;
}

ScanHit scan_forward(DataFile& data, const char* key, LineCompare compare,
                     const SearchWindow& window, LineBuffer& line) {
  ScanHit hit;
  hit.line_pos = static_cast<int32_t>(window.start);
  data.file().seek(window.start);
  for (;;) {
    int32_t next = data.read(line);
    if (next == 0) {
      hit.result = ScanResult::kEnded;
      return hit;
    }
    // Past the last line the key's place is the end of the file.
    int c = next < 0 ? -1 : compare(key, line);
    if (c < 0) {
      hit.result = ScanResult::kNotFound;
      return hit;
    }
    if (c == 0) {
      hit.result = ScanResult::kFound;
      return hit;
    }
    hit.line_pos = next;
  }
}

ScanHit find_first_not_before(DataFile& data, const char* key, LineCompare compare,
                              LineBuffer& line) {
  SearchWindow window;
  if (!set_up_window(data, key, window, line) || !narrow_window(data, key, compare, window, line)) {
    return ScanHit{};
  }
  return scan_forward(data, key, compare, window, line);
}

}  // namespace torvel::callbook
