// The sysop's log: a run that fails leaves one line naming what failed and
// the file, where the configuration says; the user's bytes and the status
// stay exactly as without a log, and a run that succeeds writes nothing.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "run/sysop_log.h"
#include "tests/support/installation.h"
#include "tests/support/test_support.h"

namespace torvel {
namespace {

using testing::ProgramResult;

class SysopLog : public testing::Installation {
 protected:
  void SetUp() override {
    Installation::SetUp();
    build_callbook(testing::source_file("sample/stations.txt"), "Q1ABC first light\n");
  }

  std::string log_file() const { return dir.file("log/torvel.log"); }

  // The installation as SetUp made it, and no log.
  void restore() {
    std::filesystem::remove_all(dir.file("log"));
    std::filesystem::remove_all(dir.file("msg/english.txt"));
    dir.write("msg/english.txt", testing::numbered_catalogue());
    std::filesystem::remove_all(dir.file("callbook"));
    build_callbook(testing::source_file("sample/stations.txt"), "Q1ABC first light\n");
  }

  // The configuration, with the log setting or without, and `extra` lines
  // (drive paths, an over-long line) in place of the callbook directory.
  void configure(bool with_log, const std::string& callbook_dir, const std::string& extra = "") {
    std::string log_line = with_log ? ";log=" + log_file() + "\n" : "";
    std::filesystem::create_directories(dir.file("log"));
    // At the end, so that the other lines keep their numbers.
    dir.write("bin/torvel.CFG", "; test configuration\n" + extra + dir.file("host/HOST.CFG") +
                                    "\n" + dir.file("dlg/") + "\n" + callbook_dir +
                                    "\ncurrent\n10\n" + dir.file("msg/english.txt") + "\n" +
                                    log_line);
  }

  // The steps of a dialogue up to the call-sign question.
  std::vector<ProgramResult> dialogue(const std::vector<std::string>& env) {
    std::vector<ProgramResult> results;
    results.push_back(step("Q1ABC-7", "0", "0", {}, env));
    results.push_back(step("Q1ABC-7", "1", "0", {"c"}, env));
    results.push_back(step("Q1ABC-7", "2", "0", {"qd2t"}, env));
    return results;
  }
};

TEST_F(SysopLog, FailedRunsLeaveOneLineAndTheUserSeesTheSame) {
  struct Case {
    const char* name;
    std::function<void(const testing::TempDir&)> damage;
    std::string callbook_dir;  // "" for the real one
    std::string extra_config;
    std::vector<std::string> env;
    std::string logged;  // in the log line, after "Q1ABC-7: "
  };
  const std::string book = dir.file("callbook/");
  const Case cases[] = {
      {"drive not set",
       nullptr,
       "D:\\callbook\\",
       "",
       {"TORVEL_DRIVE_D"},
       "cannot open D:\\callbook\\callbkc.dat: drive D: is not mapped (TORVEL_DRIVE_D is not set)"},
      {"no callbook directory",
       [](const testing::TempDir& d) { std::filesystem::remove_all(d.file("callbook")); },
       "",
       "",
       {},
       "cannot open " + book + "callbkc.dat: No such file or directory"},
      {"catalogue unreadable",
       [](const testing::TempDir& d) {
         std::filesystem::remove(d.file("msg/english.txt"));
         std::filesystem::create_directories(d.file("msg/english.txt"));
       },
       "",
       "",
       {},
       "cannot open " + dir.file("msg/english.txt") + ": a directory"},
      {"damaged index",
       [](const testing::TempDir& d) {
         std::string index = d.read("callbook/callbkc.idx");
         index.replace(16, 8, "0       ");  // block size 0
         d.write("callbook/callbkc.idx", index);
       },
       "",
       "",
       {},
       "damaged index " + book + "callbkc.idx"},
      {"refused configuration line",
       nullptr,
       "",
       ";" + std::string(5000, 'x') + "\n",
       {},
       dir.file("bin/torvel.CFG") + " line 2 is too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.damage) c.damage(dir);
    std::string callbook = c.callbook_dir.empty() ? book : c.callbook_dir;
    configure(false, callbook, c.extra_config);
    std::vector<ProgramResult> without = dialogue(c.env);
    configure(true, callbook, c.extra_config);
    std::vector<ProgramResult> with = dialogue(c.env);
    for (size_t i = 0; i < with.size(); ++i) {
      EXPECT_EQ(with[i].out, without[i].out) << "step " << i;
      EXPECT_EQ(with[i].status, without[i].status) << "step " << i;
      EXPECT_EQ(with[i].err, "") << "step " << i;
    }
    // One line for each failed run: "TIME torvel[PID]: CALL: TEXT".
    size_t failed = 0;
    for (const ProgramResult& r : with) failed += r.status == 0 ? 1 : 0;
    EXPECT_GE(failed, 1u);
    std::string log = dir.read("log/torvel.log");
    EXPECT_EQ(static_cast<size_t>(std::count(log.begin(), log.end(), '\n')), failed) << log;
    for (size_t at = 0; at < log.size();) {
      size_t end = log.find('\n', at);
      std::string line = log.substr(at, end - at);
      EXPECT_NE(line.find(" torvel["), std::string::npos) << line;
      EXPECT_NE(line.find("]: Q1ABC-7: " + c.logged), std::string::npos) << line;
      at = end + 1;
    }
    restore();
  }
}

TEST_F(SysopLog, ARunThatSucceedsWritesNothing) {
  configure(true, dir.file("callbook/"));
  for (const ProgramResult& r : dialogue({})) EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_FALSE(std::filesystem::exists(log_file()));
}

// Argument 1 of no call-sign shape never reaches the file system: the log
// says it was refused for its shape, with its bytes shown, and forges no
// line; the user sees none of its bytes but printable ASCII.
TEST_F(SysopLog, ACallSignOfNoShapeIsLoggedAsRefused) {
  configure(true, dir.file("callbook/"));
  struct Case {
    std::string call;
    std::string shown;  // in the log line, as the caller
  } cases[] = {
      {"\001\002\377\376", "\"\\001\\002\\377\\376\""},
      {"Q1\nQ9ZZ: forged", "\"Q1\\012Q9ZZ: forged\""},
      {"", "\"\""},
      {"-", "\"-\""},
      {".", "\".\""},
      {"../x", "\"../x\""},
      {"Q1\\..\\X", "\"Q1\\\\..\\\\X\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.call));
    std::filesystem::remove(log_file());
    ProgramResult r = step(c.call, "0");
    EXPECT_EQ(r.status, 0);
    for (char ch : r.out) {
      EXPECT_TRUE(ch == '\n' || (ch >= ' ' && ch <= '~')) << ::testing::PrintToString(r.out);
    }
    std::string log = dir.read("log/torvel.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("]: " + c.shown + ": call sign refused for its shape (1 to 8 letters or "
                       "digits, optionally - and 1 or 2 digits)\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("cannot open"), std::string::npos) << log;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("dlg")));
}

TEST_F(SysopLog, GoesOnlyWhereTheSysopNamedIt) {
  // A relative path, and a link in the named file's place, take no line.
  dir.write("elsewhere.txt", "");
  std::filesystem::create_directories(dir.file("log"));
  std::filesystem::create_symlink(dir.file("elsewhere.txt"), log_file());
  for (const std::string& setting : {std::string("log/relative.log"), log_file()}) {
    configure(false, dir.file("nothing/"), ";log=" + setting + "\n");
    EXPECT_EQ(dialogue({}).back().status, 0);
  }
  EXPECT_EQ(dir.read("elsewhere.txt"), "");
  EXPECT_FALSE(dir.exists("log/relative.log"));
  EXPECT_FALSE(dir.exists("bin/log/relative.log"));
}

// However the host spells the program's path (relative, with "." and doubled
// separators, through a link to its directory or to the program itself),
// the log names the configuration by the program file's own path.
TEST_F(SysopLog, NamesTheConfigurationByTheProgramFilesOwnPath) {
  configure(true, dir.file("callbook/"), ";" + std::string(5000, 'x') + "\n");
  std::filesystem::create_symlink("bin", dir.file("via"));
  std::filesystem::create_directories(dir.file("lnk"));
  std::filesystem::create_symlink("../bin/torvel", dir.file("lnk/torvel"));
  const std::string config = std::filesystem::canonical(dir.file("bin")).string() + "/torvel.CFG";
  const struct {
    std::string program, cwd;
  } cases[] = {
      {program(), ""},          {"bin/torvel", dir.path()},        {"./torvel", dir.file("bin")},
      {"bin//./torvel", dir.path()}, {"bin/../bin/torvel", dir.path()}, {"via/torvel", dir.path()},
      {"lnk/torvel", dir.path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    std::filesystem::remove(log_file());
    ProgramResult r = testing::run_program({c.program, "Q1ABC-7", "0", "0", "0"}, c.cwd);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(dir.read("log/torvel.log").find("]: Q1ABC-7: " + config + " line 2 is too long"),
              std::string::npos)
        << dir.read("log/torvel.log");
  }
}

// A log path longer than its field is refused as every long path is, never
// cut: the line goes to the system log, as for a file that cannot be
// written, and nothing is made where the cut would lead.
TEST_F(SysopLog, ALogPathTooLongIsRefusedNotCut) {
  std::string path = dir.file("log/");
  for (int i = 0; i < 5; ++i) path += std::string(180, 'd') + "/";
  std::filesystem::create_directories(path);
  path += std::string(1100 - path.size(), 'f');  // a name a file system takes, cut or whole
  ASSERT_GT(path.size(), kPathField - 1);
  ASSERT_LT(path.size() - path.rfind('/'), 256u);
  const std::string setting = ";log=" + path + "\n";
  configure(false, dir.file("nothing/"), "");
  const std::vector<ProgramResult> without = dialogue({});
  configure(false, dir.file("nothing/"), setting);
  const std::vector<ProgramResult> with = dialogue({});
  for (size_t i = 0; i < with.size(); ++i) {
    EXPECT_EQ(with[i].out, without[i].out) << "step " << i;
    EXPECT_EQ(with[i].status, without[i].status) << "step " << i;
  }
  // torvel-host's notes, too, keep to standard error.
  const std::string host = std::string(TORVEL_BIN_DIR) + "/torvel-host";
  ProgramResult r = testing::run_program({host, "--program", program(), "Q9ZZ-1"}, dir.path(), {},
                                         "b\n");
  EXPECT_NE(r.err.find("Q9ZZ-1 is in no record of"), std::string::npos) << r.err;
  EXPECT_EQ(find_log_setting(dir.file("bin/torvel.CFG").c_str()).line, 2);
  // The sysop who checks the installation reads why no line comes there.
  // torvel-check reads nothing as root: as root, as nobody, given the tree.
  std::vector<std::string> check = {std::string(TORVEL_BIN_DIR) + "/torvel-check", program()};
  if (geteuid() == 0) {
    ASSERT_EQ(testing::run_program({"/bin/chown", "-R", "nobody:", dir.path()}).status, 0);
    check.insert(check.begin() + 1, {"--user", "nobody"});
  }
  r = testing::run_program(check, dir.path());
  EXPECT_NE(r.out.find("sysop's log (line 2): the path is longer than 1023 characters and is "
                       "refused, not cut"),
            std::string::npos)
      << r.out.substr(0, 2000);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.file("log"))) {
    EXPECT_TRUE(entry.is_directory()) << entry.path().string().substr(0, 60) << "...";
  }
}

// torvel-host started as inetd starts it: one socket as standard input,
// output and error. Gives what came over the connection.
std::string host_on_connection(const std::vector<std::string>& argv, const std::string& cwd,
                               const std::string& input) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return "socketpair failed";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (int fd = 0; fd < 3; ++fd) dup2(ends[1], fd);
    close(ends[0]);
    close(ends[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(ends[1]);
  if (write(ends[0], input.data(), input.size()) != static_cast<ssize_t>(input.size())) return "";
  shutdown(ends[0], SHUT_WR);
  std::string received;
  char buf[4096];
  ssize_t n;
  while ((n = read(ends[0], buf, sizeof buf)) > 0) received.append(buf, static_cast<size_t>(n));
  close(ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return received;
}

TEST_F(SysopLog, HostNotesStayOffTheConnection) {
  const std::string host = std::string(TORVEL_BIN_DIR) + "/torvel-host";
  const std::vector<std::string> argv = {host, "--program", program(), "--users-only", "Q9ZZ-1"};
  const std::string note = "Q9ZZ-1 is in no record of " + dir.file("host/INF.SYS");
  configure(true, dir.file("callbook/"));
  // As inetd runs it: the user hears the reason, the log gets the note.
  EXPECT_EQ(host_on_connection(argv, dir.path(), "b\n"),
            "Sorry, Q9ZZ-1 is not a user of this node.\n");
  std::string log = dir.read("log/torvel.log");
  EXPECT_NE(log.find(" torvel-host["), std::string::npos) << log;
  EXPECT_NE(log.find("]: Q9ZZ-1: " + note + "\n"), std::string::npos) << log;
  // Standard error of its own (a terminal, the journal): the note goes there
  // too, and no further log line without a log file named.
  std::filesystem::remove(log_file());
  ProgramResult r = testing::run_program(argv, dir.path(), {}, "b\n");
  EXPECT_EQ(r.err, "torvel-host: " + note + "\n");
  EXPECT_TRUE(dir.exists("log/torvel.log"));
  configure(false, dir.file("callbook/"));
  std::filesystem::remove(log_file());
  r = testing::run_program(argv, dir.path(), {}, "b\n");
  EXPECT_EQ(r.err, "torvel-host: " + note + "\n");
  EXPECT_FALSE(dir.exists("log/torvel.log"));
}

}  // namespace
}  // namespace torvel
