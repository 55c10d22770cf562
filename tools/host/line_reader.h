// Typed lines from a descriptor that may be a terminal, a pipe or a socket.
//
// Reads with read(2) straight from the descriptor, never through stdio, so a
// line is handed over as soon as its end arrives and nothing typed ahead is
// held where a started program could miss or steal it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/host/telnet.h"

namespace torvel::host {

class LineReader {
 public:
  enum class Result { kLine, kEnd, kIdle, kStop };

  // A CR, an LF or a CR LF ends a line, whatever the terminal sends: an LF
  // right after a CR belongs to it. With idle_seconds above 0, a line that has
  // not ended that long after next() began waiting for it gives kIdle.
  explicit LineReader(int fd, int idle_seconds = 0) : fd_(fd), idle_seconds_(idle_seconds) {}

  // Takes the input as a telnet client's (tools/host/telnet.h): its commands
  // are no part of a line, EC and EL take typed bytes back, and the refusals
  // it is owed go to `send` before the reader waits for more input and before
  // it hands a line over.
  void speak_telnet(std::function<void(const std::string&)> send);

  // Once fd is readable, next() gives kStop instead of waiting for or handing
  // over another line (lines typed ahead included): the dialogue is to end.
  void stop_on(int fd) { stop_fd_ = fd; }

  // The next line without its end. A last line without an end counts as a
  // line. NUL bytes are dropped and make no line (telnet sends a bare CR as
  // CR NUL), and characters beyond kMaxLine are dropped up to the line end.
  // kEnd at the end of input or on a read error.
  Result next(std::string* line);

  static constexpr size_t kMaxLine = 255;

 private:
  // The next byte, -1 at the end of input, -2 when the deadline has passed,
  // -3 when stop_on's descriptor became readable.
  int get_byte(long long deadline_ms);
  void send_answers();
  bool stop_asked() const;

  int fd_;
  int idle_seconds_;
  int stop_fd_ = -1;
  bool skip_lf_ = false;
  bool at_end_ = false;
  std::optional<TelnetInput> telnet_;
  std::function<void(const std::string&)> send_;
  char buf_[4096];
  size_t pos_ = 0;
  size_t len_ = 0;
};

// The words of a typed line: split at blanks, runs of blanks give no empty words.
std::vector<std::string> split_words(const std::string& line);

}  // namespace torvel::host
