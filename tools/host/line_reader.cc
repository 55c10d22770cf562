#include "tools/host/line_reader.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace torvel::host {

namespace {

long long now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

void LineReader::speak_telnet(std::function<void(const std::string&)> send) {
  telnet_.emplace();
  send_ = std::move(send);
}

void LineReader::send_answers() {
  if (!telnet_ || telnet_->answers().empty()) return;
  send_(telnet_->answers());
  telnet_->answers().clear();
}

int LineReader::get_byte(long long deadline_ms) {
  if (pos_ == len_) {
    if (at_end_) return -1;
    send_answers();
    // Without a deadline or a stop to watch for, the read itself waits.
    while (deadline_ms > 0 || stop_fd_ >= 0) {
      int timeout = -1;
      if (deadline_ms > 0) {
        long long left = deadline_ms - now_ms();
        if (left <= 0) return -2;
        timeout = left > 60000 ? 60000 : static_cast<int>(left);
      }
      pollfd p[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      int ready = poll(p, stop_fd_ >= 0 ? 2 : 1, timeout);
      if (ready > 0 && (p[1].revents & POLLIN)) return -3;
      if (ready > 0) break;
      if (ready < 0 && errno != EINTR) break;  // the read below tells what is wrong
    }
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

bool LineReader::stop_asked() const {
  if (stop_fd_ < 0) return false;
  pollfd p = {stop_fd_, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

LineReader::Result LineReader::next(std::string* line) {
  line->clear();
  if (stop_asked()) return Result::kStop;
  long long deadline = idle_seconds_ > 0 ? now_ms() + idle_seconds_ * 1000LL : 0;
  bool any = false;  // a byte of this line was read, so a line exists even if empty
  for (;;) {
    int c = get_byte(deadline);
    if (c == -2) return Result::kIdle;
    if (c == -3) return Result::kStop;
    if (c < 0) return any ? Result::kLine : Result::kEnd;
    if (telnet_) {
      const TelnetInput::Got got = telnet_->take(static_cast<unsigned char>(c));
      if (got.kind == TelnetInput::Kind::kEraseChar && !line->empty()) line->pop_back();
      if (got.kind == TelnetInput::Kind::kEraseLine) line->clear();
      if (got.kind != TelnetInput::Kind::kData) continue;
      c = got.byte;
    }
    if (c == '\0') continue;
    if (skip_lf_) {
      skip_lf_ = false;
      if (c == '\n') continue;
    }
    any = true;
    if (c == '\n' || c == '\r') {
      // The line is handed over now: waiting for a possible LF would stall a
      // terminal that sends CR alone.
      skip_lf_ = c == '\r';
      send_answers();
      return Result::kLine;
    }
    if (line->size() >= kMaxLine) continue;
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
