// What the builder tells the sysop on standard error: errors and warnings tied
// to input lines, and progress lines while a large callbook is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace torvel::mkbook {

// Input text quoted in a message: at most kQuoted characters of it, so that
// a damaged line of megabytes gives a message of one line. "\"ABC\"" or
// "\"ABC...\" (N characters)".
inline constexpr size_t kQuoted = 80;
std::string quoted(std::string_view text);

// Errors stop the build before any file is written; warnings do not. Only the
// first kKept of each are kept as text, so a file full of faults costs little.
class Diagnostics {
 public:
  static constexpr size_t kKept = 100;

  // "line N: reason"; a line number of 0 leaves the prefix out.
  void error(uint32_t line, const std::string& reason);
  void warning(uint32_t line, const std::string& reason);

  bool failed() const { return error_count_ > 0; }
  size_t error_count() const { return error_count_; }
  size_t warning_count() const { return warning_count_; }
  const std::vector<std::string>& errors() const { return errors_; }
  const std::vector<std::string>& warnings() const { return warnings_; }

  // Writes the kept texts, each prefixed with `source` (a file name), and a
  // count of those not kept.
  void print(std::ostream& out, const std::string& source) const;

 private:
  std::vector<std::string> errors_;
  std::vector<std::string> warnings_;
  size_t error_count_ = 0;
  size_t warning_count_ = 0;
};

// Progress lines: one every kEvery records read, which only a large input
// reaches, and the steps of the build once the input has proved large or
// when progress was asked for.
class Progress {
 public:
  static constexpr size_t kEvery = 100000;

  Progress() = default;  // silent
  Progress(std::ostream* out, bool forced) : out_(out), forced_(forced) {}

  void record_read(size_t count);
  void step(const std::string& what);

 private:
  std::ostream* out_ = nullptr;
  bool forced_ = false;
  bool large_ = false;
};

}  // namespace torvel::mkbook
