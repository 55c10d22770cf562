// The usage log's APRS lines as torvel-check --usage sums them up.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/check/usage_report.h"

namespace torvel::check {
namespace {

std::string summary(const std::string& log) {
  UsageReport report;
  int64_t number = 0;
  size_t from = 0;
  while (from < log.size()) {
    const size_t end = log.find('\n', from);
    report.add_line(std::string_view(log).substr(from, end - from), ++number);
    from = end + 1;
  }
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  report.print("usage.log", out);
  fclose(out);
  std::string s(text, size);
  free(text);
  return s;
}

TEST(AprsUsageTest, ItsKindsGetColumnsOfTheirOwnOnlyWhereTheLogHoldsThem) {
  const std::string dialogue = "2026-12-19 19:01:00Z Q1ABC-7 call found\n";
  EXPECT_EQ(std::string::npos, summary(dialogue).find("aprs"));
  const std::string s = summary(dialogue +
                                "2026-12-19 19:02:00Z Q1USR-7 aprs-call found\n"
                                "2026-12-19 19:03:00Z Q1USR-7 aprs-call not-found\n"
                                "2026-12-19 20:04:00Z Q2USR aprs-name not-found\n"
                                "2026-12-19 20:05:00Z Q2USR aprs-help found\n");
  EXPECT_NE(std::string::npos, s.find("usage of usage.log: 5 questions from 2026-12-19 to "
                                      "2026-12-19 by 3 callers, 40 % found nothing\n"))
      << s;
  EXPECT_NE(std::string::npos,
            s.find("       zip  aprs-call  aprs-name  aprs-help    all  not found\n"))
      << s;
  EXPECT_NE(std::string::npos,
            s.find("\nall                 1          0          0          0          0          0"
                   "          2          1          1      5       40 %\n"))
      << s;
  EXPECT_EQ(std::string::npos, s.find("no usage line")) << s;
}

}  // namespace
}  // namespace torvel::check
