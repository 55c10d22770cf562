/*
 * Counts and prints the check lines, shows progress through long files, and runs the program's
 * readers so that a reader which ends the run comes back as a text. For that, a hook throws
 * RunEnded out of the reader and ended_run catches it.
 */
#include "tools/check/report.h"

#include "base/fatal.h"
#include "platform/output_capture.h"

namespace torvel::check {
namespace {

struct RunEnded {};

[[noreturn]] void throw_run_ended(int) { throw RunEnded{}; }

}  // namespace

void Report::ok(const std::string& what) {
  ++checks_;
  fprintf(out_, "ok     %s\n", what.c_str());
}

void Report::fault(const std::string& what) {
  ++checks_;
  ++faults_;
  fprintf(out_, "FAULT  %s\n", what.c_str());
}

void Report::check(bool holds, const std::string& ok_text, const std::string& fault_text) {
  if (holds) {
    ok(ok_text);
  } else {
    fault(fault_text);
  }
}

void Progress::start(const std::string& name, int64_t size) {
  name_ = name;
  size_ = size;
  next_tenth_ = 1;
  shown_ = forced_ || size >= kLargeFile;
}

void Progress::at(int64_t pos) {
  if (!shown_ || size_ <= 0) return;
  // Multiplying avoids the rounding of a division. One long step can pass several tenths: with
  // size 100, position 35 prints 10, 20 and 30.
  while (next_tenth_ <= 10 && pos * 10 >= size_ * next_tenth_) {
    fprintf(stderr, "torvel-check: %s %d%% of %lld bytes\n", name_.c_str(), next_tenth_ * 10,
            static_cast<long long>(size_));
    ++next_tenth_;
  }
}

std::optional<std::string> ended_run(const std::function<void()>& reader) {
  std::string shown;
  platform::capture_output(&shown);
  set_end_run_hook(throw_run_ended);
  // Without this, a failure left by an earlier reader could be reported as this one's.
  forget_last_failure();
  bool ended = false;
  try {
    reader();
  } catch (const RunEnded&) {
    ended = true;
  }
  set_end_run_hook(nullptr);
  platform::capture_output(nullptr);
  if (!ended) return std::nullopt;
  // The sysop's terms: what the log would say, not what the user is told.
  const std::string failure = last_failure();
  return !failure.empty() ? failure : quoted(shown);
}

std::string quoted(const std::string& text) {
  std::string q = "\"";
  // unsigned char makes bytes from 0x80 up compare as large, not negative, so they too become
  // \xNN.
  for (unsigned char c : text) {
    if (c == '\n') {
      q += "\\n";
    } else if (c == '\t') {
      q += "\\t";
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      q += hex;
    } else {
      q += static_cast<char>(c);
    }
  }
  return q + "\"";
}

}  // namespace torvel::check
