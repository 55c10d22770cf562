// Typed lines from a descriptor that may be a terminal, a pipe or a socket.
//
// Reads with read(2) straight from the descriptor, never through stdio, so a
// line is handed over as soon as its end arrives and nothing typed ahead is
// held where a started program could miss or steal it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace torvel::host {

class LineReader {
 public:
  // With `cr_ends_line`, a CR ends a line as well as an LF, and an LF right
  // after such a CR belongs to it (CR LF is one line end). Otherwise only an
  // LF ends a line and CRs are dropped.
  LineReader(int fd, bool cr_ends_line) : fd_(fd), cr_ends_line_(cr_ends_line) {}

  // The next line without its end. A last line without an end counts as a
  // line. NUL bytes are dropped, and characters beyond kMaxLine are dropped
  // up to the line end. False at the end of input or on a read error.
  bool next(std::string* line);

  static constexpr size_t kMaxLine = 255;

 private:
  int get_byte();  // next byte, or -1 at the end of input

  int fd_;
  bool cr_ends_line_;
  bool skip_lf_ = false;
  bool at_end_ = false;
  char buf_[4096];
  size_t pos_ = 0;
  size_t len_ = 0;
};

// The words of a typed line: split at blanks, runs of blanks give no empty words.
std::vector<std::string> split_words(const std::string& line);

}  // namespace torvel::host
