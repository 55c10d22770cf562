// Torvel as an external command of the real node front end (Debian's
// uronode): the node served for telnet by systemd-socket-activate, one
// process per connection, in namespaces of this process (only lo; copies of
// the node's configuration and data directories bound over the real ones),
// with the shipped ExtCmd line of deploy/uronode/ and the whole dialogue
// typed as a telnet user types it.
//
// Where the kernel has no AX.25, uronode finds no port and exits at once; a
// stand-in for libax25's port loader, preloaded into uronode alone, lets it
// serve its telnet users. Nothing else of the node is replaced.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/host_process.h"
#include "tests/support/test_support.h"

namespace torvel {
namespace {

namespace fs = std::filesystem;
using testing::ChildSetup;
using testing::Clock;
using testing::deadline;
using testing::find_program;
using testing::processes_in;
using testing::read_file;
using testing::replaced;
using testing::spawn;
using testing::tail;
using testing::wait_for;
using testing::write_file;

const std::string kConfigDir = "/etc/ax25";
const std::string kDataDir = "/var/lib/ax25";
const int kTelnetPort = 3694;
// Every wait ends by this time at the latest; the node answers at once.
const double kWaitSeconds = 20;
// The user the ExtCmd line runs Torvel as, the owner of the dialogue folder.
const char* const kServiceUser = "nobody";

const std::string kNodePrompt = ":/uronode$ ";
const std::string kMainPrompt = "F quit, B bye >";
const std::string kGermanMainPrompt = "H Hilfe, F Ende, B >";
const std::string kCallPrompt = "Call sign, or F back";

// A telnet user of the node. Every wait is for a text and ends at
// kWaitSeconds; after a failed one the connection is broken and the next
// waits return at once, so a fault costs one time-out.
class TelnetUser {
 public:
  // Connected before the wait makes the socket non-blocking.
  TelnetUser()
      : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
        connected_(connect_to_node(fd_)),
        received_("", fd_, kWaitSeconds) {
    if (!connected_) received_.break_off();
  }
  ~TelnetUser() { hang_up(); }
  TelnetUser(const TelnetUser&) = delete;
  TelnetUser& operator=(const TelnetUser&) = delete;

  // A line as a telnet client sends it, with CR LF.
  void send(const std::string& line) {
    if (received_.broken()) return;
    std::string bytes = line + "\r\n";
    (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  // Everything from the last wait's end up to and including `text`.
  std::string until(const std::string& text) { return received_.until(text); }

  std::string type(const std::string& line, const std::string& text) {
    send(line);
    return until(text);
  }

  bool ends() { return received_.ends(); }

  void hang_up() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    received_.closed_by_caller();
  }

  const std::string& all() const { return received_.all(); }

 private:
  static bool connect_to_node(int fd) {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(kTelnetPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
    ADD_FAILURE() << "cannot connect to the node's telnet port: " << strerror(errno);
    return false;
  }

  int fd_ = -1;
  bool connected_;
  testing::Received received_;
};

// The ExtCmd lines of deploy/uronode/uronode.conf: the active one and the
// one for a node that checks its telnet users' call signs.
std::vector<std::string> shipped_ext_cmds() {
  std::istringstream in(read_file(TORVEL_SOURCE_DIR "/deploy/uronode/uronode.conf"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ExtCmd", 0) == 0 || line.rfind("#ExtCmd", 0) == 0) lines.push_back(line);
  }
  return lines;
}

class Uronode : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    signal(SIGPIPE, SIG_IGN);
    skip_ = bring_up();
  }

  static void TearDownTestSuite() {
    if (launcher_ > 0) {
      std::string ns = pid_namespace();
      kill(launcher_, SIGKILL);
      wait_for(launcher_, kWaitSeconds);
      std::string left = testing::left_running_in(ns, kWaitSeconds);
      EXPECT_EQ(left, "") << "still running after the node's launcher was stopped";
      close(log_fd_);
    }
    if (!temp_.empty()) {
      umount2(temp_.c_str(), MNT_DETACH);
      rmdir(temp_.c_str());
    }
  }

 protected:
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << "Uronode test skipped: " << skip_;
    ASSERT_TRUE(failure_.empty()) << failure_;
    log_from_ = log().size();
  }

  void TearDown() override {
    if (HasFailure()) std::cerr << "The launcher's output:\n" << tail(log().substr(log_from_));
  }

  // The launcher's and uronode's own output (its log goes to the system log).
  static const std::string& log() {
    char buf[4096];
    ssize_t n;
    while (log_fd_ >= 0 && (n = read(log_fd_, buf, sizeof buf)) > 0) {
      log_.append(buf, static_cast<size_t>(n));
    }
    return log_;
  }

  // The node's configuration with the guide's steps: the shipped alias
  // commented out, the ExtCmd line added with this test's paths.
  static void configure_node(const std::string& ext_cmd, const std::string& perms) {
    std::string conf;
    std::istringstream in(shipped_conf_);
    for (std::string l; std::getline(in, l);) {
      std::istringstream words(l);
      std::string first, second;
      words >> first >> second;
      conf += (first == "Alias" && second == "CAllbook" ? "#" : "") + l + "\n";
    }
    std::string line = ext_cmd[0] == '#' ? ext_cmd.substr(1) : ext_cmd;
    line = replaced(line, "/usr/local/bin/torvel-host", home_ + "torvel-host");
    line = replaced(line, "/etc/torvel", home_.substr(0, home_.size() - 1));
    line = replaced(line, "\ttorvel\t", std::string("\t") + kServiceUser + "\t");
    write_file(kConfigDir + "/uronode.conf", conf + line + "\n");
    write_file(kConfigDir + "/uronode.perms", perms);
  }

  static std::string dialogue_file(const std::string& name) {
    return home_ + "dialogue/" + name;
  }

  static std::string sysop_log() { return read_file(home_ + "log/torvel.log"); }

  // The processes of the node's namespace but its launcher: uronode,
  // torvel-host and torvel while a dialogue goes on.
  static std::string serving() { return processes_in(pid_namespace(), launcher_child()); }

  static std::string temp_, home_, skip_, failure_, shipped_conf_, shipped_perms_;
  static std::vector<std::string> ext_cmds_;
  size_t log_from_ = 0;

 private:
  static pid_t launcher_child() { return testing::first_child(launcher_); }
  static std::string pid_namespace() { return testing::pid_namespace_of(launcher_child()); }

  // Why the tests skip, or "" with the failure kept.
  static std::string skip_for(const testing::Refusal& refusal) {
    failure_ = refusal.failure;
    return refusal.skip;
  }
  static std::string refused(const std::string& step) {
    return skip_for(testing::refusal_of(step, "namespaces the node runs in"));
  }

  // "" when the node serves telnet, else why the tests skip; failures on
  // the way are kept in failure_.
  static std::string bring_up() {
    const std::string uronode = find_program("uronode");
    const std::string activate = find_program("systemd-socket-activate");
    const std::string unshare_program = find_program("unshare");
    if (uronode.empty()) return "uronode (Debian package uronode) is not installed";
    if (activate.empty()) return "systemd-socket-activate (package systemd) is not installed";
    if (unshare_program.empty()) return "unshare (util-linux) is not installed";
    shipped_conf_ = read_file(kConfigDir + "/uronode.conf");
    shipped_perms_ = read_file(kConfigDir + "/uronode.perms");
    if (shipped_conf_.empty() || shipped_perms_.empty()) {
      failure_ = "the package's " + kConfigDir + "/uronode.conf or uronode.perms is missing";
      return "";
    }
    ext_cmds_ = shipped_ext_cmds();
    if (ext_cmds_.size() != 2) {
      failure_ = "deploy/uronode/uronode.conf holds no ExtCmd line and its variant";
      return "";
    }
    // Where the kernel has AX.25, uronode needs a real port, which this test
    // does not make.
    int ax25 = socket(AF_AX25, SOCK_SEQPACKET, 0);
    if (ax25 >= 0) {
      close(ax25);
      return "the kernel has AX.25: the node would need a real AX.25 port";
    }
    passwd* user = getpwnam(kServiceUser);
    if (!user) return std::string("no user ") + kServiceUser + " to run the callbook as";

    testing::Refusal refusal = testing::enter_namespaces("namespaces the node runs in", true);
    if (!refusal.none()) return skip_for(refusal);

    char dir[] = "/tmp/torvel-uronode-XXXXXX";
    if (!mkdtemp(dir)) {
      failure_ = "mkdtemp: " + std::string(strerror(errno));
      return "";
    }
    temp_ = dir;
    if (mount("tmpfs", temp_.c_str(), "tmpfs", 0, "size=64m,mode=755") != 0) {
      return refused("a tmpfs over " + temp_);
    }
    // Copies of the node's directories, bound over the real ones.
    for (const std::string& real : {kConfigDir, kDataDir}) {
      std::string copy = temp_ + real;
      fs::create_directories(copy);
      fs::copy(real, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      if (mount(copy.c_str(), real.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return refused("binding a copy over " + real);
      }
    }
    install_torvel(user);
    configure_node(ext_cmds_[0], shipped_perms_);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
      failure_ = "pipe: " + std::string(strerror(errno));
      return "";
    }
    launcher_ = spawn({unshare_program, "--pid", "--fork", "--kill-child", "--mount-proc", activate,
                       "--inetd", "-a", "-l", "127.0.0.1:" + std::to_string(kTelnetPort),
                       "-E", "LD_PRELOAD=" TORVEL_AX25_PORTS_STANDIN, uronode},
                      ChildSetup{-1, out[1], out[1], {}, temp_});
    close(out[1]);
    log_fd_ = out[0];
    fcntl(log_fd_, F_SETFL, O_NONBLOCK);
    auto end = deadline(kWaitSeconds);
    while (log().find("Listening on") == std::string::npos) {
      if (Clock::now() > end || waitpid(launcher_, nullptr, WNOHANG) != 0) {
        failure_ = "the node's launcher did not come up:\n" + tail(log());
        return "";
      }
      poll(nullptr, 0, 20);
    }
    return "";
  }

  // The programs, the sysop's steps of the guide done by hand: users, the
  // program's configuration, the sample's callbook and white pages; the
  // dialogue and log folders belong to the service's user.
  static void install_torvel(const passwd* user) {
    home_ = temp_ + "/torvel/";
    for (const char* program : {TORVEL_PROGRAM, TORVEL_HOST}) {
      std::string to = home_ + fs::path(program).filename().string();
      fs::create_directories(home_);
      fs::copy_file(program, to);
    }
    write_file(home_ + "users.txt", "GUEST 0 guest\nQ1ABC 1 Alice\n");
    fs::create_directories(home_ + "host/wp");
    pid_t mkusers = spawn({TORVEL_MKUSERS, home_ + "users.txt", home_ + "host/INF.SYS"},
                          ChildSetup{-1, -1, -1, {}, "/"});
    if (wait_for(mkusers, kWaitSeconds) != 0) failure_ = "torvel-mkusers failed";
    for (const char* file : {"MOLK_WP.NDX", "MOLK_WP.DAT"}) {
      fs::copy_file(std::string(TORVEL_SAMPLE_DIR "/host/wp/") + file,
                    home_ + "host/wp/" + file);
    }
    for (const char* catalogue : {"english.txt", "german.txt"}) {
      fs::copy_file(std::string(TORVEL_SOURCE_DIR "/sample/") + catalogue, home_ + catalogue);
    }
    write_file(home_ + "HOST.CFG", "-\n-\n-\nQ9NODE\n" + home_ + "host/\n-\n-\n-\n-\n-\n" +
                                       "Q9NODE uronode\nTestville\n");
    write_file(home_ + "torvel.CFG", home_ + "HOST.CFG\n" + home_ + "dialogue/\n" +
                                         TORVEL_SAMPLE_DIR "/callbook/\ncurrent\n10\n;log=" +
                                         home_ + "log/torvel.log\n" + home_ + "english.txt\n" +
                                         home_ + "german.txt\n");
    for (const char* owned : {"dialogue", "log"}) {
      fs::create_directories(home_ + owned);
      if (chown((home_ + owned).c_str(), user->pw_uid, user->pw_gid) != 0) {
        failure_ = std::string("chown of ") + owned + ": " + strerror(errno);
      }
    }
  }

  static pid_t launcher_;
  static int log_fd_;
  static std::string log_;
};

std::string Uronode::temp_, Uronode::home_, Uronode::skip_, Uronode::failure_,
    Uronode::shipped_conf_, Uronode::shipped_perms_, Uronode::log_;
std::vector<std::string> Uronode::ext_cmds_;
pid_t Uronode::launcher_ = -1;
int Uronode::log_fd_ = -1;

// A telnet user who claims a user's call: the callbook serves a guest, with a
// place of their own, through every question and back to the node's prompt
// with M. Nothing meant for the sysop reaches the user.
TEST_F(Uronode, TelnetUserHasAWholeDialogueAsAGuestAndReturnsToTheNode) {
  TelnetUser user;
  user.until("login: ");
  user.type("q1abc", kNodePrompt);
  std::string greeting = user.type("callbook", kMainPrompt);
  EXPECT_NE(greeting.find("Executing command."), std::string::npos) << greeting;
  EXPECT_NE(greeting.find("\r\nWelcome GUEST to the callbook of Q9NODE.\r\n"), std::string::npos)
      << greeting;
  user.type("c", kCallPrompt);
  std::string call = user.type("qd2t", kCallPrompt);
  EXPECT_NE(call.find("\r\nPIA X TENSBY JR\r\n333 OLD FORGE ROAD\r\n"), std::string::npos) << call;
  user.type("n", "Surname, or");
  user.type("rooksby", "Given name, or");
  user.type("alma", "Middle initial");
  std::string name = user.type("j", "Surname, or");
  EXPECT_NE(name.find("340 BEACON HILL"), std::string::npos) << name;
  user.type("s", "State code");
  user.type("pa", "City, or");
  std::string city = user.type("kestrel hill", "Enter or A: next page.");
  EXPECT_NE(city.find("QD2T     A   PIA X TENSBY JR"), std::string::npos) << city;
  user.type("z", "ZIP code, 5 digits");
  std::string zip = user.type("17301", "Enter or A: next page.");
  EXPECT_NE(zip.find("Q8FIA    T   UTA F TENSBY"), std::string::npos) << zip;
  std::string end = user.type("m", kNodePrompt);
  EXPECT_NE(end.find("73 de Q9NODE"), std::string::npos) << end;
  EXPECT_NE(end.find("End of command."), std::string::npos) << end;
  // Still connected, and the node answers its own commands.
  user.send("bye");
  EXPECT_TRUE(user.ends()) << tail(user.all());

  const std::string& all = user.all();
  // uronode's pipe gave every line of Torvel's the telnet line end.
  size_t from = all.find("TORVEL.EXE"), to = all.find("73 de Q9NODE");
  ASSERT_NE(from, std::string::npos);
  for (size_t at = all.find('\n', from); at < to; at = all.find('\n', at + 1)) {
    ASSERT_EQ(all[at - 1], '\r') << "a bare LF at " << at << ": " << all.substr(at - 40, 50);
  }
  EXPECT_EQ(all.find("torvel-host"), std::string::npos) << tail(all);
  // In the sanitizer build, a report of the harness or the program would
  // come over the same pipe.
  for (const char* report : {"Sanitizer", "runtime error:"}) {
    EXPECT_EQ(all.find(report), std::string::npos) << tail(all, 8000);
  }
  EXPECT_EQ(all.find(home_), std::string::npos) << tail(all);
  EXPECT_EQ(all.find("Alice"), std::string::npos);
  EXPECT_EQ(all.find("Willkommen"), std::string::npos);
  // The guest's place, written as the service's user; none in Q1ABC's name.
  struct stat place = {};
  ASSERT_EQ(stat(dialogue_file("GUEST.1").c_str(), &place), 0);
  EXPECT_EQ(place.st_uid, getpwnam(kServiceUser)->pw_uid);
  EXPECT_FALSE(fs::exists(dialogue_file("Q1ABC")));
  EXPECT_NE(sysop_log().find(": GUEST-1: a guest over a link of type inet, which checks no call "
                             "sign (call given: Q1ABC)\n"),
            std::string::npos)
      << sysop_log();
}

// A user who hangs up in the middle of a dialogue ends it: the node, the
// harness and the program are gone within seconds, and the guest's place is
// free for the next caller.
TEST_F(Uronode, HangUpMidDialogueLeavesNothingRunning) {
  {
    TelnetUser user;
    user.until("login: ");
    user.type("q2def", kNodePrompt);
    user.type("callbook", kMainPrompt);
    user.type("s", "State code");
    user.type("pa", "City, or");
    user.type("kestrel hill", "Enter or A: next page.");
    EXPECT_NE(serving().find("torvel-host"), std::string::npos) << serving();
    user.hang_up();
  }
  std::string left;
  testing::wait_until([&] { return (left = serving()).empty(); }, kWaitSeconds);
  EXPECT_EQ(left, "") << "still running after the user hung up";
  TelnetUser next;
  next.until("login: ");
  next.type("q3ghi", kNodePrompt);
  next.type("callbook", kMainPrompt);
  // B ends the callbook; the node knows no "bye" of a command's, so its
  // prompt comes back.
  next.type("b", kNodePrompt);
  EXPECT_NE(sysop_log().find(": GUEST-1: a guest over a link of type inet, which checks no call "
                             "sign (call given: Q3GHI)\n"),
            std::string::npos)
      << sysop_log();
}

// Where uronode.perms gives each telnet user a password of their own and
// lets nobody in without one, the shipped variant serves a telnet user by
// their own call: their record, their language.
TEST_F(Uronode, NodeThatChecksTelnetCallSignsServesTheUsersOwnRecord) {
  configure_node(ext_cmds_[1], "Q1ABC\tlocal\t*\talpha1\t31\n*\tlocal\t*\t*\t0\n");
  {
    TelnetUser user;
    user.until("login: ");
    user.send("q1abc");
    user.until("assword");
    std::string greeting;
    user.type("alpha1", kNodePrompt);
    greeting = user.type("callbook", kGermanMainPrompt);
    EXPECT_NE(greeting.find("\r\nWillkommen Q1ABC im Callbook von Q9NODE.\r\n"),
              std::string::npos)
        << greeting;
    user.type("m", kNodePrompt);
    EXPECT_TRUE(fs::exists(dialogue_file("Q1ABC")));
    // Without its password, another call gets no further than the login.
    TelnetUser other;
    other.until("login: ");
    other.send("q2def");
    EXPECT_TRUE(other.ends()) << tail(other.all());
    EXPECT_EQ(other.all().find(kNodePrompt), std::string::npos) << tail(other.all());
  }
  configure_node(ext_cmds_[0], shipped_perms_);
}

}  // namespace
}  // namespace torvel
