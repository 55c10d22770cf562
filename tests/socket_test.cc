// The deployment files at work: the files of deploy/ laid out under a
// temporary root, the launcher started on 127.0.0.1 with the deployed command,
// and a terminal connected over TCP with CR LF line ends.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"
#include "tools/host/lock.h"

namespace torvel {
namespace {

using testing::ProgramResult;
using testing::run_program;
using testing::TempDir;

const std::string kBin = std::string(TORVEL_BIN_DIR) + "/";
const std::string kSource = std::string(TORVEL_SOURCE_DIR) + "/";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The line of a deployment file that begins with `key`, without the key.
std::string line_after(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  }
  return "";
}

bool on_path(const std::string& program) {
  return run_program({"/bin/sh", "-c", "command -v " + program}).status == 0;
}

// The deployment under a temporary root: its paths are the deployed ones with
// the root in front, the programs are the built ones, the callbook the sample's.
class Deployment : public ::testing::Test {
 public:
  // systemd-socket-activate as the socket unit: one service per connection,
  // the unit's environment, its command.
  bool start_systemd_like(int port) {
    std::string unit = read_file(kSource + "deploy/torvel@.service");
    EXPECT_NE(read_file(kSource + "deploy/torvel.socket").find("Accept=yes"), std::string::npos);
    std::vector<std::string> argv = {"systemd-socket-activate", "--inetd", "--accept", "--listen",
                                     "127.0.0.1:" + std::to_string(port)};
    std::string environment = line_after(unit, "Environment=");
    if (!environment.empty()) argv.push_back("--setenv=" + rooted(environment));
    for (const std::string& w : words_of(rooted(line_after(unit, "ExecStart=")))) argv.push_back(w);
    return start(argv);
  }

  // socat as inetd: the server and its arguments from the inetd line.
  bool start_inetd_like(int port) {
    std::vector<std::string> fields =
        words_of(rooted(line_after(read_file(kSource + "deploy/inetd.conf"), "torvel ")));
    // stream tcp nowait user server argv0 args...
    EXPECT_GE(fields.size(), 6u);
    std::string command = fields[4];
    for (size_t i = 6; i < fields.size(); ++i) command += " " + fields[i];
    return start({"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                  "EXEC:" + command});
  }


 protected:
  void SetUp() override {
    std::filesystem::create_directories(root("/usr/local/bin"));
    for (const char* program : {"torvel", "torvel-host"}) {
      std::filesystem::copy_file(kBin + program, root("/usr/local/bin/") + program);
    }
    for (const char* file : {"torvel.CFG", "HOST.CFG", "users.txt"}) {
      dir.write(std::string("etc/torvel/") + file, rooted(read_file(kSource + "deploy/" + file)));
    }
    for (const char* catalogue : {"english.txt", "german.txt"}) {
      dir.write(std::string("etc/torvel/") + catalogue,
                read_file(kSource + "sample/" + catalogue));
    }
    std::filesystem::create_directories(root("/var/lib/torvel/dialogue"));
    std::filesystem::create_directories(root("/var/lib/torvel/host/wp"));
    ProgramResult r = run_program({kBin + "torvel-mkusers", root("/etc/torvel/users.txt"),
                                   root("/var/lib/torvel/host/INF.SYS")});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_program({kBin + "torvel-mkbook", "--records", kSource + "sample/stations.txt", "--out",
                     root("/var/lib/torvel/callbook"), "--whitepages",
                     kSource + "sample/whitepages.txt", "--whitepages-out",
                     root("/var/lib/torvel/host/wp")});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  void TearDown() override {
    if (launcher_ > 0) {
      kill(launcher_, SIGTERM);
      waitpid(launcher_, nullptr, 0);
    }
  }

  std::string root(const std::string& path) const { return dir.path() + path; }
  std::string rooted(const std::string& text) const {
    std::string t = text;
    for (const char* prefix : {"/etc/torvel", "/var/lib/torvel", "/usr/local/bin/"}) {
      t = replace_all(t, prefix, root(prefix));
    }
    return t;
  }

  // Processes of this deployment besides the launcher: their command lines
  // name the temporary root.
  std::vector<std::string> left_running() const {
    std::vector<std::string> found;
    DIR* proc = opendir("/proc");
    while (dirent* e = proc ? readdir(proc) : nullptr) {
      pid_t pid = static_cast<pid_t>(atoi(e->d_name));
      if (pid <= 0 || pid == launcher_) continue;
      std::string cmdline = read_file("/proc/" + std::string(e->d_name) + "/cmdline");
      std::string stat = read_file("/proc/" + std::string(e->d_name) + "/stat");
      bool zombie = stat.find(") Z ") != std::string::npos;
      if (!zombie && cmdline.find(dir.path()) != std::string::npos) {
        found.push_back(replace_all(cmdline, std::string(1, '\0'), " "));
      }
    }
    if (proc) closedir(proc);
    return found;
  }

  TempDir dir;

 private:
  bool start(const std::vector<std::string>& argv) {
    launcher_ = fork();
    if (launcher_ == 0) {
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      // Its chatter (and torvel-host's notes for the sysop) go to a log.
      int log = open(dir.file("launcher.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(log, 1);
      dup2(log, 2);
      execvp(args[0], args.data());
      _exit(127);
    }
    return launcher_ > 0;
  }

  pid_t launcher_ = -1;
};

struct Launcher {
  const char* name;
  const char* program;
  bool (Deployment::*start)(int port);
};
void PrintTo(const Launcher& launcher, std::ostream* os) { *os << launcher.name; }

class DeployedLauncher : public Deployment, public ::testing::WithParamInterface<Launcher> {
 protected:
  // Starts the launcher and connects to it; -1 when it does not listen.
  int started() {
    port_ = testing::free_loopback_port();
    if (!(this->*GetParam().start)(port_)) return -1;
    return testing::connect_loopback(port_);
  }
  // One more connection to the launcher started.
  int another() { return testing::connect_loopback(port_); }

  static void type(int fd, const std::string& line) {
    ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }

 private:
  int port_ = -1;
};

TEST_P(DeployedLauncher, RunsAWholeDialogueForATerminalWithCrLf) {
  if (!on_path(GetParam().program)) {
    GTEST_SKIP() << GetParam().program << " is not installed (scripts/ensure-tools installs socat)";
  }
  int fd = started();
  ASSERT_GE(fd, 0) << "the launcher does not listen: " << dir.read("launcher.log");
  std::string got;
  ASSERT_TRUE(testing::read_until(fd, "F quit, B bye >\r\n", &got)) << got << dir.read("launcher.log");
  const std::string greeting =
      "TORVEL.EXE Version 0.04\r\n\r\nWelcome GUEST to the callbook of Q9BBS.\r\n";
  EXPECT_EQ(got.substr(0, greeting.size()), greeting) << got;
  const std::string typed[] = {"c\r\n", "qd2t\r\n", "b\r\n"};
  const std::string answers[] = {"Call sign, or F back", "333 OLD FORGE ROAD\r\n", "73 de Q9BBS"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(write(fd, typed[i].data(), typed[i].size()), static_cast<ssize_t>(typed[i].size()));
    ASSERT_TRUE(testing::read_until(fd, answers[i], &got)) << got;
  }
  // The dialogue's end closes the connection; every LF went out as CR LF.
  std::string rest;
  testing::read_until(fd, "never sent", &rest);
  got += rest;
  close(fd);
  EXPECT_EQ(got.substr(got.size() - 2), "\r\n");
  EXPECT_EQ(replace_all(got, "\r\n", "").find_first_of("\r\n"), std::string::npos) << got;
}

TEST_P(DeployedLauncher, LeavesNothingRunningWhenTheUserDropsTheLink) {
  if (!on_path(GetParam().program)) {
    GTEST_SKIP() << GetParam().program << " is not installed (scripts/ensure-tools installs socat)";
  }
  int fd = started();
  ASSERT_GE(fd, 0) << "the launcher does not listen: " << dir.read("launcher.log");
  std::string got;
  ASSERT_TRUE(testing::read_until(fd, "B bye >\r\n", &got)) << got;
  ASSERT_EQ(write(fd, "s\r\n", 3), 3);
  ASSERT_TRUE(testing::read_until(fd, "State code", &got)) << got;
  ASSERT_FALSE(left_running().empty());  // the dialogue is going: the check below can see it
  close(fd);
  std::vector<std::string> running;
  for (int wait = 0; wait < 100; ++wait) {
    running = left_running();
    if (running.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(running.empty()) << ::testing::PrintToString(running);
}

// A TCP link tells no call sign: two users at once must not drive one
// dialogue, or one's typed call would be taken in the other's menu.
TEST_P(DeployedLauncher, KeepsEachOfTwoUsersAtOnceInTheirOwnPlace) {
  if (!on_path(GetParam().program)) {
    GTEST_SKIP() << GetParam().program << " is not installed (scripts/ensure-tools installs socat)";
  }
  int a = started();
  ASSERT_GE(a, 0) << "the launcher does not listen: " << dir.read("launcher.log");
  std::string got_a, got_b;
  ASSERT_TRUE(testing::read_until(a, "B bye >\r\n", &got_a)) << got_a << dir.read("launcher.log");
  int b = another();
  ASSERT_GE(b, 0);
  ASSERT_TRUE(testing::read_until(b, "B bye >\r\n", &got_b)) << got_b << dir.read("launcher.log");
  type(a, "c\r\n");
  ASSERT_TRUE(testing::read_until(a, "Call sign, or F back", &got_a)) << got_a;
  type(b, "z\r\n");
  ASSERT_TRUE(testing::read_until(b, "ZIP code, 5 digits", &got_b)) << got_b;
  type(a, "qd2t\r\n");
  ASSERT_TRUE(testing::read_until(a, "333 OLD FORGE ROAD\r\n", &got_a)) << got_a;
  type(b, "h\r\n");
  ASSERT_TRUE(testing::read_until(b, "Type a ZIP code of 5 digits", &got_b)) << got_b;
  for (const std::string* got : {&got_a, &got_b}) {
    EXPECT_NE(got->find("Welcome GUEST to the callbook"), std::string::npos) << *got;
    EXPECT_EQ(got->find("another callbook dialogue"), std::string::npos) << *got;
  }
  close(a);
  close(b);
}

// A telnet client negotiates from its first packet on, and after an
// interrupt shows nothing until its timing mark is answered.
TEST_P(DeployedLauncher, ServesATelnetClientAsItNegotiates) {
  if (!on_path(GetParam().program)) {
    GTEST_SKIP() << GetParam().program << " is not installed (scripts/ensure-tools installs socat)";
  }
  int fd = started();
  ASSERT_GE(fd, 0) << "the launcher does not listen: " << dir.read("launcher.log");
  // What the Linux client (inetutils) sent as it connected, then the first line.
  const std::string hello =
      "\xff\xfd\x26\xff\xfb\x26\xff\xfd\x03\xff\xfb\x18\xff\xfb\x1f\xff\xfb\x20\xff\xfb\x21"
      "\xff\xfb\x22\xff\xfb\x27\xff\xfd\x05";
  const std::string refused =
      "\xff\xfc\x26\xff\xfe\x26\xff\xfc\x03\xff\xfe\x18\xff\xfe\x1f\xff\xfe\x20\xff\xfe\x21"
      "\xff\xfe\x22\xff\xfe\x27\xff\xfc\x05";
  type(fd, hello + "c\r\n");
  std::string got;
  ASSERT_TRUE(testing::read_until(fd, "Call sign, or F back", &got)) << got;
  EXPECT_NE(got.find("B bye >\r\n" + refused + "Call sign, or F back"), std::string::npos) << got;
  // Its ^C while a line is typed, and the line after it.
  type(fd, "\xff\xf4\xff\xfd\x06qd2t\r\n");
  ASSERT_TRUE(testing::read_until(fd, "333 OLD FORGE ROAD\r\n", &got)) << got;
  EXPECT_NE(got.find("\xff\xfc\x06"), std::string::npos) << got;
  EXPECT_EQ(got.find("Unknown command"), std::string::npos) << got;
  close(fd);
}

INSTANTIATE_TEST_SUITE_P(Deploy, DeployedLauncher,
                         ::testing::Values(Launcher{"SystemdSocket", "systemd-socket-activate",
                                                    &Deployment::start_systemd_like},
                                           Launcher{"Inetd", "socat", &Deployment::start_inetd_like}),
                         [](const ::testing::TestParamInfo<Launcher>& info) {
                           return std::string(info.param.name);
                         });

// systemd-socket-activate keeps no count per address, so the unit's own
// bound is held against the places the service gives its guests: below
// them, so that one address never holds every place.
TEST(SocketUnit, LetsOneAddressHoldOnlyAFewOfTheGuestsPlaces) {
  const std::string unit = read_file(kSource + "deploy/torvel.socket");
  const std::string service = read_file(kSource + "deploy/torvel@.service");
  ASSERT_NE(line_after(service, "ExecStart=").find(" --free-ssid "), std::string::npos);
  const int per_source = atoi(line_after(unit, "MaxConnectionsPerSource=").c_str());
  EXPECT_GE(per_source, 1);
  EXPECT_LT(per_source, host::kLastSsid);
}

// ax25d itself needs AX.25 interfaces; its line runs this command with the
// caller's call sign in place of %S. A caller in no record is a guest.
TEST_F(Deployment, Ax25dCommandFindsTheCallersRecordOrServesAGuest) {
  std::string conf = read_file(kSource + "deploy/ax25d.conf");
  std::vector<std::string> fields = words_of(rooted(line_after(conf, "default ")));
  // window T1 T2 T3 idle N2 mode uid command argv0 args...
  ASSERT_GE(fields.size(), 10u);
  struct Case {
    const char* call;
    const char* greeting;
    const char* dialogue_file;
  } cases[] = {
      {"Q9OP-3", "\rWelcome Q9OP to the callbook of Q9BBS.\r", "Q9OP.3"},
      {"K0GL-5", "\rWelcome K0GL to the callbook of Q9BBS.\r", "K0GL.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    std::vector<std::string> argv = {fields[8]};
    for (size_t i = 10; i < fields.size(); ++i) {
      argv.push_back(fields[i] == "%S" ? c.call : fields[i]);
    }
    ProgramResult r = run_program(argv, "", {}, "c\rb\r");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.greeting), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Call sign, or F back"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\n'), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(root("/var/lib/torvel/dialogue/") + c.dialogue_file));
  }
}

}  // namespace
}  // namespace torvel
