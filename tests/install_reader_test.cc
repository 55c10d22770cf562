// One installation, read through every program that reads it: the reader
// itself, torvel (whose greeting quotes the host configuration it read),
// torvel-host (which finds the caller's record in the user file it read and
// hands its number to the program) and torvel-check (which names the
// configuration it found). Each must find the same configuration, or none.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "install/installation.h"
#include "run/fatal.h"
#include "run/user_file.h"
#include "tests/support/test_support.h"

namespace torvel {
namespace {

using testing::ProgramResult;

const std::string kBin = TORVEL_BIN_DIR;
// What torvel-host tells a caller when the installation cannot serve.
const char* const kUnavailable =
    "Sorry, the callbook is not available now; please try again later.\n";

// torvel-check reads nothing as root: as root it reads as a user of no rights.
const bool kRoot = geteuid() == 0;
const char* const kChecker = "nobody";

// Two host installations, a/ and b/, that tell themselves apart: a/'s
// station is STATION-A and its INF.SYS holds Q0AB in record 0; b/'s is
// STATION-B, with Q0AB in record 1. A program that reads another user file
// than its host gets the wrong record number, and greets Q0AB as a guest.
class InstallReader : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* which : {"a", "b"}) {
      const bool b = which[0] == 'b';
      const std::string upper = b ? "B" : "A";
      // a/ names its own directory on drive D:, in capitals.
      dir.write(std::string(which) + "/HOST.CFG", "# host\n1\n2\n3\nSTATION-" + upper + "\n" +
                                                      (b ? dir.file("b/") : "D:\\A\\") + "\n");
      std::string users((b ? 2 : 1) * kDosUserLayout.record_size, '\0');
      const size_t at = b ? kDosUserLayout.record_size : 0;
      if (b) snprintf(users.data() + kUserCallOffset, 7, "Q9XX");
      snprintf(users.data() + at + kUserCallOffset, 7, "Q0AB");
      dir.write(std::string(which) + "/INF.SYS", users);
    }
    std::string catalogue = testing::numbered_catalogue();
    catalogue.replace(catalogue.find("<3>"), 3, "Hi $U at $c");
    dir.write("msg/english.txt", catalogue);
    std::filesystem::create_directories(dir.file("dlg"));
    std::filesystem::create_directories(dir.file("cwd"));
    std::filesystem::create_directories(dir.file("bin"));
    std::filesystem::copy_file(kBin + "/torvel", dir.file("bin/torvel"));
    std::filesystem::copy_file(kBin + "/torvel", dir.file("bin/torvel.x.y"));
  }

  // A program configuration of installation `which` ("a" or "b"), its paths
  // on drive D: (the temporary directory) when `drive`.
  std::string config(const std::string& which, bool drive = false) const {
    const std::string root = drive ? "D:\\" : dir.path() + "/";
    const std::string sep = drive ? "\\" : "/";
    return "; test\n" + root + which + sep + "HOST.CFG\n" + root + "dlg" + sep + "\n" + root +
           "callbook" + sep + "\ncurrent\n10\n" + root + "msg" + sep + "english.txt\n";
  }

  std::vector<std::string> env() const {
    return {"PATH=" + dir.file("p") + ":/usr/bin:/bin", "TORVEL_DRIVE_D=" + dir.path()};
  }

  // Everything below the directory to the checking user, when there is one.
  void give_to_checker() const {
    if (!kRoot) return;
    const passwd* pw = getpwnam(kChecker);
    ASSERT_NE(pw, nullptr);
    ASSERT_EQ(lchown(dir.path().c_str(), pw->pw_uid, pw->pw_gid), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      ASSERT_EQ(lchown(entry.path().c_str(), pw->pw_uid, pw->pw_gid), 0) << entry.path();
    }
  }

  testing::TempDir dir;
};

TEST_F(InstallReader, EveryProgramFindsTheSameConfiguration) {
  struct File {
    std::string name;
    std::string which;  // "a", "b", "a:" for a's on drive D:, "refused"
  };
  struct Case {
    const char* what;
    std::string program;        // below the directory
    std::vector<File> files;    // configurations
    std::vector<std::string> links;  // "link=target" below the directory
    std::string found;          // the configuration read, as the search names it; "": none
    std::string installation;   // "a", "b", or "" when the run is refused
  } cases[] = {
      {"beside the program", "bin/torvel", {{"bin/torvel.CFG", "a"}, {"p/torvel.CFG", "b"}}, {},
       "bin/torvel.CFG", "a"},
      {"beside, in capitals", "bin/torvel", {{"bin/TORVEL.CFG", "a"}, {"p/torvel.CFG", "b"}}, {},
       "bin/torvel.CFG", "a"},
      {"a name with two dots", "bin/torvel.x.y", {{"bin/Torvel.cfg", "a"}}, {}, "bin/torvel.CFG",
       "a"},
      {"reached through links", "lnk/callbook",
       {{"bin/torvel.CFG", "a"}, {"lnk/callbook.CFG", "b"}, {"lnk/torvel.CFG", "b"}},
       {"lnk/callbook=../bin/torvel"}, "bin/torvel.CFG", "a"},
      {"paths on a DOS drive", "bin/torvel", {{"bin/torvel.CFG", "a:"}}, {}, "bin/torvel.CFG",
       "a"},
      {"only along PATH", "bin/torvel.x.y", {{"p/TORVEL.CFG", "b"}}, {}, "p/TORVEL.CFG", "b"},
      {"in the current directory first", "bin/torvel",
       {{"cwd/torvel.cfg", "b"}, {"p/torvel.CFG", "a"}}, {}, "torvel.cfg", "b"},
      {"nowhere", "bin/torvel", {{"bin/callbook.CFG", "a"}}, {}, "", ""},
      {"beside, refusing a line", "bin/torvel",
       {{"bin/torvel.CFG", "refused"}, {"p/torvel.CFG", "b"}}, {}, "bin/torvel.CFG", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* gone : {"p", "lnk"}) std::filesystem::remove_all(dir.file(gone));
    for (const char* gone : {"bin/torvel.CFG", "bin/TORVEL.CFG", "bin/Torvel.cfg",
                             "bin/callbook.CFG", "cwd/torvel.cfg"}) {
      std::filesystem::remove(dir.file(gone));
    }
    std::filesystem::create_directories(dir.file("p"));
    std::filesystem::create_directories(dir.file("lnk"));
    for (const File& f : c.files) {
      dir.write(f.name, f.which == "refused" ? ";" + std::string(5000, 'x') + "\n" + config("b")
                                              : config(f.which.substr(0, 1), f.which == "a:"));
    }
    for (const std::string& link : c.links) {
      const size_t eq = link.find('=');
      std::filesystem::create_symlink(link.substr(eq + 1), dir.file(link.substr(0, eq)));
    }
    const std::string program = dir.file(c.program);
    const std::string found = c.found.empty() || c.found.find('/') == std::string::npos
                                  ? c.found
                                  : dir.file(c.found);
    const std::string station = "STATION-" + std::string(c.installation == "b" ? "B" : "A");
    give_to_checker();

    {
      SCOPED_TRACE("the reader");
      const std::filesystem::path cwd = std::filesystem::current_path();
      std::filesystem::current_path(dir.file("cwd"));
      const std::string old_path = getenv("PATH");
      setenv("PATH", env()[0].substr(5).c_str(), 1);
      setenv("TORVEL_DRIVE_D", dir.path().c_str(), 1);
      RunContext run;
      ProgramConfigFile config;
      const InstallationRead read = read_installation(program.c_str(), run, config);
      setenv("PATH", old_path.c_str(), 1);
      unsetenv("TORVEL_DRIVE_D");
      std::filesystem::current_path(cwd);
      EXPECT_EQ(read.read(), !c.installation.empty());
      if (!c.found.empty()) {
        EXPECT_EQ(run.config_path(), found);
      }
      if (read.read()) {
        EXPECT_EQ(run.station_name, station);
        EXPECT_EQ(read.users, c.installation == "a" ? "D:\\A\\INF.SYS" : dir.file("b/INF.SYS"));
      }
    }
    {
      SCOPED_TRACE("torvel");
      const std::string record = c.installation == "b" ? "1" : "0";
      const ProgramResult r =
          testing::run_program({program, "Q0AB-1", "0", "0", record}, dir.file("cwd"), env());
      if (c.installation.empty()) {
        EXPECT_EQ(r.out, kNotAvailableText);
        EXPECT_EQ(r.status, kDialogueOver);
      } else {
        EXPECT_NE(r.out.find("\nHi Q0AB at " + station + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.status, kDialogueGoesOn);
      }
    }
    {
      SCOPED_TRACE("torvel-host");
      const ProgramResult r = testing::run_program(
          {kBin + "/torvel-host", "--program", program, "Q0AB-1"}, dir.file("cwd"), env(), "b\n");
      if (c.installation.empty()) {
        EXPECT_EQ(r.out, kUnavailable);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("torvel-host: ", 0), 0u) << r.err;
      } else {
        EXPECT_NE(r.out.find("\nHi Q0AB at " + station + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
      }
    }
    {
      SCOPED_TRACE("torvel-check");
      std::vector<std::string> argv = {kBin + "/torvel-check"};
      if (kRoot) argv.insert(argv.end(), {"--user", kChecker});
      argv.push_back(program);
      const ProgramResult r = testing::run_program(argv, dir.file("cwd"), env());
      const std::string line =
          c.found.empty() ? "FAULT  program configuration: neither "
          : c.installation.empty()
              ? "FAULT  program configuration: " + found + " is refused: "
              : "ok     program configuration: " + found;
      EXPECT_NE(r.out.find("\n" + line), std::string::npos) << r.out;
    }
  }
}

}  // namespace
}  // namespace torvel
