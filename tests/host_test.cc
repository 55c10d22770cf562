// torvel-host as the host runs a dialogue: against a stand-in program that
// prints the arguments it was started with.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "run/user_record.h"
#include "tests/support/host_process.h"
#include "tests/support/installation.h"
#include "tests/support/test_support.h"
#include "tests/support/user_files.h"

namespace torvel {
namespace {

using testing::ProgramResult;
using testing::run_program;
using testing::TempDir;

const std::string kHost = std::string(TORVEL_BIN_DIR) + "/torvel-host";

// Prints its arguments, each followed by "|", on one line. Exits with 1 (the
// dialogue goes on) unless the first typed word asks otherwise. A line read
// from its standard input would be one the host should have kept.
const char* const kStandIn =
    "#!/bin/sh\n"
    "printf '%s|' \"$@\"\n"
    "printf '\\n'\n"
    "if read -r stolen; then printf 'stole:%s\\n' \"$stolen\"; fi\n"
    "case \"$5\" in\n"
    "  end0) exit 0 ;;\n"
    "  end2) exit 2 ;;\n"
    "  end7) exit 7 ;;\n"
    "  kill) kill -9 $$ ;;\n"
    "  two) printf 'one\\ntwo\\n' ;;\n"
    "  pwd) pwd -P ;;\n"
    "  fd7) [ -e /proc/$$/fd/7 ] && echo fd7-open || echo fd7-closed ;;\n"
    "esac\n"
    "exit 1\n";

class Host : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("standin.sh", kStandIn);
    chmod(dir.file("standin.sh").c_str(), 0755);
  }

  // Input from a pipe names no terminal's user: the call is given, as a
  // launcher gives it, unless the options name one (or none on purpose).
  ProgramResult host(std::vector<std::string> options, const std::string& input,
                     bool default_call = true) {
    std::vector<std::string> argv = {kHost, "--program", dir.file("standin.sh"), "--record", "0"};
    if (default_call) argv.insert(argv.end(), {"--call", "Q1ABC-7"});
    argv.insert(argv.end(), options.begin(), options.end());
    return run_program(argv, dir.path(), {}, input);
  }

  TempDir dir;
};

// What the stand-in prints for one run.
std::string run_line(const std::string& call, int sequence, const std::string& record,
                     const std::vector<std::string>& words = {}) {
  std::string line = call + "|" + std::to_string(sequence) + "|0|" + record + "|";
  for (const std::string& w : words) line += w + "|";
  return line + "\n";
}

TEST_F(Host, StartsTheProgramPerLineWithTheHostsArguments) {
  ProgramResult r = host({"--call", "Q9XYZ-3", "--record", "5"},
                         "hello   world  x\n\n   \n  end2 \nnever\n", false);
  EXPECT_EQ(r.out, run_line("Q9XYZ-3", 0, "5") +
                       run_line("Q9XYZ-3", 1, "5", {"hello", "world", "x"}) +
                       run_line("Q9XYZ-3", 2, "5") + run_line("Q9XYZ-3", 3, "5") +
                       run_line("Q9XYZ-3", 4, "5", {"end2"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// A dialogue that ends as dialogues end (B, F, M, the end of input) ends
// with 0; only a failure gives another status.
TEST_F(Host, EndsWithZeroUnlessTheProgramFailed) {
  struct Case {
    std::string input;
    std::vector<std::vector<std::string>> runs;  // the typed words of runs 1, 2, ...
    int status;
  } cases[] = {
      {"end0\nnever\n", {{"end0"}}, 0},
      {"end2\nnever\n", {{"end2"}}, 0},
      {"a\nend7\nnever\n", {{"a"}, {"end7"}}, 7},
      {"", {}, 0},
      {"a\nb\n", {{"a"}, {"b"}}, 0},
      {"a\nlast words", {{"a"}, {"last", "words"}}, 0},  // no line end before the end of input
      {"cr\r\nend0\r\n", {{"cr"}, {"end0"}}, 0},
      {"a\rb\r\n\nend0\r", {{"a"}, {"b"}, {}, {"end0"}}, 0},  // CR ends a line in LF mode too
      {std::string("a\r\0b\r\0", 6), {{"a"}, {"b"}}, 0},  // a NUL makes no line: telnet's bare CR
      {"kill\nnever\n", {{"kill"}}, 128 + SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    ProgramResult r = host({}, c.input);
    std::string expected = run_line("Q1ABC-7", 0, "0");
    for (size_t i = 0; i < c.runs.size(); ++i) {
      expected += run_line("Q1ABC-7", static_cast<int>(i + 1), "0", c.runs[i]);
    }
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.empty(), c.status < 128) << r.err;
  }
}

TEST_F(Host, SendsTheChosenLineEndAndTakesAnyLineEnd) {
  const std::string lf = run_line("Q1ABC-7", 0, "0") + run_line("Q1ABC-7", 1, "0", {"two"}) +
                         "one\ntwo\n" + run_line("Q1ABC-7", 2, "0", {"b"}) +
                         run_line("Q1ABC-7", 3, "0", {"c"}) + run_line("Q1ABC-7", 4, "0") +
                         run_line("Q1ABC-7", 5, "0", {"end0"});
  struct Case {
    std::vector<std::string> options;
    const char* end;
  } cases[] = {
      {{}, "\n"}, {{"--eol", "lf"}, "\n"}, {{"--cr"}, "\r"}, {{"--eol=cr"}, "\r"},
      {{"--eol", "crlf"}, "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::string expected;
    for (char ch : lf) {
      if (ch == '\n') {
        expected += c.end;
      } else {
        expected += ch;
      }
    }
    ProgramResult r = host(c.options, "two\rb\r\nc\n\r\nend0\rnever\r");
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(Host, LaunchersSettingsDoNotEndTheDialogue) {
  // An ignored SIGCHLD survives exec into the harness; it must still see
  // every run's status and go on while it is 1.
  ProgramResult r = run_program({"/usr/bin/perl", "-e", "$SIG{CHLD} = 'IGNORE'; exec @ARGV", kHost,
                                 "Q1ABC-7", "--program", dir.file("standin.sh"), "--record", "0"},
                                dir.path(), {}, "a\nend7\n");
  EXPECT_EQ(r.out, run_line("Q1ABC-7", 0, "0") + run_line("Q1ABC-7", 1, "0", {"a"}) +
                       run_line("Q1ABC-7", 2, "0", {"end7"}));
  EXPECT_EQ(r.status, 7);
  // A user gone while output is relayed, or while the program writes to the
  // connection itself, ends the dialogue as a hang-up: no failure.
  for (const char* mode : {"cr", "lf"}) {
    SCOPED_TRACE(mode);
    std::string command = "exec 1>&-; exec " + kHost + " --eol " + mode + " --record 0 Q1ABC-7 --program " +
                          dir.file("standin.sh");
    r = run_program({"/bin/sh", "-c", command}, dir.path(), {}, "a\nb\n");
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

// What the launcher left open (uronode: its permissions file) never reaches
// the program.
TEST_F(Host, ProgramInheritsNoDescriptorOfTheLaunchers) {
  dir.write("launchers", "secret\n");
  std::string command = "exec 7<" + dir.file("launchers") + "; exec " + kHost +
                        " --record 0 Q1ABC-7 --program " + dir.file("standin.sh");
  ProgramResult r = run_program({"/bin/sh", "-c", command}, dir.path(), {}, "fd7\nend0\n");
  EXPECT_NE(r.out.find("fd7-closed\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("fd7-open"), std::string::npos) << r.out;
}

TEST_F(Host, ChecksItsCommandLineBeforeStartingAnything) {
  struct Case {
    std::vector<std::string> options;
    int status;  // 0: accepted, the stand-in's first run shows the call
  } cases[] = {
      {{"--call", "Q1ABC"}, 0},
      {{"Q1ABC-7"}, 0},  // as ax25d passes %S
      {{"Q1ABC"}, 0},
      {{"--call=q1abc-15"}, 0},
      {{"--call", "ABCDEFGH-1"}, 0},
      {{"--record", "123456789", "Q1ABC-7"}, 0},
      {{"--call", "Q1ABC-123"}, 64},
      {{"--call", "Q1ABC-"}, 64},
      {{"--call", ""}, 64},
      {{"--call", "ABCDEFGHI"}, 64},
      {{"--call", "../Q1ABC"}, 64},
      {{"--call", "Q1/ABC"}, 64},
      {{"--call", "Q1ABC 7"}, 64},
      {{"--call"}, 64},
      {{"--record", "x"}, 64},
      {{"--record", "-1"}, 64},
      {{"--bogus"}, 64},
      {{"--cr=yes"}, 64},
      {{"--eol", "lfcr"}, 64},
      {{"--idle", "ten"}, 64},
      {{"Q1ABC", "Q2DEF"}, 64},
      {{"--call", "Q1ABC", "Q2DEF"}, 64},
      {{"Q2DEF", "--call", "Q1ABC"}, 64},
      {{"--call", "Q1ABC", "--call", "Q2DEF"}, 64},
      {{"../Q1ABC"}, 64},
      {{"--free-ssid"}, 64},  // no call to choose an SSID for
      {{"--free-ssid", "GUEST-1"}, 64},
      {{"--users-only"}, 64},  // with the record the test names: nobody to turn away
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    ProgramResult r = host(c.options, "end0\n", false);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 0) {
      EXPECT_NE(r.out.find("|0|0|"), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("Try 'torvel-host --help'."), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(host({"--version"}, "").out, "torvel-host 0.04\n");
  ProgramResult help = host({"--help"}, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: torvel-host [options] [CALL]\n", 0), 0u) << help.out;
}

const char* const kUnavailable =
    "Sorry, the callbook is not available now; please try again later.\n";

TEST_F(Host, ProgramThatCannotBeStarted) {
  dir.write("not-executable", "#!/bin/sh\nexit 1\n");
  for (const std::string& program : {dir.file("missing"), dir.file("not-executable")}) {
    ProgramResult r =
        run_program({kHost, "Q1ABC-7", "--record", "0", "--program", program}, dir.path(), {}, "end0\n");
    EXPECT_EQ(r.status, 127);
    EXPECT_EQ(r.out, kUnavailable);
    EXPECT_NE(r.err.find("cannot start " + program), std::string::npos) << r.err;
  }
}

TEST_F(Host, RunsTheProgramInTheGivenDirectory) {
  dir.write("work/.keep", "");
  // The program path is taken from where the host starts, not from --dir.
  ProgramResult r = run_program(
      {kHost, "Q1ABC-7", "--record", "0", "--program", "standin.sh", "--dir", "work"}, dir.path(), {},
      "pwd\nend0\n");
  std::string work = std::filesystem::canonical(dir.file("work")).string();
  EXPECT_EQ(r.out, run_line("Q1ABC-7", 0, "0") + run_line("Q1ABC-7", 1, "0", {"pwd"}) + work +
                       "\n" + run_line("Q1ABC-7", 2, "0", {"end0"}));
  EXPECT_EQ(r.status, 0);
}

// torvel-host with a socket as standard input and output, as a launcher for
// incoming connections starts it, driven one line at a time.
class Connection {
 public:
  explicit Connection(const std::vector<std::string>& argv) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
    // Its notes for the sysop go to the test's standard error.
    pid_ = testing::spawn(argv, testing::ChildSetup{fds[1], fds[1], 2, {}, ""});
    close(fds[1]);
    fd_ = fds[0];
  }
  ~Connection() {
    if (fd_ >= 0) close(fd_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void send(const std::string& bytes) {
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void hang_up_sending() { shutdown(fd_, SHUT_WR); }

  // Reads until `text` has arrived. The limit only keeps a broken host from
  // hanging the test; a working one answers at once.
  bool wait_for(const std::string& text) {
    while (received_.find(text) == std::string::npos) {
      pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) return false;
      char buf[512];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      received_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  int status() {
    int wstatus = 0;
    waitpid(pid_, &wstatus, 0);
    pid_ = -1;
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  }

  const std::string& received() const { return received_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string received_;
};

TEST_F(Host, AnswersEachLineBeforeTheNextArrivesOverASocket) {
  Connection c({kHost, "Q1ABC-7", "--program", dir.file("standin.sh"), "--record", "0", "--cr"});
  ASSERT_TRUE(c.wait_for("Q1ABC-7|0|0|0|\r")) << c.received();
  // A terminal that ends lines with CR alone: the line must run without
  // waiting for an LF that may never come.
  c.send("first\r");
  ASSERT_TRUE(c.wait_for("Q1ABC-7|1|0|0|first|\r")) << c.received();
  // The LF of a CR LF pair arriving late is still no empty line.
  c.send("\nsecond\r\n");
  ASSERT_TRUE(c.wait_for("Q1ABC-7|2|0|0|second|\r")) << c.received();
  c.send("end0");
  c.hang_up_sending();
  ASSERT_TRUE(c.wait_for("Q1ABC-7|3|0|0|end0|\r")) << c.received();
  EXPECT_EQ(c.status(), 0);
  EXPECT_EQ(c.received().find("stole:"), std::string::npos) << c.received();
  EXPECT_EQ(c.received().find('\n'), std::string::npos);
}

TEST_F(Host, EndsADialogueWhoseUserHasGoneSilent) {
  Connection c(
      {kHost, "Q1ABC-7", "--program", dir.file("standin.sh"), "--record", "0", "--idle", "1"});
  ASSERT_TRUE(c.wait_for("Q1ABC-7|0|0|0|\n")) << c.received();
  c.send("a\n");
  ASSERT_TRUE(c.wait_for("Q1ABC-7|1|0|0|a|\n")) << c.received();
  ASSERT_TRUE(c.wait_for("\nNo input for a while: the callbook dialogue ends.\n")) << c.received();
  EXPECT_EQ(c.status(), 0);
}

// Telnet's command bytes, and a few options by their numbers.
enum : unsigned char {
  kSe = 240, kNop, kDm, kBrk, kIp, kAo, kAyt, kEc, kEl, kGa, kSb, kWill, kWont, kDo, kDont, kIac
};
enum : unsigned char { kEcho = 1, kSga = 3, kStatus = 5, kTimingMark = 6, kTtype = 24, kNaws = 31 };

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

// What a Linux telnet client sends as it connects (the netkit client's list;
// the inetutils one sends the same with DO ENCRYPT, WILL ENCRYPT first and no
// XDISPLOC), and the refusal of each.
const std::string kClientHello =
    bytes({kIac, kDo, kSga, kIac, kWill, kTtype, kIac, kWill, kNaws, kIac, kWill, 32, kIac, kWill,
           33, kIac, kWill, 34, kIac, kWill, 39, kIac, kDo, kStatus, kIac, kWill, 35});
const std::string kRefusals =
    bytes({kIac, kWont, kSga, kIac, kDont, kTtype, kIac, kDont, kNaws, kIac, kDont, 32, kIac, kDont,
           33, kIac, kDont, 34, kIac, kDont, 39, kIac, kWont, kStatus, kIac, kDont, 35});
// The client's interrupt (its ^C): IP, and a timing mark it waits for.
const std::string kInterrupt = bytes({kIac, kIp, kIac, kDo, kTimingMark});
const std::string kNoTimingMark = bytes({kIac, kWont, kTimingMark});

std::string with_crlf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// A CR LF terminal may be a telnet client: its commands are no part of a
// line, and each request is refused once; the other terminals' bytes are
// left as they are.
TEST_F(Host, TakesTelnetOutOfATcpTerminalsLines) {
  struct Run {
    std::string answers;  // sent before the run's output
    std::vector<std::string> words;
  };
  struct Case {
    const char* name;
    std::string input;
    std::vector<Run> runs;
    const char* eol = "crlf";
  } cases[] = {
      {"a client's first line",
       kClientHello + "c\r\n" + bytes({kIac, kDont, kSga, kIac, kWont, kTtype}) + kClientHello +
           "x\r\n",
       {{kRefusals, {"c"}}, {"", {"x"}}}},
      {"interrupts", "qd" + kInterrupt + "2t\r\n" + kInterrupt + "h\r\n",
       {{kNoTimingMark, {"qd2t"}}, {kNoTimingMark, {"h"}}}},
      {"a data byte 255", "a" + bytes({kIac, kIac}) + "b\r\n", {{"", {"a\xff" "b"}}}},
      {"two-byte commands",
       "c" +
           bytes({kIac, kNop, kIac, kAo, kIac, kAyt, kIac, kGa, kIac, kBrk, kIac, kDm, kIac, kSe}) +
           "\r\n",
       {{"", {"c"}}}},
      {"erase", "qd3" + bytes({kIac, kEc}) + "2t\r\nxyz" + bytes({kIac, kEl}) + "c\r\n",
       {{"", {"qd2t"}}, {"", {"c"}}}},
      {"subnegotiation",
       bytes({kIac, kSb, kTtype, 0}) + "VT100" + bytes({kIac, kSe}) + "c" +
           bytes({kIac, kSb, kNaws, 0, kIac, kIac, 0, 24, kIac, kSe}) + "\r\n",
       {{"", {"c"}}}},
      {"a subnegotiation without its SE",
       bytes({kIac, kSb, kTtype}) + "x" + bytes({kIac, kDo, kEcho}) + "c\r\n",
       {{bytes({kIac, kWont, kEcho}), {"c"}}}},
      {"refusals and acknowledgements", bytes({kIac, kWont, kEcho, kIac, kDont, kSga}) + "c\r\n",
       {{"", {"c"}}}},
      {"a bare CR", std::string("c\r\0b\r\0", 6), {{"", {"c"}}, {"", {"b"}}}},
      {"a terminal of another line end", "a" + bytes({kIac, kIp}) + "b\r",
       {{"", {"a\xff\xf4" "b"}}}, "lf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramResult r = host({"--eol", c.eol}, c.input);
    std::string expected = run_line("Q1ABC-7", 0, "0");
    for (size_t i = 0; i < c.runs.size(); ++i) {
      expected += c.runs[i].answers +
                  run_line("Q1ABC-7", static_cast<int>(i + 1), "0", c.runs[i].words);
    }
    EXPECT_EQ(r.out, std::string(c.eol) == "crlf" ? with_crlf(expected) : expected);
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(Host, TakesOutTelnetCommandsThatComeInPieces) {
  Connection c(
      {kHost, "Q1ABC-7", "--program", dir.file("standin.sh"), "--record", "0", "--eol", "crlf"});
  ASSERT_TRUE(c.wait_for("Q1ABC-7|0|0|0|\r\n")) << c.received();
  // Each piece arrives on its own; the request is answered as soon as it is
  // whole, while the line is still being typed.
  struct Piece {
    std::string bytes;
    std::string answer;
  } pieces[] = {
      {bytes({kIac}), ""},
      {bytes({kDo}), ""},
      {bytes({kSga, kIac, kSb}), bytes({kIac, kWont, kSga})},
      {bytes({kTtype, 0}) + "VT" + bytes({kIac}), ""},
      {bytes({kSe}) + "q" + bytes({kIac}), ""},
      {bytes({kIac}) + "d" + bytes({kIac}), ""},
      {bytes({kIp}) + "2", ""},
      {"t\r", ""},
      {"\n", ""},
  };
  for (const Piece& piece : pieces) {
    c.send(piece.bytes);
    if (!piece.answer.empty()) {
      ASSERT_TRUE(c.wait_for(piece.answer)) << c.received();
    }
    usleep(50000);
  }
  ASSERT_TRUE(c.wait_for("Q1ABC-7|1|0|0|q\xff" "d2t|\r\n")) << c.received();
  c.hang_up_sending();
  EXPECT_EQ(c.status(), 0);
  EXPECT_EQ(c.received(), "Q1ABC-7|0|0|0|\r\n" + bytes({kIac, kWont, kSga}) +
                              "Q1ABC-7|1|0|0|q\xff" "d2t|\r\n");
}

// torvel-host with the real program on an installation: the caller's record
// and the dialogue lock come from the program's own configuration.
class HostOnInstallation : public testing::Installation {
 protected:
  void SetUp() override {
    Installation::SetUp();
    std::string catalogue = testing::numbered_catalogue();
    catalogue.replace(catalogue.find("<3>"), 3, "Hi $U ($I)");
    dir.write("msg/english.txt", catalogue);
  }
  std::vector<std::string> host(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kHost, "--program", program()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
};

// A caller in no record is a guest (no user's texts), and the sysop reads of
// each; --users-only turns them away instead.
TEST_F(HostOnInstallation, FindsTheCallersRecordByCallSign) {
  const std::string users = dir.file("host/INF.SYS");
  struct Case {
    std::vector<std::string> args;
    std::string greeting;
    int status;
    std::string note;
  } cases[] = {
      {{"Q2AB-5"}, "Hi Q2AB (T2)\n", 0, ""},
      {{"q3ab-12"}, "Hi Q3AB (T3)\n", 0, ""},
      {{"--call", "Q3AB"}, "Hi Q3AB (T3)\n", 0, ""},
      {{"--record", "0", "Q3AB"}, "Hi Q3AB ()\n", 0, ""},  // record 0 is not Q3AB's: a guest
      {{"Q9ZZ-1"}, "Hi Q9ZZ ()\n", 0, "a guest: Q9ZZ-1 is in no record of " + users},
      {{"Q2A"}, "Hi Q2A ()\n", 0, "a guest: Q2A is in no record of " + users},
      {{"--users-only", "Q2AB-5"}, "Hi Q2AB (T2)\n", 0, ""},
      {{"--users-only", "Q9ZZ-1"}, "Sorry, Q9ZZ-1 is not a user of this node.\n", 1,
       "Q9ZZ-1 is in no record of " + users},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ProgramResult r = run_program(host(c.args), dir.path(), {}, "b\n");
    if (c.status == 0) {
      EXPECT_NE(r.out.find("\n" + c.greeting), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.out, c.greeting);
    }
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.note.empty() ? "" : "torvel-host: " + c.note + "\n");
  }
}

// A guest's place is their own: the dialogue file and lock of their call,
// the guest language of the program's configuration.
TEST_F(HostOnInstallation, GivesAGuestAPlaceOfTheirOwn) {
  dir.write("bin/torvel.CFG", dir.read("bin/torvel.CFG") + ";guest-language=1\n");
  Connection guest(host({"K0GL-5"}));
  ASSERT_TRUE(guest.wait_for("\nHallo K0GL () bei NODE-7\n{3}\n")) << guest.received();
  ProgramResult user = run_program(host({"Q0AB-5"}), dir.path(), {}, "c\nb\n");
  EXPECT_NE(user.out.find("\nHi Q0AB (T0)\n"), std::string::npos) << user.out;
  guest.send("c\n");
  ASSERT_TRUE(guest.wait_for("{5}\n")) << guest.received();
  EXPECT_TRUE(dir.exists("dlg/K0GL.5"));
  EXPECT_TRUE(dir.exists("dlg/K0GL.5.LCK"));
  // A second dialogue of the guest's call is told it shares the place.
  ProgramResult again = run_program(host({"K0GL-5"}), dir.path(), {}, "b\n");
  EXPECT_EQ(again.out.rfind("K0GL-5 has another callbook dialogue going", 0), 0u) << again.out;
  guest.hang_up_sending();
  EXPECT_EQ(guest.status(), 0);
}

TEST_F(HostOnInstallation, TellsASecondDialogueOfTheSameCallOnce) {
  const std::string note = "Q2AB-5 has another callbook dialogue going; both share one place.\n";
  auto first = std::make_unique<Connection>(host({"Q2AB-5"}));
  ASSERT_TRUE(first->wait_for("Hi Q2AB (T2)\n")) << first->received();
  ProgramResult r = run_program(host({"Q2AB-5"}), dir.path(), {}, "c\nb\n");
  EXPECT_EQ(r.out.substr(0, note.size() + 6), note + "TORVEL") << r.out;
  EXPECT_EQ(r.out.find(note, 1), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nHi Q2AB (T2)\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 0);
  // Another SSID is another dialogue; a dialogue that has ended holds nothing.
  r = run_program(host({"Q2AB-6"}), dir.path(), {}, "b\n");
  EXPECT_EQ(r.out.find("another callbook dialogue"), std::string::npos) << r.out;
  first->hang_up_sending();
  EXPECT_EQ(first->status(), 0);
  first.reset();
  r = run_program(host({"Q2AB-5"}), dir.path(), {}, "b\n");
  EXPECT_EQ(r.out.substr(0, 6), "TORVEL") << r.out;
}

// An SSID is a number: however the host writes it, one station has one
// dialogue file and one lock, torvel's and torvel-host's alike.
TEST_F(HostOnInstallation, TakesEveryWayOfWritingAnSsidForOnePlace) {
  Connection first(host({"Q2AB-1"}));
  ASSERT_TRUE(first.wait_for("Hi Q2AB (T2)\n")) << first.received();
  first.send("c\n");
  ASSERT_TRUE(first.wait_for("<5>\n")) << first.received();
  // The program reads the place Q2AB-1's dialogue left in the call-sign menu.
  ProgramResult r = step("Q2AB-01", "1", "2", {"h"});
  EXPECT_EQ(r.out, "<6>\n<5>\n");
  EXPECT_EQ(r.status, 1);
  r = run_program(host({"Q2AB-01"}), dir.path(), {}, "b\n");
  EXPECT_EQ(r.out.rfind("Q2AB-01 has another callbook dialogue going; both share one place.\n", 0),
            0u)
      << r.out;
  first.hang_up_sending();
  EXPECT_EQ(first.status(), 0);
  // SSID 0 as the mailbox host writes it, however many digits.
  r = run_program(host({"Q2AB-00"}), dir.path(), {}, "b\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(dir.exists("dlg/Q2AB.0.LCK"));
  for (const char* name : {"Q2AB.01", "Q2AB.01.LCK", "Q2AB.00", "Q2AB.00.LCK"}) {
    EXPECT_FALSE(dir.exists(std::string("dlg/") + name)) << name;
  }
}

// A caller is "not a user" only when INF.SYS was read; an installation that
// cannot serve is not available, and the sysop reads what is missing.
TEST_F(HostOnInstallation, TellsWhenTheInstallationCannotServe) {
  struct Case {
    std::string moved;  // a file taken away for the case; "": none
    std::vector<std::string> args;
    std::string note;
    int status;
  } cases[] = {
      {"bin/torvel.CFG", {"Q2AB-5"},
       "no program configuration: neither " + dir.file("bin/torvel.CFG") + " nor torvel.CFG in ",
       1},
      {"host/HOST.CFG", {"Q2AB-5"},
       "cannot read the host configuration " + dir.file("host/HOST.CFG") + " that " +
           dir.file("bin/torvel.CFG") + " names",
       1},
      {"host/INF.SYS", {"Q2AB-5"}, "cannot read the user file " + dir.file("host/INF.SYS"), 1},
      {"", {"--dir", dir.file("nowhere"), "Q2AB-5"},
       "cannot enter directory " + dir.file("nowhere") + ": No such file or directory", 1},
      {"", {"--program", dir.file("nowhere"), "Q2AB-5"},
       "cannot start " + dir.file("nowhere") + ": No such file or directory", 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " without " + c.moved);
    if (!c.moved.empty()) std::filesystem::rename(dir.file(c.moved), dir.file("away"));
    ProgramResult r = run_program(host(c.args), dir.path(), {}, "b\n");
    if (!c.moved.empty()) std::filesystem::rename(dir.file("away"), dir.file(c.moved));
    EXPECT_EQ(r.out, kUnavailable);
    EXPECT_NE(r.err.find("torvel-host: " + c.note), std::string::npos) << r.err;
    EXPECT_EQ(r.status, c.status);
  }
}

// The program finds its configuration beside the file a link leads to; so
// must the harness, or the two read different users and dialogue places.
TEST_F(HostOnInstallation, ReadsTheConfigurationOfTheProgramALinkLeadsTo) {
  std::string other(kDosUserLayout.record_size, '\0');
  snprintf(other.data() + kUserCallOffset, 7, "Q2AB");
  dir.write("other/INF.SYS", other);
  dir.write("other/HOST.CFG", "name\nport\nbaud\nOTHER\n" + dir.file("other/") + "\n");
  // Beside the link, a configuration the program never reads.
  dir.write("lnk/torvel.CFG", "; decoy\n" + dir.file("other/HOST.CFG") + "\n" + dir.file("other/") +
                                  "\n" + dir.file("callbook/") + "\ncurrent\n10\n" +
                                  dir.file("msg/english.txt") + "\n");
  std::filesystem::create_symlink("../bin/torvel", dir.file("lnk/torvel"));
  std::filesystem::create_symlink(program(), dir.file("lnk/callbook"));  // no configuration beside
  for (const char* link : {"lnk/torvel", "lnk/callbook"}) {
    SCOPED_TRACE(link);
    ProgramResult r =
        run_program({kHost, "--program", dir.file(link), "Q2AB-1"}, dir.path(), {}, "b\n");
    EXPECT_NE(r.out.find("\nHi Q2AB (T2)\n"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("dlg/Q2AB.1.LCK")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("other/Q2AB.1.LCK")));
  }
}

// A link that tells no call sign runs every user under one call; --free-ssid
// gives each connection a dialogue file of its own.
TEST_F(HostOnInstallation, GivesEachConnectionOfAFreeSsidCallItsOwnPlace) {
  Connection a(host({"--free-ssid", "Q2AB"}));
  ASSERT_TRUE(a.wait_for("Hi Q2AB (T2)\n")) << a.received();
  Connection b(host({"--free-ssid", "Q2AB"}));
  ASSERT_TRUE(b.wait_for("Hi Q2AB (T2)\n")) << b.received();
  a.send("c\n");
  ASSERT_TRUE(a.wait_for("<5>\n")) << a.received();
  b.send("z\n");
  ASSERT_TRUE(b.wait_for("<17>\n")) << b.received();
  // Each one's help is that of the menu it went to itself.
  a.send("h\n");
  ASSERT_TRUE(a.wait_for("<6>\n<5>\n")) << a.received();
  b.send("h\n");
  ASSERT_TRUE(b.wait_for("<18>\n<17>\n")) << b.received();
  for (Connection* c : {&a, &b}) {
    EXPECT_EQ(c->received().find("another callbook dialogue"), std::string::npos) << c->received();
  }
  EXPECT_TRUE(std::filesystem::exists(dir.file("dlg/Q2AB.1")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("dlg/Q2AB.2")));
  // A place is free again once its dialogue has ended.
  a.hang_up_sending();
  EXPECT_EQ(a.status(), 0);
  ProgramResult r = run_program(host({"--free-ssid", "Q2AB"}), dir.path(), {}, "c\nb\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("dlg/Q2AB.3")));
}

TEST_F(HostOnInstallation, RefusesAFreeSsidCallWhenNoPlaceCanBeHad) {
  // Every place held by a dialogue going: the test holds the locks itself.
  std::vector<int> held;
  for (int ssid = 1; ssid <= 99; ++ssid) {
    int fd = open(dir.file("dlg/Q2AB." + std::to_string(ssid) + ".LCK").c_str(),
                  O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    held.push_back(fd);
  }
  ProgramResult r = run_program(host({"--free-ssid", "Q2AB"}), dir.path(), {}, "b\n");
  EXPECT_EQ(r.out, kUnavailable);
  EXPECT_NE(r.err.find("Q2AB-1 to Q2AB-99 all have a dialogue going"), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 1);
  // The one place not held has a lock file that cannot be used: the caller
  // is kept out rather than put in a place someone else may share.
  close(held[0]);
  std::filesystem::remove(dir.file("dlg/Q2AB.1.LCK"));
  std::filesystem::create_directory(dir.file("dlg/Q2AB.1.LCK"));
  r = run_program(host({"--free-ssid", "Q2AB"}), dir.path(), {}, "b\n");
  EXPECT_EQ(r.out, kUnavailable);
  EXPECT_NE(r.err.find("no SSID of Q2AB-1 to Q2AB-99 is free: 98 have a dialogue going, 1 an "
                       "unusable lock file (the lock file " +
                       dir.file("dlg/Q2AB.1.LCK") + " is a directory)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.status, 1);
  for (size_t i = 1; i < held.size(); ++i) close(held[i]);
}

// Idle connections cannot keep a new caller out: where every SSID is held,
// the dialogue idle longest gives its place up, told as an idle one is.
TEST_F(HostOnInstallation, GivesANewCallerThePlaceOfTheDialogueIdleLongest) {
  std::vector<std::unique_ptr<Connection>> held;
  for (int ssid = 1; ssid <= 99; ++ssid) {
    held.push_back(std::make_unique<Connection>(host({"--free-ssid", "Q2AB"})));
    ASSERT_TRUE(held.back()->wait_for("Hi Q2AB (T2)\n")) << ssid << held.back()->received();
  }
  // Q2AB-1 came first but has typed since: Q2AB-2 is the one idle longest.
  held[0]->send("c\n");
  ASSERT_TRUE(held[0]->wait_for("<5>\n")) << held[0]->received();

  ProgramResult r = run_program(host({"--free-ssid", "Q2AB"}), dir.path(), {}, "z\nb\n");
  EXPECT_NE(r.out.find("\nHi Q2AB (T2)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("<17>\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("torvel-host: every SSID held: Q2AB-2, idle for "), std::string::npos)
      << r.err;
  ASSERT_TRUE(held[1]->wait_for("\nNo input for a while: the callbook dialogue ends.\n"))
      << held[1]->received();
  EXPECT_EQ(held[1]->status(), 0);
  // The others go on where they were.
  for (size_t i : {size_t{0}, size_t{2}, size_t{98}}) {
    SCOPED_TRACE(i);
    held[i]->send("h\n");
    ASSERT_TRUE(held[i]->wait_for(i == 0 ? "<6>\n<5>\n" : "<4>\nHi Q2AB (T2)\n"))
        << held[i]->received();
    EXPECT_EQ(held[i]->received().find("No input"), std::string::npos) << held[i]->received();
  }
}

// A lock file is opened as the dialogue file is: a link in its place is not
// followed, and only a regular file is taken (a FIFO without waiting). One
// that cannot be used is left alone: a call's dialogue runs without a lock,
// a --free-ssid caller takes the next SSID, and the sysop reads why.
TEST_F(HostOnInstallation, LeavesALockFileThatIsNoPlainFileAlone) {
  dir.write("elsewhere/kept", "kept\n");
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string reason;
  } cases[] = {
      {"link to nowhere",
       [&](const std::string& p) { std::filesystem::create_symlink(dir.file("elsewhere/new"), p); },
       "a symbolic link, not followed"},
      {"link to a file",
       [&](const std::string& p) {
         std::filesystem::create_symlink(dir.file("elsewhere/kept"), p);
       },
       "a symbolic link, not followed"},
      {"directory", [](const std::string& p) { std::filesystem::create_directory(p); },
       "a directory"},
      {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
       "no regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string lock = dir.file("dlg/Q2AB.5.LCK");
    c.make(lock);
    ProgramResult r = run_program(host({"Q2AB-5"}), dir.path(), {}, "b\n");
    EXPECT_NE(r.out.find("\nHi Q2AB (T2)\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("Q2AB-5 runs without a lock: the lock file " + lock + " is " + c.reason),
              std::string::npos)
        << r.err;
    std::filesystem::remove(lock);

    const std::string first = dir.file("dlg/Q2AB.1.LCK");
    c.make(first);
    r = run_program(host({"--free-ssid", "Q2AB"}), dir.path(), {}, "b\n");
    EXPECT_NE(r.out.find("\nHi Q2AB (T2)\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(dir.exists("dlg/Q2AB.2"));
    EXPECT_FALSE(dir.exists("dlg/Q2AB.1"));
    EXPECT_NE(r.err.find("Q2AB-1 skipped: the lock file " + first + " is " + c.reason),
              std::string::npos)
        << r.err;
    std::filesystem::remove(first);
    std::filesystem::remove(dir.file("dlg/Q2AB.2"));
  }
  EXPECT_FALSE(dir.exists("elsewhere/new"));
  EXPECT_EQ(dir.read("elsewhere/kept"), "kept\n");
}

// A terminal that takes no more output is as idle as a user who types
// nothing: at its idle time the dialogue ends and its place is free. The
// stand-in prints pages larger than any pipe holds; nobody reads them.
TEST_F(HostOnInstallation, EndsADialogueWhoseOutputNobodyReads) {
  dir.write("bin/pages", "#!/bin/sh\nhead -c 1000000 /dev/zero | tr '\\0' x\nexit 1\n");
  chmod(dir.file("bin/pages").c_str(), 0755);
  std::filesystem::copy_file(dir.file("bin/torvel.CFG"), dir.file("bin/pages.CFG"));
  for (const char* eol : {"lf", "cr"}) {
    SCOPED_TRACE(eol);
    int input[2], output[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(output), 0);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(input[0], 0);
      dup2(output[1], 1);
      for (int fd : {input[0], input[1], output[0], output[1]}) close(fd);
      execl(kHost.c_str(), kHost.c_str(), "--program", dir.file("bin/pages").c_str(), "--eol",
            eol, "--idle", "1", "Q2AB-5", static_cast<char*>(nullptr));
      _exit(126);
    }
    close(input[0]);
    close(output[1]);
    // The bound only keeps a host that never ends from hanging the test.
    int wstatus = 0;
    pid_t ended = 0;
    for (int tick = 0; tick < 600 && ended == 0; ++tick) {
      ended = waitpid(pid, &wstatus, WNOHANG);
      if (ended == 0) usleep(50000);
    }
    if (ended == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    EXPECT_EQ(ended, pid) << "torvel-host still writes to a pipe nobody reads";
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus;
    int fd = open(dir.file("dlg/Q2AB.5.LCK").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
    close(input[1]);
    close(output[0]);
  }
}

// Past its line limit the program ends the callbook with a line of its own
// and status 0; the harness relays it and the dialogue is over.
TEST_F(HostOnInstallation, TellsTheUserWhenTheDialogueReachesItsLimit) {
  std::string lines;
  for (int i = 0; i < 51; ++i) lines += "h\n";
  ProgramResult r = run_program(host({"Q2AB-5"}), dir.path(), {}, lines + "never\n");
  const std::string end =
      "Hi Q2AB (T2)\n<38>\n";
  ASSERT_GE(r.out.size(), end.size());
  EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end) << r.out;
  EXPECT_EQ(r.status, 0);
  // A B within the limit is a farewell, not the limit.
  r = run_program(host({"Q2AB-5"}), dir.path(), {}, "h\nb\n");
  EXPECT_EQ(r.out.find("limit"), std::string::npos) << r.out;
}

TEST(Mkusers, WritesOneRecordPerUserAndRefusesWhatDoesNotFit) {
  TempDir dir;
  const std::string mkusers = std::string(TORVEL_BIN_DIR) + "/torvel-mkusers";
  dir.write("users.txt",
            "# call language text\n\nQ1ABC 0 Alice\r\n  Q2DEF  -1  Anne Marie\nQ3G 1\n");
  ProgramResult r = run_program({mkusers, dir.file("users.txt"), dir.file("INF.SYS")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string users = dir.read("INF.SYS");
  ASSERT_EQ(users.size(), 3 * kDosUserLayout.record_size);
  auto text_at = [&](size_t record, size_t offset) {
    return std::string(users.c_str() + record * kDosUserLayout.record_size + offset);
  };
  EXPECT_EQ(text_at(0, kUserCallOffset), "Q1ABC");
  EXPECT_EQ(text_at(0, kDosUserLayout.first_name_offset), "Alice");
  EXPECT_EQ(users[kDosUserLayout.language_offset], 0);
  EXPECT_EQ(text_at(1, kUserCallOffset), "Q2DEF");
  EXPECT_EQ(text_at(1, kDosUserLayout.first_name_offset), "Anne Marie");
  EXPECT_EQ(static_cast<unsigned char>(users[kDosUserLayout.record_size + kDosUserLayout.language_offset]), 0xFF);
  EXPECT_EQ(text_at(2, kDosUserLayout.first_name_offset), "");
  EXPECT_EQ(users[2 * kDosUserLayout.record_size + kDosUserLayout.language_offset], 1);
  // Beside the 30 bytes above, every byte of the host's is zero.
  EXPECT_EQ(std::count(users.begin(), users.end(), '\0'), static_cast<long>(users.size() - 30));

  for (const char* bad :
       {"Q1ABCDE 0 Text", "Q1ABC", "Q1ABC x", "Q1ABC 128", "Q1ABC 0 Thirteen chars"}) {
    SCOPED_TRACE(bad);
    dir.write("bad.txt", std::string("Q9OK 0\n") + bad + "\n");
    r = run_program({mkusers, dir.file("bad.txt"), dir.file("INF.SYS")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bad.txt:2:"), std::string::npos) << r.err;
    EXPECT_EQ(dir.read("INF.SYS").size(), 3 * kDosUserLayout.record_size);  // the old file stays
  }
  EXPECT_EQ(run_program({mkusers, dir.file("users.txt")}).status, 64);  // no file to write
  EXPECT_EQ(run_program({mkusers, "--help"}).status, 0);
  EXPECT_EQ(run_program({mkusers, "--version"}).out, "torvel-mkusers 0.04\n");

  // 18 records of 380 bytes are as long as 19 of 360, and the zeros between
  // their texts read as empty call fields: the sysop is told to name the layout.
  for (int count : {17, 18}) {
    SCOPED_TRACE(count);
    std::string list;
    for (int n = 0; n < count; ++n) list += "Q" + std::to_string(n) + "AB 0\n";
    dir.write("users.txt", list);
    r = run_program({mkusers, "--layout", "380", dir.file("users.txt"), dir.file("INF.SYS")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find(";user-layout=380 in torvel.CFG") != std::string::npos, count == 18)
        << r.out;
  }
}


// --- the user file's layout ------------------------------------------------
// The program and torvel-host read a user file in one layout, decided for the
// whole file: a call sign a user writes as text into a record never makes it,
// or the bytes after it, some caller's record.
TEST_F(HostOnInstallation, PlantedCallsGreetNobodyWithAnotherUsersText) {
  struct Case {
    const char* file;
    std::string bytes;
    std::string call;
    std::string number;  // the record the host would pass
    std::string greeting;
    std::string note;    // torvel-host's to the sysop
  } cases[] = {
      {"planted", testing::user_file_with_planted_call(), "Q9ZZZ", "17", "Hi Q9ZZZ ()\n", "a guest"},
      {"cut", testing::cut_user_file_with_planted_call(), "Q9ZZZ", "17", "Hi Q9ZZZ ()\n", "a guest"},
      {"neighbours", testing::user_file_with_odd_neighbours(), "Q12AB", "12", "Hi Q12AB (T12)\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    dir.write("host/INF.SYS", c.bytes);
    ProgramResult direct = step(c.call, "0", c.number);
    EXPECT_NE(direct.out.find("\n" + c.greeting), std::string::npos) << direct.out;
    ProgramResult hosted = run_program(host({c.call}), dir.path(), {}, "b\n");
    EXPECT_NE(hosted.out.find("\n" + c.greeting), std::string::npos) << hosted.out;
    EXPECT_EQ(hosted.err.find("torvel-host: " + c.note), c.note.empty() ? std::string::npos : 0)
        << hosted.err;
  }
}

// 18 records of 380 bytes with zeros between their texts also read as 19 of
// 360 (with empty call fields): the DOS layout is taken, so only record 0's
// caller is known, until ;user-layout=380 names the host's layout.
TEST_F(HostOnInstallation, UserLayoutSettingNamesTheLayoutOfAFileBothRead) {
  dir.write("host/INF.SYS", testing::user_records(kLinuxUserLayout, 18));
  const std::string config = dir.read("bin/torvel.CFG");
  struct Case {
    std::string setting;
    std::string greeting;
  } cases[] = {
      {"", "Hi Q5AB ()\n"},
      {";user-layout=360\n", "Hi Q5AB ()\n"},
      {";user-layout=380\n", "Hi Q5AB (T5)\n"},
      {";USER-LAYOUT= 380 ; the host's 64-bit build\n", "Hi Q5AB (T5)\n"},
      {";user-layout=370\n", "Hi Q5AB ()\n"},  // refused: the file tells
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    dir.write("bin/torvel.CFG", config + c.setting);
    ProgramResult direct = step("Q5AB-1", "0", "5");
    EXPECT_NE(direct.out.find("\n" + c.greeting), std::string::npos) << direct.out;
    ProgramResult hosted = run_program(host({"Q5AB-1"}), dir.path(), {}, "b\n");
    EXPECT_NE(hosted.out.find("\n" + c.greeting), std::string::npos) << hosted.out;
  }
}

// --- where a note and a refusal go --------------------------------------------
// A node's external command gets one pipe as its standard output and error,
// and another as its input; a terminal is all three. In both, standard error
// reaches whoever is connected.

struct Joined {
  std::string out;  // standard output and error, as the user reads them
  int status = -1;
};

// Runs argv with input on a pipe of its own and standard output and error on
// one pipe. `on_terminal` gives it a terminal as all three instead, with
// `input` typed once the first output came.
Joined run_joined(const std::vector<std::string>& argv, const std::string& cwd,
                  const std::string& input, bool on_terminal = false) {
  Joined result;
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  int terminal = -1;
  std::string terminal_name;
  if (on_terminal) {
    terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return result;
    terminal_name = ptsname(terminal);
  } else if (pipe(in) != 0 || pipe(out) != 0) {
    return result;
  }
  std::vector<std::string> args_text = argv;
  std::vector<char*> args = testing::exec_pointers(args_text);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (on_terminal) {
      setsid();
      int side = open(terminal_name.c_str(), O_RDWR);
      for (int fd = 0; fd < 3; ++fd) dup2(side, fd);
    } else {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
    }
    for (int fd = 3; fd < 256; ++fd) close(fd);
    execv(args[0], args.data());
    _exit(127);
  }
  int from = on_terminal ? terminal : out[0];
  if (!on_terminal) {
    close(in[0]);
    close(out[1]);
    // A host that refuses at once may end before it reads: its input is then
    // gone (EPIPE), which is no fault of the test's.
    if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()) &&
        errno != EPIPE) {
      ADD_FAILURE() << "cannot write the input: " << strerror(errno);
    }
    close(in[1]);
  }
  bool typed = !on_terminal;
  char buf[4096];
  for (;;) {
    pollfd p = {from, POLLIN, 0};
    // The bound only keeps a host that never ends from hanging the test.
    if (poll(&p, 1, 20000) <= 0) break;
    ssize_t n = read(from, buf, sizeof buf);
    if (n <= 0) break;  // a terminal whose last user left reads EIO
    result.out.append(buf, static_cast<size_t>(n));
    if (!typed) {
      typed = write(terminal, input.data(), input.size()) == static_cast<ssize_t>(input.size());
    }
  }
  close(from);
  kill(pid, SIGKILL);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return result;
}

class HostOnAConnection : public HostOnInstallation {
 protected:
  void SetUp() override {
    HostOnInstallation::SetUp();
    dir.write("log/.keep", "");
    dir.write("bin/torvel.CFG", dir.read("bin/torvel.CFG") + ";log=" + dir.file("log/host.log") +
                                    "\n");
  }
  std::string log() const { return dir.exists("log/host.log") ? dir.read("log/host.log") : ""; }
};

// A guest's note, which names the node's user file, reaches the sysop's log
// and never the connection: a pipe of standard output and error, or a
// terminal. Standard error of its own still gets it.
TEST_F(HostOnAConnection, NoteForTheSysopStaysOffTheUsersConnection) {
  const std::string note = "a guest: Q9ZZ-1 is in no record of " + dir.file("host/INF.SYS");
  for (bool on_terminal : {false, true}) {
    SCOPED_TRACE(on_terminal ? "terminal" : "one pipe for output and error");
    std::filesystem::remove(dir.file("log/host.log"));
    Joined r = run_joined(host({"Q9ZZ-1"}), dir.path(), "b\n", on_terminal);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Hi Q9ZZ ()"), std::string::npos) << r.out;  // a guest, by its call
    EXPECT_EQ(r.out.find("torvel-host"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("INF.SYS"), std::string::npos) << r.out;
    EXPECT_NE(log().find("]: Q9ZZ-1: " + note + "\n"), std::string::npos) << log();
  }
  ProgramResult apart = run_program(host({"Q9ZZ-1"}), dir.path(), {}, "b\n");
  EXPECT_EQ(apart.err, "torvel-host: " + note + "\n");
}

// A link's call sign that got lost (an empty expansion, a wrapper's quoting)
// is refused: never the sample user's texts and dialogue place. Only a
// terminal's user is taken as Q1ABC-7.
TEST_F(HostOnAConnection, CallSignIsRequiredUnlessOnATerminal) {
  ProgramResult piped = run_program(host({}), dir.path(), {}, "b\n");
  EXPECT_EQ(piped.status, 64);
  EXPECT_EQ(piped.out, "");
  EXPECT_EQ(piped.err.rfind("torvel-host: no CALL: a dialogue on a link needs the caller's call "
                            "sign",
                            0),
            0u)
      << piped.err;
  // On the user's connection, the user hears only that the callbook is not
  // available.
  Joined joined = run_joined(host({"--eol", "lf"}), dir.path(), "b\n");
  EXPECT_EQ(joined.status, 64);
  EXPECT_EQ(joined.out, kUnavailable);
  EXPECT_FALSE(dir.exists("dlg/Q1ABC.7"));
  EXPECT_FALSE(dir.exists("dlg/Q1ABC.7.LCK"));

  Joined terminal = run_joined(host({}), dir.path(), "b\n", true);
  EXPECT_EQ(terminal.status, 0) << terminal.out;
  EXPECT_NE(terminal.out.find("Hi Q1ABC ()"), std::string::npos) << terminal.out;
  EXPECT_TRUE(dir.exists("dlg/Q1ABC.7"));
}

// A node's telnet login takes any call sign typed: over such a link the
// caller is a guest with a place of its own, never the user whose call was
// typed. The radio links carry the caller's call sign.
TEST_F(HostOnAConnection, LinkThatChecksNoCallSignServesAGuest) {
  struct Case {
    std::vector<std::string> args;
    std::string greeting, place;
  } cases[] = {
      {{"--link", "ax25", "Q2AB-5"}, "Hi Q2AB (T2)", "dlg/Q2AB.5"},
      {{"--link", "NETROM", "Q2AB"}, "Hi Q2AB (T2)", "dlg/Q2AB"},
      {{"--link", "inet", "Q2AB-5"}, "Hi GUEST ()", "dlg/GUEST.1"},
      {{"--link", "INET", "--call", "Q2AB"}, "Hi GUEST ()", "dlg/GUEST.1"},
      {{"--link", "host"}, "Hi GUEST ()", "dlg/GUEST.1"},
      {{"--link", "", "Q2AB"}, "Hi GUEST ()", "dlg/GUEST.1"},  // a node that expands no type
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    for (const char* place : {"dlg/Q2AB.5", "dlg/Q2AB", "dlg/GUEST.1"}) {
      std::filesystem::remove(dir.file(place));
    }
    ProgramResult r = run_program(host(c.args), dir.path(), {}, "c\nb\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n" + c.greeting + "\n"), std::string::npos) << r.out;
    EXPECT_TRUE(dir.exists(c.place));
    EXPECT_EQ(dir.exists("dlg/Q2AB.5"), c.place == "dlg/Q2AB.5");
    EXPECT_EQ(dir.exists("dlg/Q2AB"), c.place == "dlg/Q2AB");
  }
  ProgramResult r = run_program(host({"--link", "inet", "Q2AB-5"}), dir.path(), {}, "b\n");
  EXPECT_NE(r.err.find("torvel-host: a guest over a link of type inet, which checks no call sign "
                       "(call given: Q2AB-5)\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace torvel
