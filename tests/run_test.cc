// The torvel program as the host runs it: a process per step, against an
// installation in a temporary directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/installation.h"

namespace torvel {
namespace {

using testing::ProgramResult;
using testing::run_program;
using testing::TempDir;

const std::string kBanner = "TORVEL.EXE Version 0.04\n";

using Installation = testing::Installation;

// Three arguments are still too few. The run must end with status 0 and leave no dialogue file
// behind.
TEST_F(Installation, UsageWithoutHostArguments) {
  const std::string usage = "\n" + kBanner + "\nIncorrect usage, please see doc file.\n\n";
  for (std::vector<std::string> argv : {std::vector<std::string>{program()},
                                        std::vector<std::string>{program(), "Q1ABC", "1", "0"}}) {
    ProgramResult r = run_program(argv, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, usage);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("dlg")));
}

// A sequence that is no number counts as 0 and starts a dialogue too. The part of the call sign
// after the hyphen becomes the file's extension, and without one the name has none.
TEST_F(Installation, DialogueStartWritesAFreshRecord) {
  // Old contents of the same length as a record, so that only a real rewrite can turn them into
  // zeros.
  dir.write("dlg/Q1ABC.7", std::string(97, 'x'));
  for (const char* sequence : {"0", "abc"}) {
    ProgramResult r = step("Q1ABC-7", sequence);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + "\n<2>\n<3>\n");
    EXPECT_EQ(dir.read("dlg/Q1ABC.7"), std::string(97, '\0'));
  }
  step("Q1ABC", "0");
  EXPECT_EQ(dir.read("dlg/Q1ABC"), std::string(97, '\0'));
  step("Q1ABC-8", "0");
  EXPECT_TRUE(dir.exists("dlg/Q1ABC.8"));
}

TEST_F(Installation, SequenceLimitEndsSilentlyButOnlyAfterSetUp) {
  dir.write("dlg/Q1ABC.7", std::string(97, '\x01'));
  ProgramResult r = step("Q1ABC-7", "51");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir.read("dlg/Q1ABC.7"), std::string(97, '\x01'));

  step("Q1ABC-7", "0");
  for (const char* sequence : {"50", "-3", "1"}) {
    r = step("Q1ABC-7", sequence);  // an ordinary empty input line in the main menu
    EXPECT_EQ(r.status, 1) << sequence;
    EXPECT_EQ(r.out, "<28>\n<3>\n") << sequence;
  }

  std::filesystem::remove(dir.file("host/INF.SYS"));
  r = step("Q1ABC-7", "51");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, failure(dir.file("host/INF.SYS")));
}

TEST_F(Installation, EachSetUpStepFailsInItsOwnWay) {
  struct Case {
    const char* name;
    std::string remove;
    std::string output;
  } cases[] = {
      {"program configuration", "bin/torvel.CFG", "torvel.CFG Cannot be opened.\n\n"},
      {"catalogue", "msg/english.txt", "Cannot open " + dir.file("msg/english.txt")},
      {"host configuration", "host/HOST.CFG", failure(dir.file("host/HOST.CFG"))},
      {"user file", "host/INF.SYS", failure(dir.file("host/INF.SYS"))},
      {"dialogue file", "dlg/Q1ABC.7", failure(dir.file("dlg/Q1ABC.7"))},
  };
  for (const Case& c : cases) {
    TempDir empty;
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
    SetUp();  // a whole installation again
    step("Q1ABC-7", "0");
    std::filesystem::remove(dir.file(c.remove));
    ProgramResult r = step("Q1ABC-7", "1", "0", {}, {"PATH=" + empty.path()});
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, c.output) << c.name;
  }
}

TEST_F(Installation, ConfigurationFoundInTheCurrentDirectoryOrAlongPath) {
  std::filesystem::remove(dir.file("bin/torvel.CFG"));
  program_config(dir.file("dlg/"), "TORVEL.CFG");  // the run's current directory
  EXPECT_EQ(step("Q1ABC-7", "0").status, 1);
  TempDir elsewhere;
  // Moving the file away leaves the search path as the only way to it. The directory that does not
  // exist comes first and must be passed over.
  std::filesystem::rename(dir.file("TORVEL.CFG"), elsewhere.file("torvel.CFG"));
  ProgramResult r = step("Q1ABC-7", "0", "0", {}, {"PATH=/nonexistent:" + elsewhere.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + "\n<2>\n<3>\n");
}

TEST_F(Installation, LanguageOfTheUserChoosesTheCatalogue) {
  struct Case {
    const char* record;
    std::string greeting;
  } cases[] = {
      {"0", "<2>\n<3>\n"},
      {"1", "Hallo Q1AB (T1) bei NODE-7\n{3}\n"},
      {"2", "<2>\n<3>\n"},   // language 7: not in the list
      {"3", "<2>\n<3>\n"},   // language byte 200: negative
      {"9", "<2>\n<3>\n"},   // no such record
  };
  for (const Case& c : cases) {
    ProgramResult r = step("Q1ABC-7", "0", c.record);
    EXPECT_EQ(r.status, 1) << c.record;
    EXPECT_EQ(r.out, kBanner + "\n" + c.greeting) << c.record;
  }
}

TEST_F(Installation, ArgumentOneMustLookLikeACallSign) {
  for (const char* call : {"../x", "Q1ABC/7", "", "Q1 ABC", "Q1ABC-123", "Q1ABC-", "QQQQQQQQQ",
                           "Q1ABC.7", "Q1\\..\\X"}) {
    std::string name = call;
    // The expected message holds the composed path, in which a hyphen has become a dot: Q1ABC-123
    // is reported as Q1ABC.123 in the dialogue directory.
    for (char& c : name) {
      if (c == '-') c = '.';
    }
    std::string path = dir.file("dlg/") + name;
    ProgramResult r = step(call, "0");
    EXPECT_EQ(r.status, 0) << call;
    EXPECT_EQ(r.out, failure(path)) << call;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("dlg")));
  // The first call sign, ../x, would have put its file here, one level above the dialogue
  // directory.
  EXPECT_FALSE(dir.exists("x"));
  // The accepted extremes: one character alone, eight characters with a two-digit suffix, and
  // small letters with suffix 0.
  for (const char* call : {"Q", "QQQQQQQQ-99", "q1abc-0"}) EXPECT_EQ(step(call, "0").status, 1) << call;
}

TEST_F(Installation, DrivePathsMapToDirectories) {
  std::filesystem::create_directories(dir.file("DRIVE/Dialogue"));
  // The configured name differs in case from the directory on disk. The file must land in the
  // existing Dialogue, not in a second directory.
  program_config("D:\\dialogue\\");
  ProgramResult r = step("Q1ABC-7", "0", "0", {}, {"TORVEL_DRIVE_D=" + dir.file("DRIVE")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(dir.exists("DRIVE/Dialogue/Q1ABC.7"));
  // Named without a value, the variable leaves drive D unmapped, so the step fails although the
  // file exists.
  r = step("Q1ABC-7", "1", "0", {}, {"TORVEL_DRIVE_D"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, failure("D:\\dialogue\\Q1ABC.7"));  // the composed path, untranslated
}

}  // namespace
}  // namespace torvel
