// The logs' files and the system log: a line appended in one write, a line
// that a full disk cut never glued to the next, every failure with its
// reason, and a line of the sysop's log sent to the log socket as one
// datagram.
#include "platform/log.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/test_support.h"

namespace torvel {
namespace {

// What `work` gives, run in a child whose files may grow to `limit` bytes at
// most, as the last bytes of a full disk allow: a write past it is cut short
// or fails (SIGXFSZ ignored, as a run that must answer its user would).
std::string under_size_limit(off_t limit, const std::function<std::string()>& work) {
  int out[2];
  if (pipe(out) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    signal(SIGXFSZ, SIG_IGN);
    rlimit r = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    std::string said = setrlimit(RLIMIT_FSIZE, &r) == 0 ? work() : "setrlimit failed";
    _exit(write(out[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 1);
  }
  close(out[1]);
  std::string said;
  char buffer[512];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? said : "the child failed";
}

bool append(const std::string& path, const std::string& line,
            platform::AppendFailure* why = nullptr) {
  return platform::append_log_line(path.c_str(), line.data(), line.size(), why);
}

// A line cut by a full disk (or that never went in) leaves the next line a
// line of its own, and the line after that gets no empty line before it.
TEST(LogFile, ALineCutByAFullDiskNeverGluesTheNext) {
  testing::TempDir dir;
  const std::string path = dir.file("usage.log");
  const std::string first = "2026-12-20 10:31:07Z Q1ABC-7 call found\n";
  const struct {
    const char* name;
    off_t room;        // bytes the line may still take
    std::string kept;  // of the second line, in the file
    std::string reason;
  } cases[] = {
      {"cut", 12, "2026-12-20 1\n",
       "the file size limit of 52 bytes is reached: 12 of 40 bytes written"},
      {"not written", 0, "", "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("usage.log", first);
    const std::string second = "2026-12-20 10:31:09Z Q2XY zip not-found\n";
    std::string said = under_size_limit(static_cast<off_t>(first.size()) + c.room, [&] {
      platform::AppendFailure why = {};
      return std::string(append(path, second, &why) ? "written" : "not written: ") + why.reason;
    });
    EXPECT_EQ(said, "not written: " + c.reason);
    const std::string third = "2026-12-20 10:32:00Z Q1ABC-7 surname found\n";
    const std::string fourth = "2026-12-20 10:32:05Z Q1ABC-7 city found\n";
    EXPECT_TRUE(append(path, third));
    EXPECT_TRUE(append(path, fourth));
    EXPECT_EQ(dir.read("usage.log"), first + c.kept + third + fourth);
  }
}

// The line goes only where the sysop named, and each refusal says why.
TEST(LogFile, EveryFailureSaysWhy) {
  testing::TempDir dir;
  dir.write("elsewhere.txt", "kept");
  std::filesystem::create_symlink(dir.file("elsewhere.txt"), dir.file("link.log"));
  std::filesystem::create_directories(dir.file("dir.log"));
  ASSERT_EQ(mkfifo(dir.file("fifo.log").c_str(), 0600), 0);
  unsetenv("TORVEL_DRIVE_Q");
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {dir.file("link.log"), "a symbolic link"},
      {dir.file("dir.log"), "Is a directory"},
      {dir.file("fifo.log"), "no regular file"},
      {dir.file("none/x.log"), "No such file or directory"},
      {"Q:\\LOG\\T.LOG", "drive Q: is not mapped (TORVEL_DRIVE_Q is not set)"},
  };
  for (const auto& c : cases) {
    platform::AppendFailure why = {};
    EXPECT_FALSE(append(c.path, "a line\n", &why)) << c.path;
    EXPECT_EQ(std::string(why.reason), c.reason) << c.path;
  }
  EXPECT_EQ(dir.read("elsewhere.txt"), "kept");
}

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
