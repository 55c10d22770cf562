// torvel-check on the sample installation and on broken ones: every fault an
// installation can hide from the sysop until a user meets it is named.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "run/user_record.h"
#include "tests/support/installation.h"
#include "tests/support/user_files.h"
#include "tests/support/test_support.h"

namespace torvel {
namespace {

using testing::ProgramResult;
using testing::TempDir;

const std::string kCheck = std::string(TORVEL_BIN_DIR) + "/torvel-check";

// torvel-check reads nothing as root: run as root, the tests name a user of
// no rights, who is given what the installation's service user would own.
const bool kRoot = geteuid() == 0;
const char* const kChecker = "nobody";

std::vector<std::string> check_command(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kCheck};
  if (kRoot) argv.insert(argv.end(), {"--user", kChecker});
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Everything below the directory, and the directory, to the checking user.
void give_to_checker(const std::string& root) {
  if (!kRoot) return;
  const passwd* pw = getpwnam(kChecker);
  ASSERT_NE(pw, nullptr) << "no user " << kChecker;
  ASSERT_EQ(lchown(root.c_str(), pw->pw_uid, pw->pw_gid), 0) << root;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    ASSERT_EQ(lchown(entry.path().c_str(), pw->pw_uid, pw->pw_gid), 0) << entry.path();
  }
}

// "USER:GROUP" of the checking user, as its chown advice names it.
std::string checker_owner() {
  const passwd* pw = getpwuid(kRoot ? getpwnam(kChecker)->pw_uid : geteuid());
  const group* gr = getgrgid(pw->pw_gid);
  return std::string(pw->pw_name) + ":" + gr->gr_name;
}

// What the program configuration says; the fixture writes it.
struct Config {
  std::string callbook;  // "" for the fixture's callbook directory
  // Kept as text and written unchanged, so a case can give a value that is no number, such as
  // "abc".
  std::string limit = "10";
  std::string layout = "current";
  std::string before;  // lines before the values
  std::string log;     // the ;log= path; "" for the fixture's log file
  std::string after;   // lines after the ;log= line
};

// Builds a user file in the DOS layout, one zeroed record per entry of languages. Record k holds
// the call sign "Q<k>AB" and the language languages[k]. So users({0, 1, 7}) makes three records,
// and the last, record 2, is Q2AB with language 7.
std::string users(const std::vector<int>& languages) {
  std::string bytes(languages.size() * kDosUserLayout.record_size, '\0');
  for (size_t k = 0; k < languages.size(); ++k) {
    char* r = bytes.data() + k * kDosUserLayout.record_size;
    std::string call = "Q" + std::to_string(k) + "AB";
    // The added 1 copies the terminating NUL along with the call sign.
    memcpy(r + kUserCallOffset, call.c_str(), call.size() + 1);
    r[kDosUserLayout.language_offset] = static_cast<char>(languages[k]);
  }
  return bytes;
}

class Check : public testing::Installation {
 protected:
  void SetUp() override {
    Installation::SetUp();
    build_callbook(testing::source_file("sample/stations.txt"),
                   testing::source_file("sample/whitepages.txt"), {"--block-size", "1024"});
    dir.write("host/INF.SYS", users({0, 1, 0, 1}));
    std::filesystem::create_directories(dir.file("log"));
    give_to_checker(dir.path());
  }

  void configure(const Config& c) {
    dir.write("bin/torvel.CFG",
              "; test configuration\n" + c.before + dir.file("host/HOST.CFG") + "\n" +
                  dir.file("dlg/") + "\n" +
                  (c.callbook.empty() ? dir.file("callbook/") : c.callbook) + "\n" + c.layout +
                  "\n" + c.limit + "\n" + dir.file("msg/english.txt") + "\n" +
                  dir.file("msg/german.txt") +
                  "\n;log=" + (c.log.empty() ? dir.file("log/torvel.log") : c.log) + "\n" +
                  c.after);
  }

  // The installation of SetUp again, after a case has damaged it.
  void reset() {
    // Empties the directory but keeps it, so paths worked out before a reset, such as book in
    // NamesEveryFault, still hold afterwards.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      std::filesystem::remove_all(entry.path());
    }
    SetUp();
  }

  ProgramResult check(const std::vector<std::string>& env = {}) {
    return testing::run_program(check_command({program()}), dir.path(), env);
  }
};

// Picks the lines of a report that begin with "FAULT  ", two blanks included, and keeps their
// order, which ChecksAsTheServiceUser relies on.
std::vector<std::string> fault_lines(const std::string& report) {
  std::vector<std::string> faults;
  for (size_t at = 0; at < report.size();) {
    size_t end = report.find('\n', at);
    std::string line = report.substr(at, end - at);
    // Searching backwards from position 0 can match only at the start of the line, so the word
    // further along in a line does not count.
    if (line.rfind("FAULT  ", 0) == 0) faults.push_back(line);
    // A last line without a line end gives npos: substr has then taken the rest of the report, and
    // moving to its size ends the loop.
    at = end == std::string::npos ? report.size() : end + 1;
  }
  return faults;
}

// Whether a set-up installed on this machine names the service's user.
bool service_setup_installed() {
  for (const char* file : {"/etc/systemd/system/torvel@.service", "/lib/systemd/system/torvel@.service",
                           "/usr/lib/systemd/system/torvel@.service", "/etc/ax25/ax25d.conf",
                           "/etc/inetd.conf"}) {
    if (access(file, F_OK) == 0) return true;
  }
  return false;
}

// The build tree's sample belongs to whoever built it: it holds as that user,
// and root, whom no set-up names a service user here, is asked for one.
TEST(CheckSample, TheSampleInstallationHolds) {
  const std::vector<std::string> argv = {kCheck, std::string(TORVEL_BIN_DIR) + "/torvel"};
  if (kRoot && service_setup_installed()) GTEST_SKIP() << "a set-up here names a service user";
  ProgramResult r = testing::run_program(argv);
  if (kRoot) {
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("torvel-check: run as root, and no set-up names the user the service "
                         "runs the program as"),
              std::string::npos)
        << r.err;
    return;
  }
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(fault_lines(r.out), std::vector<std::string>{});
  EXPECT_NE(r.out.find("ok     callbkn.idx: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\ntorvel-check: all "), std::string::npos) << r.out;
}

TEST_F(Check, HoldsWithItsDrivesSet) {
  configure(Config());
  ProgramResult r = check();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(fault_lines(r.out), std::vector<std::string>{});
  // The path the program composes, and the one it comes to without the
  // separator doubled where the host directory's meets the file's.
  for (const std::string& line :
       {"ok     white-pages index: " + dir.file("host/\\wp\\MOLK_WP.NDX") + " (" +
            dir.file("host/wp/MOLK_WP.NDX") + ")\n",
        std::string("ok     usage log: none is kept (;usage-log=PATH keeps a line a question, "
                    "which torvel-check --usage sums up)\n")}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  }
  Config commented;
  commented.log = dir.file("log/torvel.log") + " # the sysop log";
  commented.after = ";usage-log=" + dir.file("log/usage.log") + "\n";
  configure(commented);
  r = check();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("ok     sysop's log (line 9): " + dir.file("log/torvel.log") +
                       " (made at the first failure)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("ok     usage log (line 10): " + dir.file("log/usage.log") +
                       " (made at the first question)\n"),
            std::string::npos)
      << r.out;
  Config on_drive;
  on_drive.callbook = "D:\\callbook\\";
  configure(on_drive);
  r = check({"TORVEL_DRIVE_D=" + dir.path()});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("ok     drive D: TORVEL_DRIVE_D=" + dir.path() + "\n"), std::string::npos)
      << r.out;
}

// What the service's user cannot do is a fault though root can: a dialogue
// file left by a run as root, a callbook only root may read.
TEST_F(Check, ChecksAsTheServiceUser) {
  if (!kRoot) GTEST_SKIP() << "checking as another user needs root";
  configure(Config());
  ProgramResult r = check();
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "torvel-check: the installation of " + program() +
                ", checked as user nobody (--user)");
  EXPECT_EQ(fault_lines(r.out), std::vector<std::string>{}) << r.out;
  EXPECT_EQ(r.status, 0);

  dir.write("dlg/Q9OP.3", std::string(97, '\0'));
  namespace fs = std::filesystem;
  fs::permissions(dir.file("dlg/Q9OP.3"), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(lchown(dir.file("callbook").c_str(), 0, 0), 0);
  fs::permissions(dir.file("callbook"), fs::perms::owner_all);
  r = check();
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> faults = fault_lines(r.out);
  ASSERT_GE(faults.size(), 2u) << r.out;
  EXPECT_NE(faults[0].find("dialogue files: 1 of 1 cannot be read and rewritten by this user, "
                           "so their users' runs end with \"cannot be opened\": " +
                           dir.file("dlg/Q9OP.3") + " (left by another user; give them to this "
                           "one, chown " + checker_owner() + " FILE..., or remove them)"),
            std::string::npos)
      << faults[0];
  EXPECT_NE(faults[1].find("callbook directory (line 4): " + dir.file("callbook/") +
                           " cannot be read by this user"),
            std::string::npos)
      << faults[1];
}

// A first build run as another user (root) leaves the callbook's lock and
// its build to that user: the service's next build is refused, and the old
// build is never removed. Each is named with what gives it to the service.
TEST_F(Check, NamesTheBuildsFilesTheServiceUserCannotUse) {
  namespace fs = std::filesystem;
  fs::rename(dir.file("callbook"), dir.file("book.20261219T093000"));
  fs::create_directory_symlink(dir.file("book.20261219T093000"), dir.file("book"));
  fs::create_directory(dir.file("book.20261212T093000"));
  dir.write("book.lock", "");
  give_to_checker(dir.path());
  Config linked;
  linked.callbook = dir.file("book/");
  configure(linked);
  ProgramResult r = check();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\nok     callbook lock: " + dir.file("book.lock") + "\n"
                       "ok     callbook builds: 2 beside " + dir.file("book") +
                       ", each one this user can remove\n"),
            std::string::npos)
      << r.out;

  // As root: root's. Otherwise this user's own, but closed to it.
  if (kRoot) {
    ASSERT_EQ(lchown(dir.file("book.lock").c_str(), 0, 0), 0);
    ASSERT_EQ(lchown(dir.file("book.20261212T093000").c_str(), 0, 0), 0);
  } else {
    fs::permissions(dir.file("book.lock"), fs::perms::owner_read);
    fs::permissions(dir.file("book.20261212T093000"), fs::perms::owner_read | fs::perms::owner_exec);
  }
  const std::string owner = kRoot ? "root" : checker_owner().substr(0, checker_owner().find(':'));
  r = check();
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(fault_lines(r.out),
            (std::vector<std::string>{
                "FAULT  callbook lock: " + dir.file("book.lock") +
                    " cannot be read and written by this user (it belongs to " + owner +
                    "), so every build of the callbook as this user (torvel-mkbook --switch, "
                    "torvel-update) is refused: chown " + checker_owner() + " " +
                    dir.file("book.lock"),
                "FAULT  callbook builds: 1 of 2 beside " + dir.file("book") +
                    " cannot be written by this user, so torvel-mkbook --switch cannot remove "
                    "them once they are old: " + dir.file("book.20261212T093000") +
                    " (it belongs to " + owner + "): chown -R " + checker_owner() + " " +
                    dir.file("book.20261212T093000")}))
      << r.out;
}

// Nothing the command line or a configuration names is read with root's
// rights: neither a usage log nor a host configuration only root may read.
TEST_F(Check, ReadsNothingAsRoot) {
  if (!kRoot) GTEST_SKIP() << "reading as root needs root";
  std::string secret;
  for (int n = 1; n <= 12; ++n) secret += "2026-12-19 19:01:00Z SECRET" + std::to_string(n) + " call found\n";
  dir.write("root-only", secret);
  ASSERT_EQ(lchown(dir.file("root-only").c_str(), 0, 0), 0);
  std::filesystem::permissions(dir.file("root-only"), std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_write);
  ProgramResult r = testing::run_program(check_command({"--usage", dir.file("root-only")}));
  EXPECT_EQ(r.status, 64);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("torvel-check: cannot read " + dir.file("root-only") +
                       ": Permission denied\n"),
            std::string::npos)
      << r.err;

  configure(Config());
  dir.write("bin/torvel.CFG", testing::replaced(dir.read("bin/torvel.CFG"),
                                                dir.file("host/HOST.CFG"), dir.file("root-only")));
  r = check();
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("FAULT  host configuration " + dir.file("root-only") +
                       " cannot be opened: Permission denied\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("SECRET"), std::string::npos) << r.out;

  // Without --user, on a machine whose set-ups name no user: refused.
  if (service_setup_installed()) GTEST_SKIP() << "a set-up here names a service user";
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{kCheck, program()}, {kCheck, "--usage", dir.file("root-only")}}) {
    r = testing::run_program(argv, dir.path());
    EXPECT_EQ(r.status, 64) << argv[1];
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("name it with --user NAME (under the mailbox host, the user the "
                         "mailbox runs as); nothing is read as root\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("SECRET"), std::string::npos) << r.err;
  }
  r = testing::run_program({kCheck, "--user", "root", program()}, dir.path());
  EXPECT_EQ(r.status, 64);
  EXPECT_NE(r.err.find("torvel-check: no check as root (root)"), std::string::npos) << r.err;
}

TEST_F(Check, FindsNamesCaseBlindAndShowsProgress) {
  Config upper;
  upper.callbook = dir.file("CALLBOOK/");
  configure(upper);
  ProgramResult r =
      testing::run_program(check_command({"--progress", "--program", program()}), dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("callbook directory (line 4): " + dir.file("CALLBOOK/") + " (" +
                       dir.file("callbook/") + ")\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("torvel-check: callbkn.dat 50% of "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("torvel-check: callbkn.dat 100% of "), std::string::npos) << r.err;
}

TEST_F(Check, NamesEveryFault) {
  struct Case {
    const char* name;
    std::function<void(Config&)> config;
    std::function<void(const TempDir&)> damage;
    std::vector<std::string> env;
    std::string fault;  // in a FAULT line of the report
  };
  auto catalogue = [](int blocks, int first_lines) {
    std::string text = "# lines\n";
    for (int n = 1; n <= first_lines; ++n) text += "[" + std::to_string(n) + "]\n";
    for (int n = 2; n <= blocks; ++n) text += "#\n<" + std::to_string(n) + ">\n";
    return text;
  };
  const std::string book = dir.file("callbook/");
  const Case cases[] = {
      {"drive not set",
       [](Config& c) { c.callbook = "D:\\callbook\\"; },
       nullptr,
       {"TORVEL_DRIVE_D"},
       "drive D: TORVEL_DRIVE_D is not set, so every path on it fails (value 3, callbook "
       "directory (line 4))"},
      {"no callbook directory",
       nullptr,
       [](const TempDir& d) { std::filesystem::remove_all(d.file("callbook")); },
       {},
       "value 3, callbook directory (line 4): " + book + ": No such file or directory"},
      {"list limit 0",
       [](Config& c) { c.limit = "0"; },
       nullptr,
       {},
       "list limit (line 6): \"0\" reads as 0"},
      {"list limit 1",
       [](Config& c) { c.limit = "1"; },
       nullptr,
       {},
       "list limit (line 6): \"1\" reads as 1"},
      {"list limit abc",
       [](Config& c) { c.limit = "abc"; },
       nullptr,
       {},
       "list limit (line 6): \"abc\" reads as 0"},
      {"catalogue short of blocks",
       nullptr,
       [&](const TempDir& d) { d.write("msg/english.txt", catalogue(35, 18)); },
       {},
       "catalogue of language 0: 35 blocks, block 1 of 18 lines: messages 36 to 40 are missing"},
      {"catalogue older than the line limit's message",
       nullptr,
       [&](const TempDir& d) { d.write("msg/english.txt", catalogue(37, 18)); },
       {},
       "catalogue of language 0: 37 blocks, block 1 of 18 lines: messages 38 to 40 are "
       "missing: at the line limit, where a user's place was lost and where another session "
       "took it its users are told in English (add blocks of one line after message 37)"},
      {"catalogue older than the lost place's message",
       nullptr,
       [&](const TempDir& d) { d.write("msg/english.txt", catalogue(39, 18)); },
       {},
       "catalogue of language 0: 39 blocks, block 1 of 18 lines: message 40 is missing: where "
       "another session took it its users are told in English (add a block of one line after "
       "message 39)"},
      {"catalogue short of lines",
       nullptr,
       [&](const TempDir& d) { d.write("msg/german.txt", catalogue(40, 16)); },
       {},
       "catalogue of language 1: 40 blocks, block 1 of 16 lines: lines 17 and 18 are missing"},
      {"user file cut",
       nullptr,
       [](const TempDir& d) {
         d.write("host/INF.SYS", users({0, 1, 0}).substr(0, 1000));
       },
       {},
       "1000 bytes, not a whole number of 360-byte records: record 2 is cut short"},
      {"user file empty",
       nullptr,
       [](const TempDir& d) { d.write("host/INF.SYS", ""); },
       {},
       ": 0 records, so every user is greeted with no call sign"},
      {"language not listed",
       nullptr,
       [](const TempDir& d) {
         d.write("host/INF.SYS", users({0, 1, 7}));
       },
       {},
       "user languages: 1 records name a language the list lacks and get language 0: 2 (Q2AB, "
       "language 7)"},
      {"host line with blanks before its comment",
       nullptr,
       [](const TempDir& d) {
         d.write("host/HOST.CFG", testing::replaced(d.read("host/HOST.CFG"), d.file("host/") + "\n",
                                                    d.file("host/") + "   ; user files\n"));
       },
       {},
       "host line 5, host directory (line 6): \"" + dir.file("host/") + "   \" ends in 3 blanks"},
      {"callbook file missing",
       nullptr,
       [](const TempDir& d) { std::filesystem::remove(d.file("callbook/callbkz.idx")); },
       {},
       "ZIP index: " + book + "callbkz.idx: No such file or directory"},
      {"data file out of order",
       nullptr,
       [](const TempDir& d) {
         std::string data = d.read("callbook/callbkc.dat");
         size_t second = data.find('\n') + 1;
         size_t third = data.find('\n', second) + 1;
         size_t fourth = data.find('\n', third) + 1;
         d.write("callbook/callbkc.dat",
                 data.substr(0, second) + data.substr(third, fourth - third) +
                     data.substr(second, third - second) + data.substr(fourth));
       },
       {},
       "callbkc.dat: not in call-sign order, so searches miss stations: line 3"},
      {"index apart from its data",
       nullptr,
       [](const TempDir& d) {
         std::string index = d.read("callbook/callbkn.idx");
         index[48 + 18] = '~';  // entry 1
         d.write("callbook/callbkn.idx", index);
       },
       {},
       "callbkn.idx: does not match callbkn.dat (rebuilt apart?): entry 1 holds \"~"},
      {"line over 511 characters",
       nullptr,
       [](const TempDir& d) {
         std::string data = d.read("callbook/callbkz.dat");
         d.write("callbook/callbkz.dat", data + "Q9ZZZ ," + std::string(600, 'X') + ",99999\n");
       },
       {},
       "callbkz.dat: 1 lines a search cannot read: line 295 (byte"},
      {"CR line ends in the current layout",
       nullptr,
       [](const TempDir& d) {
         d.write("callbook/callbks.dat",
                 testing::replaced(d.read("callbook/callbks.dat"), "\n", "\r\n"));
       },
       {},
       "holds a CR the current layout does not expect (is value 4 right?)"},
      {"layout not the callbook's",
       [](Config& c) { c.layout = "OLD"; },
       nullptr,
       {},
       "is no index the search can use in the OLD layout (is value 4 right?)"},
      {"white pages apart",
       nullptr,
       [](const TempDir& d) {
         std::string data = d.read("host/wp/MOLK_WP.DAT");
         data[0] = 'X';
         d.write("host/wp/MOLK_WP.DAT", data);
       },
       {},
       "white pages: stations shown without their line: entry "},
      {"configuration line too long",
       [](Config& c) { c.before = ";" + std::string(5000, 'x') + "\n"; },
       nullptr,
       {},
       " is refused: " + dir.file("bin/torvel.CFG") + " line 2 is too long: the run is refused"},
      {"no configuration",
       nullptr,
       [](const TempDir& d) { std::filesystem::remove(d.file("bin/torvel.CFG")); },
       {},
       "program configuration: neither " + dir.file("bin/torvel.CFG") + " nor torvel.CFG"},
      {"relative log",
       [](Config& c) { c.log = "log/torvel.log"; },
       nullptr,
       {},
       "sysop's log (line 9): log/torvel.log is relative"},
      {"relative log with a comment after it",
       [](Config& c) { c.log = "log/torvel.log   ; the sysop log"; },
       nullptr,
       {},
       "sysop's log (line 9): log/torvel.log is relative"},
      {"setting without its ;",
       [](Config& c) { c.after = "  log=/var/log/torvel.log\n"; },
       nullptr,
       {},
       "program configuration line 10: \"  log=/var/log/torvel.log\" lacks its \";\": the "
       "program takes it for a value line (a path), not a setting; write "
       "\";log=/var/log/torvel.log\""},
      {"relative usage log",
       [](Config& c) { c.after = ";usage-log=log/usage.log\n"; },
       nullptr,
       {},
       "usage log (line 10): \"log/usage.log\" is no path from / or a drive, and the program "
       "keeps no usage log"},
      {"line limit past the host's range",
       [](Config& c) { c.after = ";line-limit=120\n"; },
       nullptr,
       {},
       "line limit (line 10): \"120\" is no number from 1 to 99, so the limit stays 50"},
      {"user file of 380-byte records with a freed record",
       nullptr,
       [](const TempDir& d) {
         std::string bytes(2 * kLinuxUserLayout.record_size, '\0');
         memcpy(bytes.data(), "Q0AB", 5);
         d.write("host/INF.SYS", bytes);
       },
       {},
       "user call signs: 1 records hold no call sign in their call field, so no caller is "
       "greeted from them: 1 \"\" (a file of another layout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    Config config;
    if (c.config) c.config(config);
    configure(config);
    if (c.damage) c.damage(dir);
    ProgramResult r = check(c.env);
    EXPECT_EQ(r.status, 1) << r.out;
    std::vector<std::string> faults = fault_lines(r.out);
    bool named = false;
    for (const std::string& line : faults) named = named || line.find(c.fault) != std::string::npos;
    EXPECT_TRUE(named) << "wanted: " << c.fault << "\n" << r.out;
  }
}

ProgramResult usage_report(const TempDir& dir, const std::string& log) {
  give_to_checker(dir.path());
  return testing::run_program(check_command({"--usage", dir.file(log)}));
}

TEST(CheckUsage, SumsUpAUsageLog) {
  testing::TempDir dir;
  dir.write("usage.log",
            "2026-12-19 19:01:00Z Q1ABC-7 call found\n"
            "2026-12-19 19:05:00Z Q1ABC-7 city not-found\n"
            "2026-12-19 20:15:00Z Q2DEF-1 call not-found\n"
            "a line of something else\n"
            "2026-12-20 08:00:00Z Q2DEF-1 zip found\n"
            "2026-12-20 08:00:00Z  Q2DEF-1 zip found\n"
            "2026-12-2x 08:00:00Z Q2DEF-1 zip found\n"
            "2026-12-20 24:00:00Z Q2DEF-1 zip found\n");
  ProgramResult r = usage_report(dir, "usage.log");
  EXPECT_EQ(r.status, 0);
  const std::string wanted_head = "usage of " + dir.file("usage.log") +
                                  ": 4 questions from 2026-12-19 to 2026-12-20 by 2 callers, "
                                  "50 % found nothing\n";
  EXPECT_EQ(r.out.substr(0, wanted_head.size()), wanted_head) << r.out;
  for (const char* part :
       {"\n2026-12-19          2          0          0          0          1          0      3"
        "       67 %\n",
        "\nall                 2          0          0          0          1          1      4"
        "       50 %\n",
        "\nbusiest hours (UTC): 19:00 (2), 08:00 (1), 20:00 (1)\n",
        "\n4 lines were no usage line and are left out, the first of them:\n"
        "  line 4: \"a line of something else\"\n"
        "  line 6: \"2026-12-20 08:00:00Z  Q2DEF-1 zip found\"\n"
        "  line 7: \"2026-12-2x 08:00:00Z Q2DEF-1 zip found\"\n"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  }

  dir.write("one.log", "2026-12-19 19:01:00Z Q1ABC-7 call found\nnone\n");
  r = usage_report(dir, "one.log");
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "usage of " + dir.file("one.log") +
                ": 1 question from 2026-12-19 to 2026-12-19 by 1 caller, 0 % found nothing");
  EXPECT_NE(r.out.find("\n1 line was no usage line and is left out:\n  line 2: \"none\"\n"),
            std::string::npos)
      << r.out;
}

// A log is appended to by every run, and whatever reached it must not reach
// the sysop's terminal raw: escapes, other control bytes and 8-bit bytes.
TEST(CheckUsage, ShowsALogsControlBytesEscaped) {
  testing::TempDir dir;
  dir.write("usage.log",
            "\x1b[2J-12-19 19:01:00Z Q1ABC-7 call found\n"
            "2026-12-19 19:01:00Z Q1\x1b]0;owned\x07 call found\n"
            "\x9b" "31m\xff\r\n");
  ProgramResult r = usage_report(dir, "usage.log");
  EXPECT_EQ(r.status, 0);
  for (unsigned char c : r.out) {
    EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << "byte " << int{c} << " in\n" << r.out;
  }
  // The caller of line 2 is counted, never shown.
  EXPECT_NE(r.out.find(": 1 question from 2026-12-19 to 2026-12-19 by 1 caller, "), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n2 lines were no usage line and are left out:\n"
                       "  line 1: \"\\033[2J-12-19 19:01:00Z Q1ABC-7 call found\"\n"
                       "  line 3: \"\\23331m\\377\\015\"\n"),
            std::string::npos)
      << r.out;
}

// A line of 256 MiB without a line end, read under an address-space limit
// far below it: it is named by its number and passed over, and the lines
// after it still count.
TEST(CheckUsage, ReadsALongLineInBoundedMemory) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer's shadow memory alone is more address space than the limit";
#endif
  testing::TempDir dir;
  constexpr off_t kLine = off_t{256} << 20;
  {
    const std::string path = dir.file("usage.log");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kLine), 0);  // sparse: costs no disk
    const std::string after = "\n2026-12-19 19:01:00Z Q1ABC-7 call found\n";
    ASSERT_EQ(pwrite(fd, after.data(), after.size(), kLine), static_cast<ssize_t>(after.size()));
    close(fd);
  }
  give_to_checker(dir.path());
  std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -v 65536 && exec \"$@\"", "sh"};
  for (const std::string& arg : check_command({"--usage", dir.file("usage.log")})) argv.push_back(arg);
  ProgramResult r = testing::run_program(argv);
  std::filesystem::remove(dir.file("usage.log"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.signal, 0);
  EXPECT_NE(r.out.find(": 1 question from 2026-12-19 to 2026-12-19 by 1 caller"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n1 line was no usage line and is left out:\n"
                       "  line 1: longer than 65536 bytes, not read\n"),
            std::string::npos)
      << r.out;
}

// The age of the callbook in service, from its newest file: a build ends with
// its last file written.
TEST_F(Check, TellsHowOldTheCallbookIs) {
  configure(Config());
  const std::time_t now = std::time(nullptr);
  auto dated = [](std::time_t t) {
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &utc);
    return std::string(text);
  };
  auto set_time = [&](const char* name, std::time_t t) {
    const timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.file(std::string("callbook/") + name).c_str(), times, 0), 0);
  };
  const std::time_t built = now - (3 * 24 + 1) * 3600;
  for (const char* name : {"callbkc.idx", "callbkc.dat", "callbkn.idx", "callbkn.dat",
                           "callbks.idx", "callbks.dat", "callbkz.idx", "callbkz.dat"}) {
    set_time(name, built);
  }
  ProgramResult r = check();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("ok     callbook: built 3 days ago (" + dated(built) + ")\n"),
            std::string::npos)
      << r.out;
  set_time("callbkz.dat", now - 5 * 3600 - 60);
  r = check();
  EXPECT_NE(r.out.find("ok     callbook: built 5 hours ago (" + dated(now - 5 * 3600 - 60) + ")\n"),
            std::string::npos)
      << r.out;
}

// Help, version and unknown options: tools_cli_test.cc.
TEST(CheckCommandLine, UsageErrors) {
  // A bad command line shows the usage; a sound one that cannot be carried
  // out (no user to check as, no such directory) shows only why.
  struct Case {
    std::vector<std::string> args;
    bool usage_shown;
  } cases[] = {
      {{"--dir"}, true},
      {{"a", "b"}, true},
      {{"--user", "nobody", "--dir", "/nonexistent-dir"}, false},
      {{"--user", "nobody", "--usage", "/nonexistent-dir/usage.log"}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kCheck};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProgramResult r = testing::run_program(argv);
    EXPECT_EQ(r.status, 64) << c.args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find("Usage: torvel-check [options] [PROGRAM]\n       torvel-check [--user "
                         "NAME] --usage LOG\nTry 'torvel-check --help'.") != std::string::npos,
              c.usage_shown)
        << r.err;
  }
}


// The layout the program reads INF.SYS in, and what decided it.
TEST_F(Check, ShowsTheUserFilesLayoutAndWhatDecidedIt) {
  const std::string zeros380 = testing::user_records(kLinuxUserLayout, 18);
  struct Case {
    std::string users;  // "": the fixture's
    std::string setting;
    std::string line;
  } cases[] = {
      {"", "", "ok     user file layout: 360-byte records, the one record size that divides the "
               "file's length\n"},
      {testing::user_records(kLinuxUserLayout, 18, '\x01'), "",
       "ok     user file layout: 380-byte records, the one layout whose sampled records hold "
       "call signs\n"},
      {zeros380, "", "ok     user file layout: 360-byte records, the default: both layouts' "
                     "sampled records hold call signs (;user-layout=380 names the other)\n"},
      {zeros380, ";user-layout=380\n",
       "ok     user file layout: 380-byte records, as ;user-layout=380 names\n"},
      {zeros380, ";user-layout=38\n",
       "FAULT  user layout setting: ;user-layout= names neither 360 nor 380, so the file's bytes "
       "tell the layout\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting + c.line);
    reset();
    Config config;
    config.after = c.setting;
    configure(config);
    if (!c.users.empty()) dir.write("host/INF.SYS", c.users);
    ProgramResult r = check();
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
  }
}

// ---- The dialogue directory and the mailbox's language list ----

// The dialogue directory is counted by name and size: the program's files
// (CALL, CALL.SSID, 97 bytes) and torvel-host's locks are Torvel's; a file of
// another size is a lost place; anything else (a copied user file, junk) is
// named.
TEST_F(Check, CountsDialogueFilesByNameAndSize) {
  configure(Config());
  const std::string record(97, '\0');
  dir.write("dlg/Q1ABC.7", record);
  dir.write("dlg/Q2DEF", record);
  dir.write("dlg/Q2DEF.0.LCK", "");
  give_to_checker(dir.file("dlg"));
  ProgramResult r = check();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("ok     dialogue files: 2 named by call sign, 97 bytes each, and 1 lock "
                       "files\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("ok     dialogue files: all 3 can be read and rewritten"), std::string::npos)
      << r.out;

  dir.write("dlg/Q3GHI.0", "");  // emptied through the host's shell
  dir.write("dlg/Q4JKL.1", record + "x");
  dir.write("dlg/INF.SYS", std::string(380, 'u'));  // a copied user file
  dir.write("dlg/notes.txt", record);
  dir.write("dlg/Q1ABC.7.tmp", record);
  std::filesystem::create_directories(dir.file("dlg/Q5MNO.1"));
  give_to_checker(dir.file("dlg"));
  r = check();
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> faults = fault_lines(r.out);
  ASSERT_EQ(faults.size(), 2u) << r.out;
  for (const std::string& part :
       {std::string("dialogue files: 2 of another size than 97 bytes hold no place, so their "
                    "users start again at the main menu: "),
        dir.file("dlg/Q3GHI.0") + " (0 bytes)", dir.file("dlg/Q4JKL.1") + " (98 bytes)"}) {
    EXPECT_NE(faults[0].find(part), std::string::npos) << faults[0];
  }
  EXPECT_NE(faults[1].find("dialogue directory: 4 entries are no file of Torvel's"),
            std::string::npos)
      << faults[1];
  for (const char* name : {"INF.SYS", "notes.txt", "Q1ABC.7.tmp", "Q5MNO.1"}) {
    EXPECT_NE(faults[1].find(dir.file(std::string("dlg/") + name)), std::string::npos) << name;
  }
  EXPECT_EQ(faults[1].find("Q2DEF"), std::string::npos) << faults[1];
}

// --mailbox: the language list (english.txt, german.txt here) must hold the
// mailbox's langue.sys languages in its order, one catalogue each; a
// catalogue is named after its language or, for those Torvel ships, after
// the language's English name.
TEST_F(Check, LanguageListMatchesTheMailboxsOwn) {
  configure(Config());
  const std::string langue = dir.file("fbb/langue.sys");
  struct Case {
    const char* name;
    std::string langue_sys;  // "" for none
    std::string line;        // the mailbox line of the report
  } cases[] = {
      {"the same", "# languages\n2 1 1\n#\nENGLISH\nGERMAN\n#\nF*\t2\n",
       "ok     mailbox languages: the language list holds " + langue +
           "'s 2 (ENGLISH, GERMAN), in its order"},
      {"the mailbox's spelling", "2 1 1\nENGLISH\nDEUTSCH\n",
       "ok     mailbox languages: the language list holds " + langue +
           "'s 2 (ENGLISH, DEUTSCH), in its order"},
      {"another order", "2 1 1\nGERMAN\nENGLISH\n",
       "FAULT  mailbox languages: language 0 is GERMAN (the mailbox's OL 1), but the list's "
       "catalogue 0 is " + dir.file("msg/english.txt")},
      {"another language", "2 1 1\nENGLISH\nFRANCAIS\n",
       "FAULT  mailbox languages: language 1 is FRANCAIS (the mailbox's OL 2), but the list's "
       "catalogue 1 is " + dir.file("msg/german.txt")},
      {"more languages", "3 1 1\nENGLISH\nGERMAN\nFRANCAIS\n",
       "FAULT  mailbox languages: the language list has 2 catalogues (english.txt, german.txt), " +
           langue + " 3 (ENGLISH, GERMAN, FRANCAIS): its users of the languages past the list's "
           "end are answered from language 0's"},
      {"fewer named than announced", "3 1 1\nENGLISH\nGERMAN\n",
       "FAULT  mailbox languages: " + langue + " announces 3 languages and names 2"},
      {"no langue.sys", "", "FAULT  mailbox languages: " + langue + " cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir.file("fbb"));
    if (!c.langue_sys.empty()) dir.write("fbb/langue.sys", c.langue_sys);
    std::filesystem::create_directories(dir.file("fbb"));
    give_to_checker(dir.file("fbb"));
    ProgramResult r = testing::run_program(
        check_command({"--mailbox", dir.file("fbb"), program()}), dir.path());
    EXPECT_NE(r.out.find("\n" + c.line), std::string::npos) << r.out;
    EXPECT_EQ(r.status, c.line.rfind("ok", 0) == 0 ? 0 : 1) << r.out;
  }
}

}  // namespace
}  // namespace torvel
