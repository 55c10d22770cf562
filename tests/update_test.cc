// The weekly update job, deploy/update/torvel-update, on an installation of
// its own: the callbook a link to a build, the licence archive a zip made
// here from the licence sample. An update goes into service whole or not at
// all, and tells the sysop one line either way.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "run/user_record.h"
#include "tests/support/installation.h"
#include "tests/support/test_support.h"

namespace torvel {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;
using testing::run_program;

const std::string kBin = std::string(TORVEL_BIN_DIR) + "/";
const std::string kJob = std::string(TORVEL_SOURCE_DIR) + "/deploy/update/torvel-update";
const std::string kLicences = std::string(TORVEL_SOURCE_DIR) + "/tools/import/uls-sample/";

// The names in a directory, sorted.
std::vector<std::string> entries(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

bool on_path(const std::string& program) {
  // command -v is built into the shell, so it needs /bin/sh to run it; program is pasted into the
  // shell text and must be a plain word.
  return run_program({"/bin/sh", "-c", "command -v " + program}).status == 0;
}

// --- a zip archive of stored members, as small as the format allows ---------

struct Member {
  std::string name;
  std::string bytes;  // for a link, its target
  bool link = false;
};

// The CRC-32 that zip uses, one bit at a time: start with all ones, shift right, and invert at the
// end. "123456789" gives 0xCBF43926.
uint32_t crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    // 0u - (crc & 1u) is all ones when the low bit is 1 and zero otherwise, so the polynomial is
    // applied only for a 1 about to be shifted out.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Zip numbers are little-endian: 0x04034b50 through put32 becomes the bytes 50 4B 03 04, which
// begin with "PK". Bits above the low 16 are dropped.
void put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// Builds the two halves of an archive side by side: out takes a local header and the bytes of each
// member, directory the matching central entry, which is appended once the members are done. Sizes
// and offsets are 32-bit and the count 16-bit, so the archive must stay small.
std::string zip_of(const std::vector<Member>& members) {
  std::string out, directory;
  for (const Member& m : members) {
    // Taken before the header is added, so it points at the header's first byte. A member EN.dat
    // of n bytes moves the next offset on by 30 + 6 + n.
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint32_t crc = crc32(m.bytes);
    const auto size = static_cast<uint32_t>(m.bytes.size());
    // Shared by the local header (from "version needed") and the directory.
    std::string common;
    put16(common, 10);      // version needed
    put16(common, 0);       // flags
    put16(common, 0);       // stored
    put16(common, 0);       // time
    // The day is in the low 5 bits, the month in the next 4 and the years since 1980 above: 0x21
    // is 1 << 5 | 1. Zero would name no month or day.
    put16(common, 0x21);    // date: 1980-01-01
    put32(common, crc);
    put32(common, size);
    put32(common, size);
    put16(common, static_cast<uint32_t>(m.name.size()));
    put16(common, 0);       // extra field
    put32(out, 0x04034b50);
    out += common + m.name + m.bytes;
    put32(directory, 0x02014b50);
    // The high byte 3 is Unix, the low byte 30 is version 3.0 of the zip specification.
    put16(directory, (3u << 8) | 30);  // made on Unix, so the mode below counts
    directory += common;
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    // The high half of the external attributes is the Unix mode: 0120777 marks a symbolic link,
    // 0100644 a regular file. This is what makes unzip take the member's bytes as a link's target.
    put32(directory, (m.link ? 0120777u : 0100644u) << 16);
    put32(directory, offset);
    directory += m.name;
  }
  const auto at = static_cast<uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint32_t>(members.size()));
  put16(out, static_cast<uint32_t>(members.size()));
  put32(out, static_cast<uint32_t>(directory.size()));
  put32(out, at);
  put16(out, 0);
  return out;
}

// The licence sample as the weekly file holds it, with a member of another
// kind beside the licence files.
std::vector<Member> licence_members() {
  // The order counts: tests change EN.dat as member 0 and take HD.dat out as member 1.
  std::vector<Member> members;
  for (const char* name : {"EN.dat", "HD.dat", "AM.dat", "HS.dat"}) {
    members.push_back({name, testing::read_file(kLicences + name)});
  }
  members.push_back({"counts", "EN 34\n"});
  return members;
}

// --- the installation -------------------------------------------------------

class UpdateJob : public testing::Installation {
 protected:
  void SetUp() override {
    if (!on_path("unzip")) GTEST_SKIP() << "unzip is not installed (scripts/ensure-tools installs it)";
    Installation::SetUp();
    // Replaces the configuration written by Installation::SetUp to add a log file; the callbook
    // path now names what will be a link.
    dir.write("bin/torvel.CFG",
              "; test configuration\n" + dir.file("host/HOST.CFG") + "\n" + dir.file("dlg/") +
                  "\n" + dir.file("callbook/") + "   ; the link\ncurrent\n10\n" +
                  dir.file("msg/english.txt") + "\n" + dir.file("msg/german.txt") +
                  "\n;log=" + dir.file("log/torvel.log") + "\n");
    // Two users of the two languages, so that the installation checks whole.
    std::string users(2 * kDosUserLayout.record_size, '\0');
    // Installation's third and fourth users have languages 7 and 200, for which no catalogue is
    // configured; torvel-check would report them.
    for (int k = 0; k < 2; ++k) {
      char* r = users.data() + k * kDosUserLayout.record_size;
      snprintf(r + kUserCallOffset, 7, "Q%dAB", k);
      r[kDosUserLayout.language_offset] = static_cast<char>(k);
    }
    dir.write("host/INF.SYS", users);
    fs::create_directories(dir.file("log"));
    fs::create_directories(dir.file("host/wp"));
    dir.write("whitepages.txt", "KK9HIU ON 2 M SIMPLEX\n");
    // Only two stations, so that the licence sample's 19 are no shrinking below half.
    dir.write("old.txt", "Q5OLD,OLDHAM,,OLGA,O,01001,01001,31001,1 OLD ROAD,OLDTOWN,PA,17301,G,,\n"
                         "Q5OLE,OLDHAM,,OTTO,O,01001,01001,31001,1 OLD ROAD,OLDTOWN,PA,17301,G,,\n");
    ASSERT_EQ(run_program({kBin + "torvel-mkbook", "--records", dir.file("old.txt"), "--out",
                           dir.file("callbook.first"), "--whitepages",
                           dir.file("whitepages.txt"), "--whitepages-out", dir.file("host/wp")})
                  .status,
              0);
    // The target is relative and bare, which is the form in_service() returns and the tests
    // compare.
    fs::create_symlink("callbook.first", dir.file("callbook"));
    old_files = testing::snapshot_tree(dir.file("callbook.first"));
    archive(licence_members());
    settings();
  }

  void archive(const std::vector<Member>& members) {
    dir.write("amateur.zip", zip_of(members));
  }

  // The shipped settings, pointed at this installation; `extra` lines after.
  void settings(const std::string& archive_value = "", const std::string& extra = "") {
    // The text must match the shipped line exactly: replaced leaves the settings alone when it
    // finds nothing, and the job would look for the archive outside the test's directory.
    std::string text = testing::replaced(
        testing::source_file("deploy/update/update.conf"), "archive=/var/lib/torvel/amateur.zip",
        "archive=" + (archive_value.empty() ? dir.file("amateur.zip") : archive_value));
    dir.write("update.conf", text + "program=" + program() + "\ntools=" + kBin +
                                 "\nwork=" + dir.file("work") + "\n" + extra);
  }

  ProgramResult update(const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {kJob, "--config", dir.file("update.conf")};
    // The job runs as the service's user, and torvel-check reads nothing as
    // root: as root, the tests run it as nobody, given the tree.
    if (geteuid() == 0) {
      EXPECT_EQ(run_program({"/bin/chown", "-R", "nobody:", dir.path()}).status, 0);
      argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--init-groups"});
    }
    argv.insert(argv.end(), options.begin(), options.end());
    return run_program(argv, dir.path());
  }

  // The build in service made again, of the sample's 293 stations; marked
  // as the sample, as the package installs it, when `sample`.
  void a_larger_build_in_service(bool sample = false) {
    fs::remove_all(dir.file("callbook.first"));
    std::vector<std::string> argv = {kBin + "torvel-mkbook", "--records",
                                     std::string(TORVEL_SOURCE_DIR) + "/sample/stations.txt",
                                     "--out", dir.file("callbook.first")};
    if (sample) argv.push_back("--sample");
    ASSERT_EQ(run_program(argv).status, 0);
  }

  std::string in_service() const { return fs::read_symlink(dir.file("callbook")).string(); }

  // The builds beside the link, by name.
  std::vector<std::string> builds() const {
    std::vector<std::string> names;
    for (const std::string& name : entries(dir.path())) {
      if (name.rfind("callbook.", 0) == 0 && fs::is_directory(dir.file(name))) {
        names.push_back(name);
      }
    }
    return names;
  }

  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    if (!dir.exists("log/torvel.log")) return lines;
    std::string text = dir.read("log/torvel.log");
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
      end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
    }
    return lines;
  }

  // What the callbook in service answers for a call sign.
  std::string asked(const std::string& call) {
    // Three host steps of one dialogue: sequence 0 opens it, 1 types c for the call-sign search, 2
    // types the call. The first two must end with status 1, but only the output of the last is
    // returned.
    EXPECT_EQ(step("Q0AB", "0").status, 1);
    EXPECT_EQ(step("Q0AB", "1", "0", {"c"}).status, 1);
    return step("Q0AB", "2", "0", {call}).out;
  }

  testing::TreeSnapshot old_files;
};

TEST_F(UpdateJob, PutsTheLicencesOfALocalArchiveInService) {
  ASSERT_EQ(asked("kk9hiu").find("MILLER"), std::string::npos);
  dir.write("work/torvel-update-run.killed/records.txt", "left by a run that was killed\n");
  ProgramResult r = update();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  const std::string build = in_service();
  EXPECT_EQ(build.rfind("callbook.", 0), 0u) << build;
  EXPECT_NE(build, "callbook.first");
  const std::string line = "callbook updated from " + dir.file("amateur.zip") +
                           ": 19 stations, checked before the switch; " + dir.file("callbook") +
                           " now leads to " + build + "; 0 dialogue files and 0 lock files expired";
  EXPECT_EQ(r.out, "torvel-update: " + line + "\n");
  // The switch is told before it is made, and then how it went.
  std::vector<std::string> logged = log_lines();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_NE(logged[0].find(" torvel-update["), std::string::npos) << logged[0];
  EXPECT_EQ(logged[0].substr(logged[0].find("]: ") + 3),
            "callbook update from " + dir.file("amateur.zip") + ": switching " +
                dir.file("callbook") + " from callbook.first to a new build of 19 stations; "
                "the next line tells how it went");
  EXPECT_EQ(logged[1].substr(logged[1].find("]: ") + 3), line);

  EXPECT_NE(asked("kk9hiu").find("MILLER"), std::string::npos);
  EXPECT_EQ(builds(), (std::vector<std::string>{build, "callbook.first"}));
  EXPECT_EQ(testing::snapshot_tree(dir.file("callbook.first")), old_files);
  // Nothing of this run, or of one killed before, is left but the job's lock.
  EXPECT_EQ(entries(dir.file("work")), std::vector<std::string>{"torvel-update.lock"});
  // The installation as the host sees it checks whole, and tells the build's age.
  std::vector<std::string> check_argv = {kBin + "torvel-check", program()};
  if (geteuid() == 0) check_argv.insert(check_argv.begin() + 1, {"--user", "nobody"});
  ProgramResult check = run_program(check_argv, dir.path());
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find("ok     callbook: built 0 minutes ago ("), std::string::npos)
      << check.out;
}

// A fault that is the installation's own, not the new build's, does not keep
// the callbook from being updated; the line tells it.
TEST_F(UpdateJob, AFaultOfTheInstallationItselfIsToldAndTheUpdateGoesIn) {
  std::string users = dir.read("host/INF.SYS");
  // Record 1 is the second user: one record length on, then the language byte. 7 names no
  // catalogue, as only languages 0 and 1 are configured.
  users[kDosUserLayout.record_size + kDosUserLayout.language_offset] = 7;
  dir.write("host/INF.SYS", users);
  ProgramResult r = update();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(": 19 stations, checked before the switch (1 fault of the installation, "
                       "not the build: user languages: "),
            std::string::npos)
      << r.out;
  EXPECT_NE(in_service(), "callbook.first");
}

// The tools with `tool` replaced by a script, which finds the real one as
// $REAL.
void tools_with(const testing::TempDir& dir, const std::string& tool, const std::string& script) {
  fs::create_directories(dir.file("tools"));
  for (const char* other : {"torvel-import", "torvel-mkbook", "torvel-check"}) {
    if (other != tool) fs::create_symlink(kBin + other, dir.file(std::string("tools/") + other));
  }
  dir.write("tools/" + tool, "#!/bin/sh\nREAL=" + kBin + tool + "\n" + script);
  fs::permissions(dir.file("tools/" + tool), fs::perms::owner_all);
}

// A wrapper of torvel-mkbook that spoils the builds that are not switched:
// the build under check then fails it, as a builder's fault would.
void tools_with_a_spoiling_builder(const testing::TempDir& dir) {
  fs::create_directories(dir.file("tools"));
  for (const char* tool : {"torvel-import", "torvel-check"}) {
    fs::create_symlink(kBin + tool, dir.file(std::string("tools/") + tool));
  }
  // Runs the real builder with the same arguments and leaves with its status if it fails. The loop
  // then picks the value of --out and looks for --switch among the arguments; without --switch the
  // first line of callbkc.dat is deleted, so that the index beside it no longer matches.
  dir.write("tools/torvel-mkbook",
            "#!/bin/sh\n" + kBin + "torvel-mkbook \"$@\" || exit\n"
            "out=; switch=no\n"
            "while [ $# -gt 0 ]; do\n"
            "  case $1 in --out) out=$2; shift;; --switch) switch=yes;; esac; shift\n"
            "done\n"
            "[ $switch = yes ] || sed -i 1d \"$out/callbkc.dat\"\n");
  fs::permissions(dir.file("tools/torvel-mkbook"), fs::perms::owner_all);
}

TEST_F(UpdateJob, AFailedUpdateKeepsTheOldBuildInService) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string reason;
    bool at_the_switch = false;  // the switch was told before it failed
  };
  const auto tools_setting = [&] {
    dir.write("update.conf", testing::replaced(dir.read("update.conf"), "tools=" + kBin,
                                               "tools=" + dir.file("tools")));
  };
  std::vector<Member> with_path = licence_members();
  with_path.push_back({"../../../planted.dat", "planted"});
  std::vector<Member> with_link = licence_members();
  with_link[0] = {"EN.dat", "/etc/passwd", true};
  std::vector<Member> without_hd = licence_members();
  without_hd.erase(without_hd.begin() + 1);
  std::vector<Member> twice = licence_members();
  twice.push_back({"en.DAT", twice[0].bytes});
  std::vector<Member> no_station = licence_members();
  no_station[0].bytes = "EN|1|||BAD\n";
  const std::vector<Case> cases = {
      {"a member with a path", [&] { archive(with_path); },
       "the archive " + dir.file("amateur.zip") +
           " holds a member that is no plain file name: ../../../planted.dat; nothing unpacked"},
      {"a member that is a link", [&] { archive(with_link); },
       "the archive's member EN.dat is no regular file (a link?); nothing imported"},
      {"no HD.dat", [&] { archive(without_hd); },
       "the archive " + dir.file("amateur.zip") + " holds no HD.dat"},
      {"EN.dat twice", [&] { archive(twice); },
       "the archive " + dir.file("amateur.zip") +
           " holds EN.dat twice (EN.dat and en.DAT); nothing unpacked"},
      {"no zip", [&] { dir.write("amateur.zip", "EN|1|||Q1AA\n"); },
       dir.file("amateur.zip") + " is no zip archive (unzip cannot list it)"},
      {"no archive", [&] { fs::remove(dir.file("amateur.zip")); },
       "the archive " + dir.file("amateur.zip") + " is no readable file"},
      {"licences without a station", [&] { archive(no_station); },
       "torvel-import cannot make the records: torvel-import: no station imported from 0 "
       "licences"},
      {"a build of under half the stations in service", [&] { a_larger_build_in_service(); },
       "torvel-mkbook --switch failed: torvel-mkbook: this build keeps 19 stations of the 293 in " +
           dir.file("callbook") + ", under half; nothing written (--allow-shrink builds it all "
           "the same)",
       true},
      {"an importer that dies without a word",
       [&] {
         tools_with(dir, "torvel-import", "kill -KILL $$\n");
         tools_setting();
       },
       "torvel-import cannot make the records: it was ended by signal 9 (KILL)"},
      {"a build that fails its check",
       [&] {
         tools_with_a_spoiling_builder(dir);
         tools_setting();
       },
       "the new build does not pass torvel-check: callbkc.idx: does not match callbkc.dat"},
      {"a misspelt setting", [&] { settings("", "dialogue-dayz=3\n"); },
       "no setting is called 'dialogue-dayz'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir.file("log/torvel.log"));
    fs::remove_all(dir.file("tools"));
    archive(licence_members());
    settings();
    c.prepare();
    const testing::TreeSnapshot before = testing::snapshot_tree(dir.file("callbook.first"));
    ProgramResult r = update();
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    const size_t at = r.err.rfind("torvel-update: ");
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::string last = r.err.substr(at);
    EXPECT_EQ(last.rfind("torvel-update: callbook update FAILED: ", 0), 0u) << r.err;
    EXPECT_NE(last.find(c.reason), std::string::npos) << c.reason << "\n" << r.err;
    std::vector<std::string> logged = log_lines();
    ASSERT_EQ(logged.size(), c.at_the_switch ? 2u : 1u);
    if (c.at_the_switch) {
      EXPECT_NE(logged[0].find(": switching "), std::string::npos) << logged[0];
    }
    EXPECT_EQ(logged.back().substr(logged.back().find("]: ")),
              "]: " + last.substr(15, last.size() - 16));
    EXPECT_EQ(in_service(), "callbook.first");
    EXPECT_EQ(builds(), std::vector<std::string>{"callbook.first"});
    EXPECT_EQ(testing::snapshot_tree(dir.file("callbook.first")), before);
    EXPECT_FALSE(dir.exists("planted.dat"));
    EXPECT_EQ(entries(dir.file("work")), std::vector<std::string>{"torvel-update.lock"});
  }
  // Once the settings are read, the line says what stays in service.
  archive(without_hd);
  settings();
  EXPECT_NE(update().err.find("; " + dir.file("callbook") + " still leads to callbook.first; "),
            std::string::npos);
  // The sysop who knows the smaller file is right says so.
  archive(licence_members());
  ProgramResult r = update({"--allow-shrink"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(in_service(), "callbook.first");
}

// The package's sample callbook is no real one: the first update replaces it
// though it holds far more stations than the licence file.
TEST_F(UpdateJob, TheSampleInServiceGivesWayToTheFirstRealBuild) {
  a_larger_build_in_service(true);
  ProgramResult r = update();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(": 19 stations, checked before the switch; "), std::string::npos) << r.out;
  EXPECT_NE(in_service(), "callbook.first");
  // The build it made is real, so the guard holds for the next one.
  EXPECT_FALSE(fs::exists(dir.file("callbook/SAMPLE")));
}

// Whether a process is there still, not a zombie waiting to be reaped.
bool running(pid_t pid) {
  std::string stat = testing::read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

// A job stopped while its builder switches: the builder goes with it, and
// the log has told of the switch before it was made.
TEST_F(UpdateJob, AJobStoppedAtTheSwitchTakesItsBuilderWithIt) {
  for (const char* signal : {"KILL", "TERM"}) {
    SCOPED_TRACE(signal);
    fs::remove(dir.file("log/torvel.log"));
    fs::remove_all(dir.file("tools"));
    fs::remove(dir.file("builder.pid"));
    settings();
    // The builder stops the job that started it, then builds and switches.
    tools_with(dir, "torvel-mkbook",
               "case \" $* \" in *' --switch '*)\n"
               "  echo $$ >" + dir.file("builder.pid") + "\n"
               "  kill -" + signal + " $PPID; sleep 1;;\n"
               "esac\n"
               "exec \"$REAL\" \"$@\"\n");
    dir.write("update.conf", testing::replaced(dir.read("update.conf"), "tools=" + kBin,
                                               "tools=" + dir.file("tools")));
    ProgramResult r = update();
    EXPECT_NE(r.status, 0);
    ASSERT_TRUE(dir.exists("builder.pid")) << r.err;
    const pid_t builder = std::stoi(dir.read("builder.pid"));
    for (int i = 0; i < 300 && running(builder); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(running(builder));
    EXPECT_EQ(in_service(), "callbook.first");
    std::vector<std::string> logged = log_lines();
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged[0].find(": switching " + dir.file("callbook") + " from callbook.first "),
              std::string::npos)
        << logged[0];
    if (std::string(signal) == "TERM") {
      EXPECT_NE(logged.back().find("callbook update FAILED: stopped by a signal; " +
                                   dir.file("callbook") + " still leads to callbook.first"),
                std::string::npos)
          << logged.back();
    }
  }
}

// A disk that fills while the archive is unpacked: the line says so, though
// unzip's own words of it are lost on that disk.
TEST_F(UpdateJob, AFullDiskIsNamedAsTheReason) {
  if (geteuid() != 0 || !on_path("unshare")) GTEST_SKIP() << "a small disk needs root's mounts";
  std::vector<Member> members = licence_members();
  members[3].bytes.append(256 * 1024, 'x');  // HS.dat, more than the disk holds
  archive(members);
  fs::create_directories(dir.file("work"));
  ProgramResult r = run_program({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                 "mount -t tmpfs -o size=64k torvel-full \"$1\" && shift && "
                                 "exec \"$@\"",
                                 "sh", dir.file("work"), kJob, "--config", dir.file("update.conf")},
                                dir.path());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("callbook update FAILED: cannot unpack " + dir.file("amateur.zip") +
                       ": the disk of " + dir.file("work/torvel-update-run.")),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("/licences is full; "), std::string::npos) << r.err;
  EXPECT_EQ(in_service(), "callbook.first");
}

TEST_F(UpdateJob, ExpiresOldDialogueAndLockFiles) {
  const std::time_t now = std::time(nullptr);
  const std::time_t days = 24 * 3600;
  auto made = [&](const std::string& name, std::time_t age) {
    const std::string path = dir.file("dlg/" + name);
    // symlink_status looks at the link itself, so a link made beforehand is not written through,
    // and a directory is left as it is.
    if (!fs::exists(fs::symlink_status(path))) dir.write("dlg/" + name, "");
    // Access and modification time are both set; AT_SYMLINK_NOFOLLOW gives the age to a link, not
    // to notes.txt behind it.
    const timespec times[2] = {{now - age, 0}, {now - age, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
  };
  made("Q1OLD.7", 40 * days);      // removed: not written for 40 days
  made("Q5OLD", 31 * days);        // removed: a dialogue without SSID
  made("Q1NEW.7", 29 * days);      // kept
  made("Q1OLD.7.LCK", 40 * days);  // removed with its dialogue file
  made("GUEST.1", 1 * days);
  made("GUEST.1.LCK", 90 * days);  // kept: its dialogue is recent
  made("GUEST.2.LCK", 6 * days);   // kept: younger than the lock age
  made("Q2HLD.3.LCK", 40 * days);  // kept: a dialogue holds it
  made("notes.txt", 90 * days);    // kept: no dialogue's name
  fs::create_directories(dir.file("dlg/Q3DIR.1"));
  made("Q3DIR.1", 90 * days);      // kept: a directory
  fs::create_symlink(dir.file("dlg/notes.txt"), dir.file("dlg/Q4LNK.1"));
  made("Q4LNK.1", 90 * days);      // kept: a link
  // flock belongs to this open of the file, so a separate open by the job meets a held lock. held
  // must stay open until update() is back, since closing it frees the lock.
  int held = open(dir.file("dlg/Q2HLD.3.LCK").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

  ProgramResult r = update();
  close(held);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("; 2 dialogue files and 1 lock file expired\n"), std::string::npos) << r.out;
  EXPECT_EQ(entries(dir.file("dlg")), (std::vector<std::string>{"GUEST.1", "GUEST.1.LCK", "GUEST.2.LCK", "Q1NEW.7",
                                            "Q2HLD.3.LCK", "Q3DIR.1", "Q4LNK.1", "notes.txt"}));

  // The ages are settings.
  settings("", "dialogue-days=28\nlock-days=5\n");
  r = update();
  EXPECT_EQ(r.status, 0) << r.err;
  // With 28 days Q1NEW.7 at 29 goes. With 5 days GUEST.2.LCK at 6 goes, and Q2HLD.3.LCK too, as
  // its lock was released by the close above; GUEST.1.LCK still has its dialogue.
  EXPECT_NE(r.out.find("; 1 dialogue file and 2 lock files expired\n"), std::string::npos) << r.out;
  EXPECT_FALSE(dir.exists("dlg/Q1NEW.7"));
  EXPECT_TRUE(dir.exists("dlg/GUEST.1.LCK"));
}

// A one-shot HTTP server on 127.0.0.1 that answers each request with `reply`.
class Server {
 public:
  // Serves one connection per reply, in order, and then stops accepting. If the socket cannot be
  // set up, port_ stays 0 and no thread starts, which the test checks through port().
  explicit Server(std::vector<std::string> replies) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
      return;
    }
    port_ = ntohs(a.sin_port);
    // replies is copied into the thread, as the parameter is gone when the constructor returns.
    // fd_ and port_ are set by now, before the thread starts.
    thread_ = std::thread([this, replies] {
      for (const std::string& reply : replies) {
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        char request[4096];
        std::string seen;
        // An empty line ends the request's header, and a GET has nothing after it. The header may
        // come in several reads.
        while (seen.find("\r\n\r\n") == std::string::npos) {
          ssize_t n = read(c, request, sizeof request);
          if (n <= 0) break;
          seen.append(request, static_cast<size_t>(n));
        }
        for (size_t at = 0; at < reply.size();) {
          ssize_t n = write(c, reply.data() + at, reply.size() - at);
          if (n <= 0) break;
          at += static_cast<size_t>(n);
        }
        close(c);
      }
    });
  }
  ~Server() {
    // On Linux shutdown wakes a thread blocked in accept, which then fails and lets the thread
    // end; close alone would not. Without the join, destroying a thread object still joinable
    // would end the process.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

std::string http_reply(const std::string& status, const std::string& body) {
  // The connection is closed after the body, so a further request has to open a new one, and takes
  // the next reply.
  return "HTTP/1.0 " + status + "\r\nContent-Type: application/zip\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

TEST_F(UpdateJob, FetchesAnArchiveByUrl) {
  if (!on_path("curl") && !on_path("wget")) GTEST_SKIP() << "neither curl nor wget is installed";
  // The first update gets the 404 and the second the archive, which works as long as an update
  // makes one request.
  Server server({http_reply("404 Not Found", "gone"),
                 http_reply("200 OK", zip_of(licence_members()))});
  ASSERT_NE(server.port(), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/amateur.zip";
  settings(url);
  ProgramResult r = update();
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("callbook update FAILED: cannot fetch " + url + " within 1800 seconds: "),
            std::string::npos)
      << r.err;
  EXPECT_EQ(in_service(), "callbook.first");
  r = update();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("callbook updated from " + url + ": 19 stations"), std::string::npos)
      << r.out;
  EXPECT_NE(in_service(), "callbook.first");
}

}  // namespace
}  // namespace torvel
