// Where the sysop's log goes: the log setting of the program configuration,
// found only in a comment line, and the paths that name a fixed place; and
// why a line did not go into the sysop's log or the usage log, told to the
// system log.
#include "run/sysop_log.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/usage_log.h"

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

// A system log of the test's own: the datagrams sent to it.
class SystemLogSocket {
 public:
  explicit SystemLogSocket(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~SystemLogSocket() { close(fd_); }
  bool bound() const { return bound_; }
  const char* path() const { return path_.c_str(); }
  std::vector<std::string> received() const {
    std::vector<std::string> messages;
    char message[8192];
    ssize_t n;
    while ((n = recv(fd_, message, sizeof message, MSG_DONTWAIT)) > 0) {
      messages.emplace_back(message, static_cast<size_t>(n));
    }
    return messages;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

// A line the sysop's log file cannot take goes to the system log with why.
TEST(SysopLine, WhatTheLogFileRefusesReachesTheSystemLogWithWhy) {
  testing::TempDir dir;
  SystemLogSocket system_log(dir.file("log.sock"));
  ASSERT_TRUE(system_log.bound());
  std::filesystem::create_directories(dir.file("dir.log"));
  const std::string tag = "<27>torvel[" + std::to_string(getpid()) + "]: ";
  const std::string text = "Q1ABC-7: cannot open /cb/callbkc.dat: No such file or directory";
  const struct {
    std::string setting;
    std::string said;  // after the text; "" when the file took it
  } cases[] = {
      {"", ""},
      {";log=" + dir.file("dir.log") + "\n", " (not in " + dir.file("dir.log") + ": Is a directory)"},
      {"a\n;log=relative.log\n",
       " (not in the log file: the setting on line 2 names no fixed place)"},
      {";log=" + dir.file("sysop.log") + "\n", "written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    dir.write("t.CFG", c.setting);
    EXPECT_TRUE(write_sysop_line(dir.file("t.CFG").c_str(), "torvel", text.c_str(),
                                 system_log.path()));
    if (c.said == "written") {
      EXPECT_TRUE(system_log.received().empty());
      EXPECT_NE(dir.read("sysop.log").find(" torvel[" + std::to_string(getpid()) + "]: " + text +
                                           "\n"),
                std::string::npos);
    } else {
      EXPECT_EQ(system_log.received(), std::vector<std::string>{tag + text + c.said});
    }
  }
}

TEST(UsageLine, WhatTheUsageLogRefusesReachesTheSystemLogWithWhy) {
  testing::TempDir dir;
  SystemLogSocket system_log(dir.file("log.sock"));
  ASSERT_TRUE(system_log.bound());
  std::filesystem::create_directories(dir.file("dir.log"));
  append_usage_line(dir.file("usage.log").c_str(), "Q1ABC-7", Question::kZip, false,
                    system_log.path());
  EXPECT_TRUE(system_log.received().empty());
  EXPECT_NE(dir.read("usage.log").find("Z Q1ABC-7 zip not-found\n"), std::string::npos);
  append_usage_line(dir.file("dir.log").c_str(), "Q1ABC-7", Question::kZip, true,
                    system_log.path());
  EXPECT_EQ(system_log.received(),
            std::vector<std::string>{"<27>torvel[" + std::to_string(getpid()) +
                                     "]: Q1ABC-7: cannot write the usage log " +
                                     dir.file("dir.log") + ": Is a directory"});
}

}  // namespace
}  // namespace torvel
