// torvel-check's readers of outside text: the host set-ups that name the
// service's user, and the usage log's lines.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/support/test_support.h"
#include "tools/check/account.h"
#include "tools/check/usage_report.h"

namespace torvel::check {
namespace {

// The user the first line of a file names, as service_user() reads the file.
std::string first_user(const std::string& text, std::string (*of)(const std::string&)) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (std::string user = of(line); !user.empty()) return user;
  }
  return "";
}

// Each launcher the project ships runs torvel-host as torvel.
TEST(ServiceUser, FoundInEveryShippedSetUp) {
  EXPECT_EQ(first_user(testing::source_file("deploy/torvel@.service"), unit_line_user), "torvel");
  EXPECT_EQ(first_user(testing::source_file("deploy/ax25d.conf"), ax25d_line_user), "torvel");
  EXPECT_EQ(first_user(testing::source_file("deploy/inetd.conf"), inetd_line_user), "torvel");
}

TEST(ServiceUser, InetdLines) {
  const struct {
    const char* line;
    const char* user;
  } cases[] = {
      {"torvel stream tcp nowait torvel.torvel /usr/local/bin/torvel-host torvel-host", "torvel"},
      {"torvel stream tcp nowait torvel:dialout /usr/bin/torvel-host torvel-host", "torvel"},
      {"torvel stream tcp nowait.400 op /usr/sbin/tcpd /usr/bin/torvel-host --dir /x", "op"},
      {"torvel\tstream\ttcp\tnowait\top\t/usr/bin/torvel-host\ttorvel-host", "op"},
      {"#torvel stream tcp nowait op /usr/bin/torvel-host torvel-host", ""},
      {"telnet stream tcp nowait root /usr/sbin/in.telnetd in.telnetd", ""},
      {"torvel stream tcp nowait op /usr/bin/not-torvel-host not-torvel-host", ""},
      {"torvel stream tcp nowait op", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(inetd_line_user(c.line), c.user) << c.line;
}

TEST(UsageLine, ReadsOnlyTheLinesTheProgramWrites) {
  UsageLine u;
  ASSERT_TRUE(parse_usage_line("2026-12-20 23:31:07Z Q1ABC-7 given-name not-found", &u));
  EXPECT_EQ(u.day, "2026-12-20");
  EXPECT_EQ(u.hour, 23);
  EXPECT_EQ(u.caller, "Q1ABC-7");
  EXPECT_EQ(kQuestionKinds[u.kind], Question::kGivenName);
  EXPECT_FALSE(u.found);
  for (const char* bad : {
           "2026-12-20 24:31:07Z Q1ABC-7 call found",   // no such hour
           "2026-12-20 0:31:07Z Q1ABC-7 call found",
           "2026-1a-20 10:31:07Z Q1ABC-7 call found",
           "2026-12-20 10:31:07 Q1ABC-7 call found",
           "2026-12-20 10:31:07Z Q1ABC-7 call found ",  // a sixth, empty field
           "2026-12-20 10:31:07Z  call found",
           "2026-12-20 10:31:07Z Q1ABC-7 callsign found",
           "2026-12-20 10:31:07Z Q1ABC-7 call maybe",
           "2026-12-20 10:31:07Z Q1ABC-7 call found\r",
           "",
       }) {
    EXPECT_FALSE(parse_usage_line(bad, &u)) << bad;
  }
}

}  // namespace
}  // namespace torvel::check
