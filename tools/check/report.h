// torvel-check's report: one line a check, "ok" or "FAULT" with what and
// where, and the readers of the program run so that their ends come back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace torvel::check {

class Report {
 public:
  explicit Report(FILE* out) : out_(out) {}

  void ok(const std::string& what);
  void fault(const std::string& what);
  // ok when holds, else the fault.
  void check(bool holds, const std::string& ok_text, const std::string& fault_text);

  int checks() const { return checks_; }
  int faults() const { return faults_; }

 private:
  FILE* out_;
  int checks_ = 0;
  int faults_ = 0;
};

// Progress lines on standard error through a long pass over a file: one at
// each tenth, for files of kLargeFile bytes or more, or for all with forced.
class Progress {
 public:
  static constexpr int64_t kLargeFile = 64 << 20;
  explicit Progress(bool forced) : forced_(forced) {}
  void start(const std::string& name, int64_t size);
  void at(int64_t pos);

 private:
  bool forced_;
  bool shown_ = false;
  std::string name_;
  int64_t size_ = 0;
  int next_tenth_ = 1;
};

// Runs one of the program's readers as the program would. When it ends the
// run instead of coming back, gives what the sysop's log would say of it (or,
// where it says nothing, what the user would have been shown, its line ends
// made visible); nullopt when it came back.
std::optional<std::string> ended_run(const std::function<void()>& reader);

// The text in double quotes, with control bytes shown as \n, \t, \xNN.
std::string quoted(const std::string& text);

}  // namespace torvel::check
