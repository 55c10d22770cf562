// A callbook replaced while users are connected: torvel-mkbook --switch builds
// beside the configured directory and switches its link in one rename, and
// every run of the program reads one build whole, the old one or the new one.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/host_path.h"
#include "tests/support/installation.h"
#include "tests/support/test_support.h"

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
    if (name.rfind(base, 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class CallbookSwitch : public testing::Installation {
 protected:
  void SetUp() override {
    Installation::SetUp();
    // The old callbook forwards Q5OLD to Q1ABC, the new one to Q2XY, and the
    // new one's fillers move every record to other blocks: a run that read
    // one file of each would show a record that neither callbook shows for
    // Q5OLD.
    dir.write("old.txt", record("Q1ABC", "OLDTOWN") + record("Q2XY", "OLDTOWN") + "Q5OLD,Q1ABC\n");
    std::string fresh = record("Q1ABC", "NEWTOWN") + record("Q2XY", "NEWTOWN") + "Q5OLD,Q2XY\n";
    for (char a = 'A'; a <= 'Z'; ++a) {
      for (char b = 'A'; b <= 'D'; ++b) fresh += record(std::string("Q3A") + a + b, "FILLER");
    }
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
  ProgramResult r = switch_to("old.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> first = builds(at);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(fs::read_symlink(at), first[0]);  // relative, beside the link
  EXPECT_EQ(r.out, "torvel-mkbook: 2 stations, 1 forwarding line; 8 files written to " +
                       dir.file(first[0]) + "; " + at + " now leads to it\n");
  EXPECT_TRUE(fs::exists(at + "/callbkc.idx"));

  ASSERT_EQ(switch_to("new.txt").status, 0);
  r = switch_to("old.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> third = builds(at);
  ASSERT_EQ(third.size(), 2u);  // the first is gone
  EXPECT_NE(third[0], first[0]);
  EXPECT_EQ(fs::read_symlink(at), third[1]);
  EXPECT_NE(r.out.find(", " + dir.file(third[0]) + " kept, 1 older build removed\n"),
            std::string::npos)
      << r.out;

  r = switch_to("new.txt", {"--remove-previous"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> last = builds(at);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(fs::read_symlink(at), last[0]);

  // A refused input leaves the installation as it was, and no build beside it.
  dir.write("bad.txt", record("W3ABCD", "NOWHERE"));
  r = switch_to("bad.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("line 1: \"W3ABCD\" is not a call sign"), std::string::npos) << r.err;
  EXPECT_EQ(builds(at), last);
  EXPECT_EQ(fs::read_symlink(at), last[0]);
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

}  // namespace
}  // namespace torvel
