// Torvel as a PG program of the real packet mailbox (the daemon xfbbd of the
// Debian package fbb): the daemon brought up in namespaces of this process
// (only lo, a tmpfs over its configuration and data directories, written
// afresh), users made through its own console, and whole dialogues typed
// over its telnet port as a user would.
//
// The mailbox starts a PG program through `sh -c "cd PG/ ; ./NAME CALL-SSID
// LEVEL FLAGS RECORD WORDS...\r"`, once per typed line, and keeps its users in
// inf.sys, 380-byte records on this 64-bit build. doc/mailbox-host.md has the
// details this test confirms.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/host_process.h"
#include "tests/support/test_support.h"

namespace torvel {
namespace {

namespace fs = std::filesystem;
using testing::Clock;

// Where the Debian package's daemon reads and writes; the test mounts a tmpfs
// over both, so a real node's files are never seen or touched.
const std::string kConfigDir = "/etc/ax25/fbb";
const std::string kDataDir = "/var/lib/ax25/fbb";
const int kTelnetPort = 6300;  // 189C in port.sys
// What a skip for want of rights says could not be made.
const std::string kNamespaces = "namespaces the mailbox runs in";
const std::string kSysop = "Q9OP";
const std::string kSysopPassword = "CONSOLEPW";
// Every wait of the test ends by this time at the latest; an answer of the
// mailbox normally comes within a fraction of a second.
const double kWaitSeconds = 20;
// More daemon output than this is a fault (a question asked for ever).
const size_t kLogLimit = 4 << 20;

// The host's user file on this build, as UserFileHoldsTheRecordsAsTheHostWroteThem
// finds it.
const size_t kRecordSize = 380;
const size_t kLanguageAt = 109, kFirstNameAt = 159, kCityAt = 233, kHomeAt = 290,
             kPasswordAt = 358, kZipAt = 371;

using testing::ChildSetup;
using testing::deadline;
using testing::find_program;
using testing::read_file;
using testing::spawn;
using testing::tail;
using testing::wait_for;
using testing::write_file;

std::string text_at(const std::string& record, size_t offset) {
  if (offset >= record.size()) return "";
  return std::string(record.c_str() + offset);
}

// The mailbox daemon, in a PID namespace of its own below `unshare
// --kill-child`: when this process dies, unshare dies with it (spawn), and
// with it the daemon and everything the daemon started.
class Daemon {
 public:
  bool start(const std::string& xfbbd, std::string* why) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
      *why = "pipe: " + std::string(strerror(errno));
      return false;
    }
    // C: the host expands the user's words with sh, whose glob order
    // follows the locale.
    launcher_ = spawn({find_program("unshare"), "--pid", "--fork", "--kill-child", "--mount-proc",
                       xfbbd, "-v"},
                      ChildSetup{in[0], out[1], out[1], {"LC_ALL=C"}, ""});
    close(in[0]);
    close(out[1]);
    to_daemon_ = in[1];
    from_daemon_ = out[0];
    fcntl(from_daemon_, F_SETFL, O_NONBLOCK);
    // The first start asks whether to create each missing file, reading
    // one answer per read: an answer for each question as it comes.
    size_t asked = 0;
    auto end = deadline(kWaitSeconds);
    while (log_.find("xfbbd ready and running") == std::string::npos) {
      if (Clock::now() > end || !alive()) {
        *why = "the mailbox daemon did not come up:\n" + tail(log_);
        return false;
      }
      pollfd p = {from_daemon_, POLLIN, 0};
      poll(&p, 1, 100);
      pump();
      for (size_t at = log_.find("(Y/N) ?"); at != std::string::npos;
           at = log_.find("(Y/N) ?", at + 1)) {
        if (at < answered_to_) continue;
        answered_to_ = at + 1;
        ++asked;
        if (write(to_daemon_, "Y\n", 2) != 2) break;
      }
    }
    questions_ = asked;
    return true;
  }

  // Takes what the daemon wrote so far; called from every wait, so that the
  // daemon never blocks on a full pipe.
  void pump() {
    char buf[8192];
    for (;;) {
      ssize_t n = read(from_daemon_, buf, sizeof buf);
      if (n <= 0) return;
      if (log_.size() < kLogLimit) log_.append(buf, static_cast<size_t>(n));
      else flooded_ = true;
    }
  }

  bool alive() const { return launcher_ > 0 && waitpid(launcher_, nullptr, WNOHANG) == 0; }

  // Ends the daemon and everything in its namespace; "" when nothing of it
  // is left running, else what is.
  std::string stop() {
    if (launcher_ <= 0) return "";
    std::string ns = testing::pid_namespace_of(testing::first_child(launcher_));
    kill(launcher_, SIGKILL);
    wait_for(launcher_, kWaitSeconds);
    launcher_ = -1;
    pump();
    close(to_daemon_);
    close(from_daemon_);
    return testing::left_running_in(ns, kWaitSeconds);
  }

  int fd() const { return from_daemon_; }
  const std::string& log() const { return log_; }
  bool flooded() const { return flooded_; }
  size_t questions() const { return questions_; }

 private:
  pid_t launcher_ = -1;
  int to_daemon_ = -1, from_daemon_ = -1;
  std::string log_;
  size_t answered_to_ = 0, questions_ = 0;
  bool flooded_ = false;
};

Daemon* g_daemon = nullptr;

// One side of a conversation with the mailbox: the telnet connection of a
// user, or the sysop's console program. Every wait is for a text and ends
// at kWaitSeconds; after a failed wait the conversation is broken and the
// next ones return at once, so a fault costs one time-out, not many.
class Conversation {
 public:
  Conversation(std::string name, int in, int out, std::string eol)
      : in_(in), out_(out), eol_(std::move(eol)), received_(std::move(name), in, kWaitSeconds) {
    if (g_daemon) received_.also_pump(g_daemon->fd(), [] { g_daemon->pump(); });
  }
  ~Conversation() {
    close(in_);
    if (out_ != in_) close(out_);
  }
  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;

  void send(const std::string& line) {
    if (received_.broken()) return;
    std::string bytes = line + eol_;
    // MSG_NOSIGNAL where it is a socket; a closed pipe gives EPIPE (SIGPIPE
    // is ignored), and the next wait reports the end.
    ssize_t n = in_ == out_ ? ::send(out_, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                            : write(out_, bytes.data(), bytes.size());
    (void)n;
  }

  // Everything received from the last wait's end up to and including
  // `text`; on a time-out or the end of the connection a failure that shows
  // what came, and what came.
  std::string until(const std::string& text) { return received_.until(text); }

  // True when the mailbox ends the connection within the wait (what comes
  // before the end is kept for rest()).
  bool ends() { return received_.ends(); }

  // What came after the last wait.
  std::string rest() { return received_.rest(); }

  const std::string& all() const { return received_.all(); }

 private:
  int in_, out_;
  std::string eol_;
  testing::Received received_;
};

const std::string kMailboxPrompt = "BBS (H for help) >";
// Prompts of the sample catalogues the dialogues wait for.
const std::string kMainPrompt = "F quit, B bye >";
const std::string kCallPrompt = "Call sign, or F back";
const std::string kGermanMainPrompt = "H Hilfe, F Ende, B >";
const std::string kFrenchMainPrompt = "H aide, F fin, B bye >";

// A user of the mailbox over telnet, logged in and at the mailbox prompt.
std::unique_ptr<Conversation> log_in(const std::string& call, const std::string& password) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(kTelnetPort);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ADD_FAILURE() << "cannot connect to the mailbox's telnet port: " << strerror(errno);
  }
  auto user = std::make_unique<Conversation>(call, fd, fd, "\r");
  user->until("Callsign :");
  user->send(call);
  user->until("Password :");
  user->send(password);
  user->until(kMailboxPrompt);
  return user;
}

// The sysop's console: commands as the sysop types them.
class Console {
 public:
  explicit Console(const std::string& xfbbc) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe: " << strerror(errno);
      return;
    }
    pid_ = spawn({xfbbc, "-c", "-r", "-i", kSysop, "-w", kSysopPassword},
                 ChildSetup{in[0], out[1], out[1], {}, ""});
    close(in[0]);
    close(out[1]);
    talk_ = std::make_unique<Conversation>("console", out[0], in[1], "\n");
    talk_->until(kMailboxPrompt);
  }
  ~Console() {
    talk_.reset();
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      wait_for(pid_, kWaitSeconds);
    }
  }

  // The user editor's commands for one user: each one changes one item and
  // shows the record again; an empty line leaves the editor. The editor
  // first offers to create an unknown user, or to delete a known one.
  void edit_user(const std::string& call, const std::vector<std::string>& commands,
                 bool create) {
    talk_->send("EU " + call);
    talk_->until(create ? "Create it (Y/N) ?" : "Delete " + call + " (Y/N) ?");
    talk_->send(create ? "Y" : "N");
    talk_->until("zip code. >");
    for (const std::string& command : commands) {
      talk_->send(command);
      talk_->until("zip code. >");
    }
    talk_->send("");
    talk_->until(kMailboxPrompt);
  }

 private:
  pid_t pid_ = -1;
  std::unique_ptr<Conversation> talk_;
};

// What the host keeps of a user, as typed through its own commands; every
// text here is unlike anything the callbook prints, so that a byte of it in
// another user's output can only have come from this record.
struct User {
  std::string call, password, first_name, city, home, zip;
};
const User kAlice = {"Q1ABC", "alpha1", "Alice", "", "", ""};
const User kOther = {"Q2DEF", "XKQJZWVY", "Zbqyxw", "Qxjzvk", "QZ7XJ", "ZQJXW"};
// The sysop's record, made by the console's log-in, is record 0: the one a
// reader of 360-byte records takes bytes from for record 1.
const User kSysopRecord = {kSysop, "WQZKJXPV", "Jqxvzw", "", "", ""};

// The host's files as they are now: relative path -> bytes.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const std::string& root) {
  Snapshot files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = read_file(e.path());
  }
  return files;
}

// The files that differ, a changed file with the offsets of its first
// differing bytes.
std::vector<std::string> changed(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> paths;
  for (const auto& [path, bytes] : after) {
    auto old = before.find(path);
    if (old == before.end()) {
      paths.push_back(path + " (new)");
    } else if (old->second != bytes) {
      std::string where = path + " at";
      int shown = 0;
      for (size_t i = 0; i < std::min(bytes.size(), old->second.size()) && shown < 8; ++i) {
        if (bytes[i] != old->second[i]) {
          where += " " + std::to_string(i);
          ++shown;
        }
      }
      if (bytes.size() != old->second.size()) where += " (size changed)";
      paths.push_back(where);
    }
  }
  for (const auto& [path, bytes] : before) {
    if (!after.count(path)) paths.push_back(path + " (gone)");
  }
  return paths;
}

// Windows of four bytes of `texts` found in `output`.
std::vector<std::string> leaked(const std::string& output, const std::vector<std::string>& texts) {
  std::vector<std::string> found;
  for (const std::string& t : texts) {
    for (size_t i = 0; i + 4 <= t.size(); ++i) {
      if (output.find(t.substr(i, 4)) != std::string::npos) found.push_back(t.substr(i, 4));
    }
  }
  return found;
}

class Mailbox : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    signal(SIGPIPE, SIG_IGN);
    skip_ = bring_up();
  }

  static void TearDownTestSuite() {
    if (daemon_) {
      std::string left = daemon_->stop();
      EXPECT_EQ(left, "") << "still running after the daemon was stopped";
      g_daemon = nullptr;
      daemon_.reset();
    }
    if (!temp_.empty()) {
      umount2(temp_.c_str(), MNT_DETACH);
      rmdir(temp_.c_str());
    }
  }

 protected:
  void SetUp() override {
    // The test's own mark, for CTest's skip pattern: a skip of gtest's
    // after a failed set-up stays a failure.
    if (!skip_.empty()) GTEST_SKIP() << "Mailbox test skipped: " << skip_;
    ASSERT_TRUE(failure_.empty()) << failure_;
    ASSERT_TRUE(daemon_ && daemon_->alive()) << "the mailbox daemon is gone:\n"
                                             << tail(daemon_ ? daemon_->log() : "");
    log_from_ = daemon_->log().size();
  }

  void TearDown() override {
    if (!daemon_) return;
    daemon_->pump();
    std::string log = daemon_->log().substr(log_from_);
    EXPECT_FALSE(daemon_->flooded()) << "the daemon's output passed " << kLogLimit << " bytes";
#if TORVEL_SANITIZED
    // The program's standard error goes to the daemon's.
    for (const char* report : {"Sanitizer", "runtime error:"}) {
      EXPECT_EQ(log.find(report), std::string::npos) << "a sanitizer report:\n" << tail(log, 8000);
    }
#endif
    if (HasFailure()) std::cerr << "The daemon's output during the test:\n" << tail(log) << "\n";
  }

  static std::string inf_sys() { return read_file(kDataDir + "/inf.sys"); }
  static std::string record(size_t n) { return inf_sys().substr(n * kRecordSize, kRecordSize); }

  // Types a line at a Torvel prompt and gives what came up to `text`.
  static std::string type(Conversation& user, const std::string& line, const std::string& text) {
    user.send(line);
    return user.until(text);
  }

  static std::string temp_;
  static std::string skip_, failure_;
  static std::unique_ptr<Daemon> daemon_;
  static std::string xfbbc_;
  size_t log_from_ = 0;

 private:
  // "" when the mailbox is up with its users, else why the tests skip;
  // failures on the way are kept in failure_.
  static std::string bring_up() {
    std::string xfbbd = find_program("xfbbd");
    xfbbc_ = find_program("xfbbC");
    if (xfbbd.empty() || xfbbc_.empty()) {
      return "the mailbox daemon xfbbd (Debian package fbb) is not installed";
    }
    if (!fs::is_directory(kConfigDir) || !fs::is_directory(kDataDir)) {
      return "the mailbox's directories " + kConfigDir + " and " + kDataDir + " are missing";
    }
    // The mailbox's own texts, read before the tmpfs hides them.
    std::map<std::string, std::string> texts;
    for (const char* ext : {"txt", "hlp", "inf"}) {
      texts[ext] = read_file(kConfigDir + "/lang/english." + ext);
      if (texts[ext].empty()) {
        failure_ = "the mailbox's texts " + kConfigDir + "/lang/english." + ext + " are missing";
        return "";
      }
    }
    // A network of its own (only lo) and mounts of its own; where the
    // system refuses them (no root, a container's filter), the test skips.
    testing::Refusal refusal = testing::enter_namespaces(kNamespaces, true);
    if (!refusal.none()) {
      failure_ = refusal.failure;
      return refusal.skip;
    }
    char dir[] = "/tmp/torvel-mailbox-XXXXXX";
    if (!mkdtemp(dir)) {
      failure_ = "mkdtemp: " + std::string(strerror(errno));
      return "";
    }
    temp_ = dir;
    for (const std::string& target : {temp_, kConfigDir, kDataDir}) {
      if (mount("tmpfs", target.c_str(), "tmpfs", 0, "size=64m,mode=755") != 0) {
        refusal = testing::refusal_of("a tmpfs over " + target, kNamespaces);
        failure_ = refusal.failure;
        return refusal.skip;
      }
    }
    std::string unshare_program = find_program("unshare");
    if (unshare_program.empty()) return "unshare (util-linux) is not installed";
    pid_t probe = spawn({unshare_program, "--pid", "--fork", "--kill-child", "--mount-proc",
                         "/bin/true"});
    if (wait_for(probe, kWaitSeconds) != 0) {
      return "cannot make the PID namespace the mailbox runs in (unshare --pid failed)";
    }
    write_mailbox(texts);
    install_torvel();

    daemon_ = std::make_unique<Daemon>();
    g_daemon = daemon_.get();
    std::string why;
    if (!daemon_->start(xfbbd, &why)) {
      failure_ = why;
      return "";
    }
    make_users();
    return "";
  }

  // The mailbox's configuration: one telnet port, a sysop, two languages;
  // every directory of its own in the tmpfs or the test's directory.
  static void write_mailbox(const std::map<std::string, std::string>& texts) {
    for (const char* dir : {"filter", "server", "tool", "docs", "pg"}) {
      fs::create_directories(temp_ + "/" + dir);
    }
    write_file(kConfigDir + "/fbb.conf",
               "version = FBB7.0.11\n"
               "callsign = Q9BBS.TEST\n"
               "ssid = 1\n"
               "qraloc = JN03QL\n"
               "city = Testville\n"
               "name = Sysop\n"
               "sysop = " + kSysop + "\n"
               "data = " + kDataDir + "\n"
               "config = " + kConfigDir + "\n"
               "messages = " + kDataDir + "/mail\n"
               "compressed = " + kDataDir + "/binmail\n"
               "fbbdos = *,*," + kDataDir + "/fbbdos,*,*,*,*,*\n"
               "yapp = " + kDataDir + "/fbbdos/yapp\n"
               "import = " + kDataDir + "/mail/mail.in\n"
               "docs = " + temp_ + "/docs\n"
               "pg = " + temp_ + "/pg\n"
               "fdir = " + temp_ + "/filter\n"
               "sdir = " + temp_ + "/server\n"
               "tdir = " + temp_ + "/tool\n"
               // The users' details are set by command, not asked at log-in.
               "askinfo = NO\n");
    // Port 1: the TCP interface (9) on 189C, port 6300; TNC 1 on it in
    // telnet user mode (T, U, Y).
    write_file(kConfigDir + "/port.sys",
               "# ports TNCs\n"
               " 1 1\n"
               "# Com Interface Address Baud\n"
               " 1 9 189C 0\n"
               "# TNC NbCh Com MultCh Pacln Maxfr NbFwd MxBloc M/P-Fwd Mode Freq\n"
               " 0 0 0 0 0 0 0 0 00/01 ---- File-fwd.\n"
               " 1 4 1 0 250 2 1 10 13/60 TUY Telnet\n");
    write_file(kConfigDir + "/passwd.sys",
               "# password of unknown calls, then call, rights and password\n"
               "password\n" +
                   kSysop + " 63 1023 " + kSysopPassword + "\n");
    // The user's language is stored as the 0-based place in this list.
    write_file(kConfigDir + "/langue.sys",
               "# languages, buffers, default\n"
               "3 1 1\n"
               "#\n"
               "ENGLISH\n"
               "GERMAN\n"
               "FRANCAIS\n"
               "#\n");
    // The mailbox's English texts serve all three, so that its prompt stays
    // the one the test waits for.
    for (const auto& [ext, bytes] : texts) {
      for (const char* language : {"english", "german", "francais"}) {
        write_file(kConfigDir + "/lang/" + language + "." + ext, bytes);
      }
    }
    for (const char* dir : {"mail", "binmail"}) {
      for (int i = 0; i < 10; ++i) {
        fs::create_directories(kDataDir + "/" + dir + "/mail" + std::to_string(i));
      }
    }
    for (const char* dir : {"fbbdos/yapp", "wp", "log", "sat", "oldmail"}) {
      fs::create_directories(kDataDir + "/" + dir);
    }
  }

  // A copy of the built program in the test's directory with a configuration
  // of its own beside it, linked from the mailbox's pg/; the host's directory
  // (line 5 of Torvel's host configuration) is the mailbox's data directory.
  static void install_torvel() {
    std::string home = temp_ + "/torvel/";
    fs::create_directories(home + "dialogue");
    fs::copy_file(TORVEL_PROGRAM, home + "torvel");
    fs::permissions(home + "torvel", fs::perms::owner_all, fs::perm_options::add);
    fs::create_symlink(home + "torvel", temp_ + "/pg/torvel");
    write_file(home + "torvel.CFG",
               home + "HOST.CFG\n" + home + "dialogue/\n" TORVEL_SAMPLE_DIR "/callbook/\n"
               "CURRENT\n"
               "10\n"
               ";log=" + home + "torvel.log\n"
               "; languages in the order of the mailbox's langue.sys\n" +
                   home + "english.txt\n" + home + "german.txt\n" + home + "french.txt\n");
    write_file(home + "HOST.CFG",
               "# Torvel's view of the host: line 4 the station, line 5 the host's\n"
               "# directory with its user file, 11 and 12 name and place.\n"
               "1\ntelnet\nQ9BBS-1\nQ9BBS\n" + kDataDir + "/\n10\n15\n" + kSysop +
                   "\n30\nbeacon\nxfbbd 7.0.11\nTestville\n");
    // The greetings add the first name the host keeps ($I), as install.sh
    // writes them: at the end of the line, where a guest's empty one leaves
    // nothing amiss.
    write_file(home + "english.txt",
               with_greeting(read_file(TORVEL_SOURCE_DIR "/sample/english.txt"),
                             "Welcome to the callbook of $c, $U $I"));
    write_file(home + "german.txt",
               with_greeting(read_file(TORVEL_SOURCE_DIR "/sample/german.txt"),
                             "Willkommen im Callbook von $c, $U $I"));
    write_file(home + "french.txt",
               with_greeting(read_file(TORVEL_SOURCE_DIR "/sample/french.txt"),
                             "Bienvenue sur le callbook de $c, $U $I"));
    // The white pages lie in the host's wp/, beside the mailbox's own.
    for (const char* file : {"MOLK_WP.NDX", "MOLK_WP.DAT"}) {
      fs::copy_file(std::string(TORVEL_SAMPLE_DIR "/host/wp/") + file,
                    kDataDir + "/wp/" + file);
    }
  }

  // The catalogue with the first line of its greeting (message 2) replaced.
  static std::string with_greeting(const std::string& catalogue, const std::string& line) {
    std::istringstream in(catalogue);
    std::string out;
    bool next_is_greeting = false;
    for (std::string l; std::getline(in, l);) {
      if (next_is_greeting) l = line;
      next_is_greeting = l.rfind("# 2 ", 0) == 0;
      out += l + "\n";
    }
    return out;
  }

  // The users, each item set through the host's own commands: the sysop's
  // editor for passwords and access, the user's own commands for the rest.
  static void make_users() {
    {
      Console console(xfbbc_);
      console.edit_user(kSysop, {"W " + kSysopRecord.password, "N " + kSysopRecord.first_name},
                        false);
      // M: access through telnet (the "modem" ports).
      console.edit_user(kAlice.call, {"M", "W " + kAlice.password}, true);
      console.edit_user(kOther.call, {"M", "W " + kOther.password}, true);
    }
    for (const User& user : {kAlice, kOther}) {
      auto session = log_in(user.call, user.password);
      session->send("N " + user.first_name);
      session->until(kMailboxPrompt);
      for (const auto& [command, value] :
           {std::pair{"NQ ", user.city}, {"NH ", user.home}, {"NZ ", user.zip}}) {
        if (value.empty()) continue;
        session->send(command + value);
        session->until(kMailboxPrompt);
      }
      session->send("B");
      session->ends();
    }
    if (::testing::Test::HasFailure()) failure_ = "the users could not be made";
  }
};

std::string Mailbox::temp_, Mailbox::skip_, Mailbox::failure_, Mailbox::xfbbc_;
std::unique_ptr<Daemon> Mailbox::daemon_;

// The records the host wrote, and each item where the format says: the
// sysop's from the console's log-in, then the users in the order made.
TEST_F(Mailbox, UserFileHoldsTheRecordsAsTheHostWroteThem) {
  std::string file = inf_sys();
  ASSERT_EQ(file.size(), 3 * kRecordSize);
  EXPECT_EQ(daemon_->questions(), 6u) << "first-start questions answered";
  const User* users[] = {&kSysopRecord, &kAlice, &kOther};
  for (size_t n = 0; n < 3; ++n) {
    std::string r = record(n);
    SCOPED_TRACE(users[n]->call);
    EXPECT_EQ(text_at(r, 0), users[n]->call);
    EXPECT_EQ(text_at(r, kFirstNameAt), users[n]->first_name);
    // Items left unset are the host's to fill (it sets the home mailbox
    // on its own).
    for (const auto& [at, item] : {std::pair{kCityAt, users[n]->city},
                                   {kHomeAt, users[n]->home}, {kZipAt, users[n]->zip}}) {
      if (!item.empty()) {
        EXPECT_EQ(text_at(r, at), item) << "at " << at;
      }
    }
    // The host keeps passwords in capitals.
    std::string upper = users[n]->password;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(text_at(r, kPasswordAt), upper);
    EXPECT_EQ(r[kLanguageAt], 0);
  }
}

// The host's language command writes the 0-based place in its language list
// at one byte, and nothing else of the record.
TEST_F(Mailbox, LanguageCommandWritesOneByte) {
  auto alice = log_in(kAlice.call, kAlice.password);
  std::string before = inf_sys();
  alice->send("OL 2");
  alice->until(kMailboxPrompt);
  std::string after = inf_sys();
  alice->send("OL 1");
  alice->until(kMailboxPrompt);
  ASSERT_EQ(before.size(), after.size());
  std::vector<size_t> diff;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i]) diff.push_back(i);
  }
  ASSERT_EQ(diff, std::vector<size_t>{kRecordSize + kLanguageAt});
  EXPECT_EQ(after[kRecordSize + kLanguageAt], 1);
}

// A whole dialogue: the greeting with the first name from the host's user
// file, a call sign, a name in three steps, a city, a ZIP code, and M back
// to the mailbox. Nothing of another user's record reaches the user.
TEST_F(Mailbox, DialogueAnswersEveryQuestionAndReturnsToTheMailbox) {
  auto alice = log_in(kAlice.call, kAlice.password);
  std::string greeting = type(*alice, "PG torvel", kMainPrompt);
  EXPECT_NE(greeting.find("Welcome to the callbook of Q9BBS, Q1ABC Alice\r"), std::string::npos)
      << greeting;
  type(*alice, "c", kCallPrompt);
  std::string call = type(*alice, "q1abc", kCallPrompt);
  EXPECT_NE(call.find("ALMA J ROOKSBY"), std::string::npos) << call;
  EXPECT_NE(call.find("White pages: Looking for skeds on 6 m"), std::string::npos) << call;
  type(*alice, "n", "Surname, or");
  type(*alice, "rooksby", "Given name, or");
  type(*alice, "alma", "Middle initial");
  std::string name = type(*alice, "j", "Surname, or");
  EXPECT_NE(name.find("340 BEACON HILL"), std::string::npos) << name;
  type(*alice, "s", "State code");
  type(*alice, "pa", "City, or");
  std::string city = type(*alice, "brindleford", "Enter or A: next page.");
  EXPECT_NE(city.find("Q1ABC    G   ALMA J ROOKSBY"), std::string::npos) << city;
  type(*alice, "z", "ZIP code, 5 digits");
  std::string zip = type(*alice, "17301", "Enter or A: next page.");
  EXPECT_NE(zip.find("Q8FIA    T   UTA F TENSBY"), std::string::npos) << zip;
  std::string end = type(*alice, "m", kMailboxPrompt);
  EXPECT_NE(end.find("73 de Q9BBS"), std::string::npos) << end;
  // Still connected, and the mailbox answers its own commands.
  type(*alice, "PG", kMailboxPrompt);

  std::vector<std::string> others;
  for (const User& u : {kSysopRecord, kOther}) {
    others.insert(others.end(), {u.password, u.first_name, u.city, u.home, u.zip});
  }
  EXPECT_EQ(leaked(alice->all(), others), std::vector<std::string>{}) << tail(alice->all());
}

// The other user's record lies after Alice's: the greeting quotes its own
// first name, and nothing of Alice's record or the sysop's.
TEST_F(Mailbox, EachUserIsGreetedFromTheirOwnRecord) {
  auto other = log_in(kOther.call, kOther.password);
  std::string greeting = type(*other, "PG torvel", kMainPrompt);
  EXPECT_NE(greeting.find("Welcome to the callbook of Q9BBS, Q2DEF Zbqyxw\r"),
            std::string::npos)
      << greeting;
  type(*other, "f", kMailboxPrompt);
  EXPECT_EQ(leaked(other->all(), {"ALPHA1", kAlice.first_name, kSysopRecord.password,
                                  kSysopRecord.first_name}),
            std::vector<std::string>{});
}

// The language chosen with the host's own command: the next greeting comes
// from the catalogue at that place of the language list.
TEST_F(Mailbox, LanguageOfTheHostPicksTheCatalogue) {
  auto alice = log_in(kAlice.call, kAlice.password);
  alice->send("OL 2");
  alice->until(kMailboxPrompt);
  std::string greeting = type(*alice, "PG torvel", kGermanMainPrompt);
  EXPECT_NE(greeting.find("Willkommen im Callbook von Q9BBS, Q1ABC Alice\r"), std::string::npos)
      << greeting;
  type(*alice, "m", kMailboxPrompt);
  alice->send("OL 1");
  alice->until(kMailboxPrompt);
  std::string english = type(*alice, "PG torvel", kMainPrompt);
  EXPECT_NE(english.find("Welcome to the callbook of Q9BBS, Q1ABC Alice"), std::string::npos) << english;
  type(*alice, "m", kMailboxPrompt);
}

// The mailbox's third language, FRANCAIS: OL 3 stores 2, and Torvel answers
// from the third catalogue of its list, the French one.
TEST_F(Mailbox, FrenchUserIsAnsweredInFrench) {
  auto alice = log_in(kAlice.call, kAlice.password);
  alice->send("OL 3");
  alice->until(kMailboxPrompt);
  EXPECT_EQ(record(1)[kLanguageAt], 2);
  std::string greeting = type(*alice, "PG torvel", kFrenchMainPrompt);
  EXPECT_NE(greeting.find("Bienvenue sur le callbook de Q9BBS, Q1ABC Alice\r"),
            std::string::npos)
      << greeting;
  type(*alice, "c", "Indicatif, ou F retour");
  std::string end = type(*alice, "m", kMailboxPrompt);
  EXPECT_NE(end.find("73 de Q9BBS - merci d'avoir utilise le callbook."), std::string::npos)
      << end;
  alice->send("OL 1");
  alice->until(kMailboxPrompt);
}

// Two sessions of one call at once, as a user whose stale session is still
// open has them: the host passes both the same call, record and output file,
// so nothing tells them apart. The latest start holds the place: the older
// session is told at its next line and is back at the mailbox prompt, and the
// newer one pages on from its own place.
TEST_F(Mailbox, TwoSessionsOfOneCallNeverShareAPlaceSilently) {
  auto a = log_in(kOther.call, kOther.password);
  auto b = log_in(kOther.call, kOther.password);
  type(*a, "PG torvel", kMainPrompt);
  type(*a, "s", "State code");
  type(*a, "pa", "City, or");
  type(*a, "kestrel hill", "Enter or A: next page.");
  type(*b, "PG torvel", kMainPrompt);
  type(*b, "z", "ZIP code, 5 digits");
  type(*b, "17301", "Enter or A: next page.");

  std::string told = type(*a, "", kMailboxPrompt);
  EXPECT_NE(told.find("The callbook was started in another session of yours; this one ends "
                      "here."),
            std::string::npos)
      << told;
  EXPECT_EQ(told.find("Unknown command"), std::string::npos) << told;
  std::string page = type(*b, "", "Enter or A: next page.");
  EXPECT_NE(page.find("QI6EUE   A   IRIS O ROOKSBY"), std::string::npos) << page;
  type(*b, "m", kMailboxPrompt);
  // Both are still connected, at the mailbox's own prompt.
  type(*a, "PG", kMailboxPrompt);
  type(*b, "PG", kMailboxPrompt);
}

// B ends the dialogue and the connection: the host disconnects the user.
TEST_F(Mailbox, ByeDisconnects) {
  auto alice = log_in(kAlice.call, kAlice.password);
  type(*alice, "PG torvel", kMainPrompt);
  alice->send("b");
  EXPECT_TRUE(alice->ends()) << tail(alice->all());
  EXPECT_NE(alice->rest().find("73 de Q9BBS"), std::string::npos);
}

// Fifty typed lines are answered; the 51st ends the callbook, not the
// connection: one line, then the mailbox prompt.
TEST_F(Mailbox, LineLimitReturnsToTheMailbox) {
  auto alice = log_in(kAlice.call, kAlice.password);
  type(*alice, "PG torvel", kMainPrompt);
  for (int line = 1; line <= 50 && !HasFailure(); ++line) {
    // An empty line at the main menu shows its prompt again.
    type(*alice, "", kMainPrompt);
  }
  std::string end = type(*alice, "", kMailboxPrompt);
  EXPECT_NE(end.find("The callbook dialogue ends here"), std::string::npos) << end;
  EXPECT_EQ(end.find(kMainPrompt), std::string::npos) << end;
  type(*alice, "PG", kMailboxPrompt);
}

// A dialogue changes nothing of the host's files: Torvel writes only its
// dialogue file, in its own directory.
TEST_F(Mailbox, HostFilesAreUnchangedByADialogue) {
  auto alice = log_in(kAlice.call, kAlice.password);
  // The host saves the user's record when the PG command starts (the home
  // mailbox it sets at the first log-in, say); from the greeting on, only
  // the program runs.
  type(*alice, "PG torvel", kMainPrompt);
  Snapshot config = snapshot(kConfigDir), data = snapshot(kDataDir);
  type(*alice, "c", kCallPrompt);
  type(*alice, "qd2t", kCallPrompt);
  type(*alice, "n", "Surname, or");
  type(*alice, "tensby", "Given name, or");
  type(*alice, "m", kMailboxPrompt);
  EXPECT_EQ(changed(config, snapshot(kConfigDir)), std::vector<std::string>{});
  // The host rewrites its file of the program's output at every run, and
  // logs the user's commands in log/.
  Snapshot data_after = snapshot(kDataDir);
  for (Snapshot* files : {&data, &data_after}) {
    files->erase("binmail/EXECUTE.xxx");
    for (auto it = files->begin(); it != files->end();) {
      it = it->first.rfind("log/", 0) == 0 ? files->erase(it) : std::next(it);
    }
  }
  EXPECT_EQ(changed(data, data_after), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(temp_ + "/torvel/dialogue/Q1ABC.0")) << "no dialogue file was written";
}

// The host passes the typed words through sh -c unquoted: a "*" reaches the
// program as the names in pg/. A file there named after a call sign of the
// callbook shows it: "Q* " arrives as the words "QD2T" and "\r" (the blank
// keeps the CR out of the pattern), and the lookup shows that record.
TEST_F(Mailbox, ShellOfTheHostExpandsAStar) {
  write_file(temp_ + "/pg/QD2T", "");
  auto alice = log_in(kAlice.call, kAlice.password);
  // A bare PG lists every entry of pg/ as a program.
  std::string listing = type(*alice, "PG", kMailboxPrompt);
  EXPECT_NE(listing.find("QD2T"), std::string::npos) << listing;
  EXPECT_NE(listing.find("torvel"), std::string::npos) << listing;
  type(*alice, "PG torvel", kMainPrompt);
  type(*alice, "c", kCallPrompt);
  std::string star = type(*alice, "Q* ", kCallPrompt);
  EXPECT_NE(star.find("PIA X TENSBY JR"), std::string::npos) << star;
  type(*alice, "m", kMailboxPrompt);
  fs::remove(temp_ + "/pg/QD2T");
}

// A ";" never reaches sh: the host drops it and the rest of the line, so
// "qd2t;id" is the call sign QD2T, and no "id" prints its uid= line.
TEST_F(Mailbox, SemicolonAndTheRestOfTheLineAreDropped) {
  auto alice = log_in(kAlice.call, kAlice.password);
  type(*alice, "PG torvel", kMainPrompt);
  type(*alice, "c", kCallPrompt);
  std::string answer = type(*alice, "qd2t;id", kCallPrompt);
  EXPECT_NE(answer.find("PIA X TENSBY JR"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("uid="), std::string::npos) << answer;
  type(*alice, "m", kMailboxPrompt);
}

// An apostrophe leaves sh with an unterminated quote: sh fails with status 2,
// which the host takes as "disconnect". The host's fault, shown here for the
// sysop's guide: the user is gone.
TEST_F(Mailbox, ApostropheEndsTheSessionInTheHostsShell) {
  auto alice = log_in(kAlice.call, kAlice.password);
  type(*alice, "PG torvel", kMainPrompt);
  type(*alice, "n", "Surname, or");
  alice->send("O'NEIL");
  EXPECT_TRUE(alice->ends()) << tail(alice->all());
  daemon_->pump();
  EXPECT_NE(daemon_->log().find("Unterminated quoted string", log_from_), std::string::npos);
}

}  // namespace
}  // namespace torvel
