// The system log: a line of the sysop's log sent to the log socket as one
// datagram, and nothing sent where no socket listens.
#include "platform/log.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/test_support.h"

namespace torvel {
namespace {

TEST(SystemLog, OneDatagramToTheSocketAndNothingWithoutOne) {
  testing::TempDir dir;
  const std::string path = dir.file("log.sock");
  int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string message = "<27>torvel[1]: Q1ABC-7: cannot open X";
  EXPECT_TRUE(platform::send_system_log(message.data(), message.size(), path.c_str()));
  char got[256] = {};
  EXPECT_EQ(recv(fd, got, sizeof got, MSG_DONTWAIT), static_cast<ssize_t>(message.size()));
  EXPECT_EQ(std::string(got), message);
  close(fd);
  EXPECT_FALSE(platform::send_system_log(message.data(), message.size(), dir.file("none").c_str()));
}

}  // namespace
}  // namespace torvel
