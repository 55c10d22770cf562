// torvel-check --usage LOG: the sysop's summary of a usage log (the program's
// ;usage-log= file, run/usage_log.h): questions per day and kind, the share
// that found nothing, the busiest hours and the callers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "run/usage_log.h"

namespace torvel::check {

// A usage line is some 50 bytes; a line longer than this is no usage line and
// is passed over unread, so that a log of any content costs bounded memory.
inline constexpr size_t kLongestUsageLine = 64 * 1024;

// The dialogue's kinds, then the APRS service's (torvel-aprs --usage-log),
// whose columns the summary shows only for a log that holds them.
inline constexpr Question kQuestionKinds[] = {Question::kCall,     Question::kSurname,
                                              Question::kGivenName, Question::kInitial,
                                              Question::kCity,     Question::kZip,
                                              Question::kAprsCall, Question::kAprsName,
                                              Question::kAprsHelp};
inline constexpr size_t kDialogueKindCount = 6;
inline constexpr size_t kQuestionKindCount = sizeof kQuestionKinds / sizeof kQuestionKinds[0];

// One line as the program writes it, "YYYY-MM-DD HH:MM:SSZ CALL KIND found|not-found",
// its fields apart by one blank each; the views point into the line.
struct UsageLine {
  std::string_view day;     // YYYY-MM-DD
  int hour = 0;             // 0 to 23
  std::string_view caller;  // as the log names it
  size_t kind = 0;          // index into kQuestionKinds
  bool found = false;
};
// False for any line of another shape (its line feed already taken off).
bool parse_usage_line(std::string_view line, UsageLine* out);

class UsageReport {
 public:
  // The line numbered `number` (from 1), without its line feed.
  void add_line(std::string_view line, int64_t number);
  // A line longer than kLongestUsageLine, not read.
  void add_too_long(int64_t number);

  // The summary, the lines that were no usage line counted and the first of
  // them named. Nothing of the log is printed raw: a log that anyone could
  // have written to shows its control bytes escaped.
  void print(const std::string& name, FILE* out) const;
  int64_t bad_lines() const { return bad_; }

 private:
  struct Day {
    std::array<int64_t, kQuestionKindCount> asked{};
    int64_t not_found = 0;
    int64_t all = 0;
  };
  void add_bad(int64_t number, const std::string& why);

  std::map<std::string, Day> days_;
  std::array<int64_t, 24> hours_{};
  std::set<std::string> callers_;
  Day total_;
  int64_t bad_ = 0;
  std::string bad_named_;  // the first few, with their numbers
};

// Reads the log from `file` line by line, each in bounded memory, and prints
// its summary. Returns the number of lines that were no usage line, or -1 on
// a read error (told on out).
int64_t report_usage(platform::File& file, const std::string& name, FILE* out);

}  // namespace torvel::check
