// Where the sysop's log goes: the log setting of the program configuration,
// found only in a comment line, and the paths that name a fixed place.
#include "run/sysop_log.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace torvel {
namespace {

TEST(LogSetting, FoundInACommentLineOnly) {
  testing::TempDir dir;
  struct Case {
    std::string config;
    int line;
    std::string path;
  } cases[] = {
      {"a\n;log=/var/log/t.log\n", 2, "/var/log/t.log"},
      {"  #LOG=  D:\\LOG\\T.LOG  \t\n", 1, "D:\\LOG\\T.LOG"},
      {"; log=/x\n/var/log/y\n;logfile=/z\n", 0, ""},  // no setting: the key follows the sign
      {";" + std::string(5000, 'x') + ";log=/long\n;log=/after\n", 2, "/after"},
      {";log=/tmp/x/semi.log   ; the sysop log\n", 1, "/tmp/x/semi.log"},
      {"#log=/tmp/x/hash.log ; comment\n", 1, "/tmp/x/hash.log"},
      {";log=\t/tmp/x/t.log#note\n", 1, "/tmp/x/t.log"},
      {";log= ; only a comment\n;log=/later\n", 2, "/later"},  // an empty path is no setting
  };
  for (const Case& c : cases) {
    dir.write("t.CFG", c.config);
    LogSetting s = find_log_setting(dir.file("t.CFG").c_str());
    EXPECT_EQ(s.line, c.line) << c.config.substr(0, 40);
    EXPECT_EQ(std::string(s.path), c.path);
  }
  EXPECT_TRUE(names_a_fixed_place("/var/log/t.log"));
  EXPECT_TRUE(names_a_fixed_place("d:\\t.log"));
  EXPECT_FALSE(names_a_fixed_place("t.log"));
}

}  // namespace
}  // namespace torvel
