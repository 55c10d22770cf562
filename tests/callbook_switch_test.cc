// A callbook replaced while users are connected: torvel-mkbook --switch builds
// beside the configured directory and switches its link in one rename, and
// every run of the program reads one build whole, the old one or the new one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_path.h"
#include "tests/support/installation.h"
#include "tests/support/test_support.h"
#include "tools/mkbook/diagnostics.h"
#include "tools/mkbook/switch.h"

namespace torvel {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;
using testing::run_program;

const std::string kTool = std::string(TORVEL_BIN_DIR) + "/torvel-mkbook";

std::string record(const std::string& call, const std::string& city) {
  return call + ",SMITH,,JOHN,Q,85123,90045,96031,1 MAIN ST," + city + ",PA,12345,E,,\n";
}

// The builds of `link` beside it, by name.
std::vector<std::string> builds(const std::string& link) {
  std::vector<std::string> names;
  std::string base = fs::path(link).filename().string() + ".";
  for (const auto& entry : fs::directory_iterator(fs::path(link).parent_path())) {
    std::string name = entry.path().filename().string();
    if (name.rfind(base, 0) == 0 && entry.is_directory()) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A process holding the build lock of `at` as a builder of `what` does, once
// it has done `then` (false ends it), until it is killed; -1 when it could
// not get that far.
pid_t lock_holder(const std::string& at, const char* what,
                  const std::function<bool()>& then = [] { return true; }) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t holder = fork();
  if (holder == 0) {
    mkbook::Diagnostics diag;
    mkbook::BuildLock held;
    if (!held.acquire(at, what, diag) || !then() || write(ready[1], "+", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char c;
  const bool holding = holder > 0 && read(ready[0], &c, 1) == 1;
  close(ready[0]);
  if (holder > 0 && !holding) waitpid(holder, nullptr, 0);
  return holding ? holder : -1;
}

class CallbookSwitch : public testing::Installation {
 protected:
  void SetUp() override {
    Installation::SetUp();
    // The old callbook forwards Q5OLD to Q1ABC, the new one to Q2XY, and the
    // new one's more fillers move every record to other blocks: a run that
    // read one file of each would show a record that neither callbook shows
    // for Q5OLD. (The old one keeps over half the new one's stations, so
    // that a switch back is no shrink.)
    std::string old = record("Q1ABC", "OLDTOWN") + record("Q2XY", "OLDTOWN") + "Q5OLD,Q1ABC\n";
    std::string fresh = record("Q1ABC", "NEWTOWN") + record("Q2XY", "NEWTOWN") + "Q5OLD,Q2XY\n";
    for (char a = 'A'; a <= 'Z'; ++a) {
      for (char b = 'A'; b <= 'D'; ++b) {
        fresh += record(std::string("Q3A") + a + b, "FILLER");
        if (a <= 'O') old += record(std::string("Q3B") + a + b, "FILLER");
      }
    }
    dir.write("old.txt", old);
    dir.write("new.txt", fresh);
    dir.write("wp.txt", "Q1ABC Sysop\n");
    ProgramResult r = run_program(
        {kTool, "--whitepages", dir.file("wp.txt"), "--whitepages-out", dir.file("host/wp")});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  ProgramResult switch_to(const std::string& records, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {kTool,   "--records",    dir.file(records), "--out",
                                     link(), "--block-size", "64",              "--switch"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return run_program(argv);
  }

  // As the configuration names it, with its separator.
  std::string link() const { return dir.file("callbook/"); }
};

TEST_F(CallbookSwitch, KeepsThePreviousBuildAndRemovesOlderOnes) {
  const std::string at = dir.file("callbook");
  auto sorted = [](std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  };
  ProgramResult r = switch_to("old.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> first = builds(at);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(fs::read_symlink(at), first[0]);  // relative, beside the link
  EXPECT_EQ(r.out, "torvel-mkbook: 62 stations, 1 forwarding line; 8 files written to " +
                       dir.file(first[0]) + "; " + at + " now leads to it\n");
  EXPECT_TRUE(fs::exists(at + "/callbkc.idx"));
  // The lock names no build once this one has ended.
  EXPECT_EQ(dir.read("callbook.lock"), "");

  // The one previous build removed is named once, and counted as no older one.
  r = switch_to("new.txt", {"--remove-previous"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string second = fs::read_symlink(at);
  EXPECT_EQ(builds(at), std::vector<std::string>{second});
  EXPECT_EQ(r.out.substr(r.out.find(" now leads to it")),
            " now leads to it, " + dir.file(first[0]) + " removed\n");

  ASSERT_EQ(switch_to("old.txt").status, 0);
  const std::string third = fs::read_symlink(at);
  r = switch_to("new.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string fourth = fs::read_symlink(at);
  const std::vector<std::string> last = sorted({third, fourth});
  EXPECT_EQ(builds(at), last);
  EXPECT_NE(r.out.find(", " + dir.file(third) + " kept, 1 older build removed\n"),
            std::string::npos)
      << r.out;

  // A refused input leaves the installation as it was, and no build beside it.
  dir.write("bad.txt", record("W3ABCD", "NOWHERE"));
  r = switch_to("bad.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("line 1: \"W3ABCD\" is not a call sign"), std::string::npos) << r.err;
  EXPECT_EQ(builds(at), last);
  EXPECT_EQ(fs::read_symlink(at), fourth);
  EXPECT_NE(dir.read("callbook/callbkc.dat").find("Q 3AAA"), std::string::npos);
}

TEST_F(CallbookSwitch, RefusesADirectoryInTheLinksPlace) {
  fs::create_directories(dir.file("callbook"));
  dir.write("callbook/callbkc.dat", "the callbook before");
  ProgramResult r = switch_to("old.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(dir.file("callbook") + " is a directory, not a link to a build; make it"
                                              " one once"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("ln -s callbook.first " + dir.file("callbook")), std::string::npos);
  EXPECT_EQ(dir.read("callbook/callbkc.dat"), "the callbook before");
  EXPECT_TRUE(builds(dir.file("callbook")).empty());
}

// One build of a link at a time: a second refuses before it reads a line,
// naming the one that runs, and leaves the installation as it was. The lock
// goes with its holder however that ends.
TEST_F(CallbookSwitch, ASecondBuildOfTheLinkRefusesAtOnce) {
  ASSERT_EQ(switch_to("old.txt").status, 0);
  const std::string at = dir.file("callbook");
  const std::vector<std::string> before = builds(at);
  {
    mkbook::Diagnostics diag;
    mkbook::BuildLock held;
    ASSERT_TRUE(held.acquire(at, "/srv/stations.txt", diag));
    ProgramResult r = switch_to("new.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("torvel-mkbook: another build of " + at + " is running (process " +
                         std::to_string(getpid()) + ", started "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(" UTC, building /srv/stations.txt); start this one when it has ended\n"
                         "torvel-mkbook: nothing written\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(builds(at), before);
    EXPECT_EQ(fs::read_symlink(at), before[0]);
  }
  const pid_t holder = lock_holder(at, "a build killed");
  ASSERT_GT(holder, 0);
  EXPECT_NE(switch_to("new.txt").err.find("building a build killed)"), std::string::npos);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  ProgramResult r = switch_to("new.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(fs::read_symlink(at), before[0]);
}

// A builder killed between making its new link and renaming it leaves the
// link beside the callbook's. The next switch, holding the lock that every
// switch holds, removes such links: none of them can be a running builder's.
// A running builder's stays, as the next one is refused until it ends.
TEST_F(CallbookSwitch, RemovesTheNewLinksOfBuildersKilledBeforeTheirSwitch) {
  ASSERT_EQ(switch_to("old.txt").status, 0);
  const std::string at = dir.file("callbook");
  // Its number now another process's (this test's): the lock decides, not the number.
  const std::string dead = at + ".switch" + std::to_string(getpid());
  fs::create_symlink("callbook.20261219T093000", dead);
  // Not a builder's new link: another name, a file, a link elsewhere.
  const std::string kept[] = {at + ".switchX", at + ".switch77", at + ".switch78"};
  dir.write("callbook.switchX", "");
  dir.write("callbook.switch77", "");
  fs::create_symlink("elsewhere", kept[2]);

  const pid_t builder = lock_holder(at, "a build", [&] {
    const std::string mine = at + ".switch" + std::to_string(getpid());
    return symlink("callbook.20261220T101500", mine.c_str()) == 0;
  });
  ASSERT_GT(builder, 0);
  const std::string running = at + ".switch" + std::to_string(builder);
  EXPECT_EQ(switch_to("new.txt").status, 1);
  EXPECT_TRUE(fs::is_symlink(running));
  EXPECT_TRUE(fs::is_symlink(dead));
  kill(builder, SIGKILL);
  waitpid(builder, nullptr, 0);

  ProgramResult r = switch_to("new.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string& gone : {dead, running}) {
    EXPECT_FALSE(fs::is_symlink(gone)) << gone;
    EXPECT_NE(r.err.find("warning: removed " + gone +
                         ", the new link of a build killed before its switch\n"),
              std::string::npos)
        << r.err;
  }
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(name))) << name;
}

// The lock is opened without following a link, and only as a regular file.
TEST_F(CallbookSwitch, TheLockIsARegularFileOrNothing) {
  ASSERT_EQ(switch_to("old.txt").status, 0);
  const std::string at = dir.file("callbook");
  const std::string lock = at + ".lock";
  const fs::path before = fs::read_symlink(at);
  dir.write("target.txt", "not a lock");
  void (*const standing[])(const std::string&, const std::string&) = {
      [](const std::string& d, const std::string& l) { fs::create_symlink(d + "/target.txt", l); },
      [](const std::string& d, const std::string& l) { fs::create_symlink(d + "/missing", l); },
      [](const std::string&, const std::string& l) { ASSERT_EQ(mkfifo(l.c_str(), 0600), 0); },
  };
  for (auto make : standing) {
    fs::remove(lock);
    make(dir.path(), lock);
    ProgramResult r = testing::run_program_for(30, {kTool, "--records", dir.file("new.txt"),
                                                    "--out", at, "--switch"});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("will not lock " + lock + ": it is not a regular file"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(dir.read("target.txt"), "not a lock");
    EXPECT_FALSE(dir.exists("missing"));
    EXPECT_EQ(fs::read_symlink(at), before);
  }
}

// Modes of their own, whatever the umask of the sysop's shell: a build that
// only its owner could read would fail every user of the service at once.
TEST_F(CallbookSwitch, ABuildIsReadableWhateverTheUmask) {
  auto under_umask = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "umask 077; exec \"$0\" \"$@\"", kTool};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv);
  };
  auto mode = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  };
  const std::string at = dir.file("callbook");
  ProgramResult r = under_umask({"--records", dir.file("old.txt"), "--out", at, "--switch"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string plain = dir.file("plain/cb");
  r = under_umask({"--records", dir.file("old.txt"), "--out", plain});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string& build : {dir.file(fs::read_symlink(at)), plain}) {
    SCOPED_TRACE(build);
    EXPECT_EQ(mode(build), 0755u);
    for (const auto& entry : fs::directory_iterator(build)) {
      EXPECT_EQ(mode(entry.path()), 0644u) << entry.path();
    }
  }
  EXPECT_EQ(mode(dir.file("plain")), 0755u);

  // The test's directory lets in only its owner, as a sysop's private one
  // might: said, as no service of another account reaches the build.
  ASSERT_EQ(mode(dir.path()), 0700u);
  r = under_umask({"--records", dir.file("new.txt"), "--out", at, "--switch"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: " + fs::canonical(dir.path()).string() +
                       " lets only its owner in (mode 0700): a service that runs as another"
                       " user cannot read the callbook\n"),
            std::string::npos)
      << r.err;
  ASSERT_EQ(chmod(dir.path().c_str(), 0750), 0);
  r = under_umask({"--records", dir.file("old.txt"), "--out", at, "--switch"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// n stations of the new callbook's fillers.
std::string fillers(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    text += record(std::string("Q3A") + char('A' + i / 4) + char('A' + i % 4), "FILLER");
  }
  return text;
}

// A scheduled update from a cut licence file must not empty a good callbook.
TEST_F(CallbookSwitch, ABuildOfUnderHalfTheStationsIsRefusedUnlessAllowed) {
  const std::string at = dir.file("callbook");
  ASSERT_EQ(switch_to("new.txt").status, 0);  // 106 stations
  const fs::path full = fs::read_symlink(at);
  dir.write("52.txt", fillers(52));
  dir.write("53.txt", fillers(53));
  ProgramResult r = switch_to("52.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "torvel-mkbook: this build keeps 52 stations of the 106 in " + at +
                       ", under half; nothing written (--allow-shrink builds it all the same)\n");
  EXPECT_EQ(fs::read_symlink(at), full);
  EXPECT_EQ(builds(at), std::vector<std::string>{full.string()});

  ASSERT_EQ(switch_to("53.txt").status, 0);  // half is no shrink
  ASSERT_EQ(switch_to("new.txt").status, 0);
  r = switch_to("52.txt", {"--allow-shrink"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("52 stations"), std::string::npos) << r.out;
}

// The package's sample callbook is marked as such: the first update's
// switch to the node's own data, however small, goes in; from then on the
// guard holds.
TEST_F(CallbookSwitch, ASwitchFromTheMarkedSampleIsNoShrink) {
  const std::string at = dir.file("callbook");
  ProgramResult r = switch_to("new.txt", {"--sample"});  // 106 stations
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("; marked as the sample callbook; " + at + " now leads to it"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(dir.exists("callbook/SAMPLE"));
  dir.write("19.txt", fillers(19));
  r = switch_to("19.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(dir.exists("callbook/SAMPLE"));
  ASSERT_EQ(switch_to("new.txt").status, 0);
  r = switch_to("19.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("this build keeps 19 stations of the 106 in " + at + ", under half"),
            std::string::npos)
      << r.err;
}

// Whether line `i` of the trace holds every one of `parts`.
bool holds(const std::vector<std::string>& lines, size_t i,
           const std::vector<std::string>& parts) {
  for (const std::string& part : parts) {
    if (lines[i].find(part) == std::string::npos) return false;
  }
  return true;
}

// The first line from `from` on that holds every one of `parts`, or the count.
size_t find_line(const std::vector<std::string>& lines, const std::vector<std::string>& parts,
                 size_t from = 0) {
  while (from < lines.size() && !holds(lines, from, parts)) ++from;
  return from;
}

// The system calls of one switch: every new file is on the disk before its
// rename, the build's directory after those, and the link's directory before
// the link is renamed (for the build's entry) and after (for the link). A
// power loss at any moment leaves the link at a whole build.
TEST_F(CallbookSwitch, FlushesEveryFileAndBothDirectoriesAroundTheSwitch) {
  ProgramResult found = run_program({"/bin/sh", "-c", "command -v strace"});
  if (found.status != 0) GTEST_SKIP() << "strace is not installed";
  const std::string strace = found.out.substr(0, found.out.find('\n'));
  const std::string at = dir.file("callbook");
  ASSERT_EQ(switch_to("old.txt").status, 0);
  const std::string trace = dir.file("trace.txt");
  ProgramResult r = run_program(
      {strace, "-f", "-y", "-o", trace, "-e",
       "trace=openat,fsync,fdatasync,rename,renameat,renameat2,symlink,symlinkat", kTool,
       "--records", dir.file("new.txt"), "--out", at, "--switch"},
      "", {"ASAN_OPTIONS=detect_leaks=0"});  // the leak check cannot run under a tracer
  if (r.status != 0 && r.err.find("ptrace") != std::string::npos) {
    GTEST_SKIP() << "strace cannot trace here: " << r.err;
  }
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(dir.read("trace.txt"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  const std::string build = dir.file(fs::read_symlink(at));            // as the tool names it
  const std::string real = fs::canonical(build).string();              // as -y shows it
  const std::string parent = fs::canonical(dir.path()).string() + ">";
  size_t files_renamed = 0;
  for (const std::string name : {"callbkc.idx", "callbkc.dat", "callbkn.idx", "callbkn.dat",
                                 "callbks.idx", "callbks.dat", "callbkz.idx", "callbkz.dat"}) {
    SCOPED_TRACE(name);
    size_t flushed = find_line(lines, {"fsync(", "<" + real + "/" + name + ".tmp"});
    size_t renamed = find_line(lines, {"rename", "\"" + build + "/" + name + ".tmp",
                                       "\"" + build + "/" + name + "\""});
    ASSERT_LT(renamed, lines.size());
    EXPECT_LT(flushed, renamed);
    files_renamed = std::max(files_renamed, renamed);
  }
  size_t build_flushed = find_line(lines, {"fsync(", "<" + real + ">"}, files_renamed);
  size_t switched = find_line(lines, {"rename", "\"" + at + ".switch", "\"" + at + "\""});
  ASSERT_LT(switched, lines.size());
  EXPECT_LT(build_flushed, switched);
  EXPECT_LT(find_line(lines, {"fsync(", "<" + parent}, build_flushed), switched);
  EXPECT_LT(find_line(lines, {"fsync(", "<" + parent}, switched), lines.size());
}

// A run takes its callbook from where the link leads at its start.
TEST(CallbookLink, IsFollowedToTheBuildItLeadsTo) {
  testing::TempDir dir;
  dir.write("callbook.1/callbkc.dat", "");
  dir.write("file", "");
  fs::create_symlink("callbook.1", dir.file("callbook"));
  fs::create_symlink("file", dir.file("to-file"));
  char out[256] = "untouched";
  ASSERT_TRUE(platform::resolve_directory_link(dir.file("callbook/").c_str(), out, sizeof out));
  EXPECT_EQ(std::string(out), fs::canonical(dir.file("callbook.1")).string() + "/");
  // Written in other letters, the link is found case-blind, as every file is.
  ASSERT_TRUE(platform::resolve_directory_link(dir.file("CallBook\\").c_str(), out, sizeof out));
  EXPECT_EQ(std::string(out), fs::canonical(dir.file("callbook.1")).string() + "/");
  for (const char* no_link : {"callbook.1/", "to-file/", "missing/"}) {
    EXPECT_FALSE(platform::resolve_directory_link(dir.file(no_link).c_str(), out, sizeof out));
  }
  // A build whose path does not fit is not followed; the run uses the link.
  EXPECT_FALSE(platform::resolve_directory_link(dir.file("callbook").c_str(), out, 8));
  EXPECT_EQ(std::string(out), fs::canonical(dir.file("callbook.1")).string() + "/");
}

// Runs through the real program while the callbook is switched back and
// forth: each run's output is what the old callbook or the new one gives.
TEST_F(CallbookSwitch, EveryRunSeesTheOldCallbookOrTheNew) {
  ASSERT_EQ(switch_to("old.txt").status, 0);
  ASSERT_EQ(step("Q1ABC-7", "0").status, 1);
  ASSERT_EQ(step("Q1ABC-7", "1", "0", {"c"}).status, 1);
  auto ask = [&] { return step("Q1ABC-7", "1", "0", {"q5old"}); };
  const std::string old_out = ask().out;
  ASSERT_EQ(switch_to("new.txt").status, 0);
  const std::string new_out = ask().out;
  ASSERT_NE(old_out.find("OLDTOWN"), std::string::npos) << old_out;
  ASSERT_NE(new_out.find("NEWTOWN"), std::string::npos) << new_out;

  constexpr int kSwitches = 100;
  pid_t switcher = fork();
  ASSERT_GE(switcher, 0);
  if (switcher == 0) {
    for (int i = 0; i < kSwitches; ++i) {
      if (switch_to(i % 2 == 0 ? "old.txt" : "new.txt").status != 0) _exit(1);
    }
    _exit(0);
  }
  std::map<std::string, int> seen;
  int status = -1;
  int runs = 0;
  while (waitpid(switcher, &status, WNOHANG) == 0 || runs < 200) {
    ProgramResult r = ask();
    ++runs;
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    ++seen[r.out == old_out ? "old" : r.out == new_out ? "new" : r.out];
  }
  if (status == -1) waitpid(switcher, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GT(seen["old"], 0);
  EXPECT_GT(seen["new"], 0);
  EXPECT_EQ(seen["old"] + seen["new"], runs) << "a run showed neither callbook's answer";
  for (const auto& [out, count] : seen) {
    if (out != "old" && out != "new") ADD_FAILURE() << count << " runs printed:\n" << out;
  }
}


// Two builders switching the same link while users look a call up: the
// second build refuses at once while the first runs, so no build removes
// another's directory; every answer is the old callbook's or the new one's,
// and the link leads to a whole build at every moment the checker looks.
TEST_F(CallbookSwitch, TwoBuildersAndUsersAtOnce) {
  ASSERT_EQ(switch_to("old.txt").status, 0);
  const std::vector<std::string> users = {"Q1ABC-1", "Q1ABC-2", "Q1ABC-3", "Q1ABC-4"};
  std::map<std::string, std::string> old_out, new_out;
  auto ask = [&](const std::string& user) { return step(user, "2", "0", {"q5old"}); };
  for (const std::string& user : users) {
    ASSERT_EQ(step(user, "0").status, 1);
    ASSERT_EQ(step(user, "1", "0", {"c"}).status, 1);
    old_out[user] = ask(user).out;
  }
  ASSERT_EQ(switch_to("new.txt").status, 0);
  for (const std::string& user : users) new_out[user] = ask(user).out;

  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  auto running = [&] { return std::chrono::steady_clock::now() < until; };
  std::mutex mutex;
  std::map<std::string, int> wrong;  // what was seen that should not be, and how often
  std::atomic<int> answers{0}, switches{0}, refusals{0}, whole{0};
  auto note = [&](const std::string& what) {
    std::lock_guard<std::mutex> hold(mutex);
    ++wrong[what];
  };
  std::vector<std::thread> threads;
  for (const std::string& user : users) {
    threads.emplace_back([&, user] {
      while (running()) {
        ProgramResult r = ask(user);
        if (r.status == 1 && (r.out == old_out[user] || r.out == new_out[user])) {
          ++answers;
        } else {
          note("a user was shown:\n" + r.out + r.err);
        }
      }
    });
  }
  for (int builder = 0; builder < 2; ++builder) {
    threads.emplace_back([&, builder] {
      for (int i = builder; running(); ++i) {
        ProgramResult r = switch_to(i % 2 == 0 ? "old.txt" : "new.txt");
        if (r.status == 0) {
          ++switches;
        } else if (r.status == 1 && r.err.find("another build of " + dir.file("callbook") +
                                               " is running") != std::string::npos) {
          ++refusals;
        } else {
          note("a build ended with " + std::to_string(r.status) + ":\n" + r.err);
        }
      }
    });
  }
  threads.emplace_back([&] {
    const std::string at = dir.file("callbook/");
    while (running()) {
      bool all = true;
      for (const char* name : {"callbkc.idx", "callbkc.dat", "callbkn.idx", "callbkn.dat",
                               "callbks.idx", "callbks.dat", "callbkz.idx", "callbkz.dat"}) {
        std::error_code ec;
        all = all && fs::file_size(at + name, ec) > 0 && !ec;
      }
      if (all) {
        ++whole;
      } else {
        note("the link led to no whole build");
      }
    }
  });
  for (std::thread& t : threads) t.join();
  for (const auto& [what, count] : wrong) ADD_FAILURE() << count << " times " << what;
  EXPECT_GT(answers, 100);
  EXPECT_GT(switches, 4);
  EXPECT_GT(whole, 100);
  std::printf("%d answers, %d switches, %d refused while another ran, %d looks at the link\n",
              answers.load(), switches.load(), refusals.load(), whole.load());
}

}  // namespace
}  // namespace torvel
