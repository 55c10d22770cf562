#include "tools/host/line_reader.h"

#include <unistd.h>

#include <cerrno>

namespace torvel::host {

int LineReader::get_byte() {
  if (pos_ == len_) {
    if (at_end_) return -1;
    ssize_t n;
    do {
      n = read(fd_, buf_, sizeof buf_);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      at_end_ = true;
      return -1;
    }
    pos_ = 0;
    len_ = static_cast<size_t>(n);
  }
  return static_cast<unsigned char>(buf_[pos_++]);
}

bool LineReader::next(std::string* line) {
  line->clear();
  bool any = false;  // a byte of this line was read, so a line exists even if empty
  for (;;) {
    int c = get_byte();
    if (c < 0) return any;
    if (skip_lf_) {
      skip_lf_ = false;
      if (c == '\n') continue;
    }
    if (c == '\r' && !cr_ends_line_) continue;
    any = true;
    if (c == '\n') return true;
    if (c == '\r') {
      // The line is handed over now: waiting for a possible LF would stall a
      // terminal that sends CR alone.
      skip_lf_ = true;
      return true;
    }
    if (c == '\0' || line->size() >= kMaxLine) continue;
    line->push_back(static_cast<char>(c));
  }
}

std::vector<std::string> split_words(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    size_t end = line.find(' ', i);
    if (end == std::string::npos) end = line.size();
    words.push_back(line.substr(i, end - i));
    i = end;
  }
  return words;
}

}  // namespace torvel::host
