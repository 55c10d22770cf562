// The torvel program as the host runs it: a process per step, against an
// installation in a temporary directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/fatal.h"
#include "tests/support/installation.h"

namespace torvel {
namespace {

using testing::ProgramResult;
using testing::run_program;
using testing::TempDir;

const std::string kBanner = "TORVEL.EXE Version 0.04\n";
const std::string kNotAvailable = kNotAvailableText;

using Installation = testing::Installation;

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

TEST_F(Installation, DialogueStartWritesAFreshRecord) {
  dir.write("dlg/Q1ABC.7", std::string(97, 'x'));
  for (const char* sequence : {"0", "abc"}) {
    ProgramResult r = step("Q1ABC-7", sequence);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + "\n<2>\n<3>\n");
    // A fresh record, saved by the start (sequence 0, plus 1 in bytes 2 and 3).
    EXPECT_EQ(dir.read("dlg/Q1ABC.7"), std::string("\0\0\x01", 3) + std::string(94, '\0'));
  }
  step("Q1ABC", "0");
  EXPECT_EQ(dir.read("dlg/Q1ABC"), std::string("\0\0\x01", 3) + std::string(94, '\0'));
  step("Q1ABC-8", "0");
  EXPECT_TRUE(dir.exists("dlg/Q1ABC.8"));
}

// A dialogue file of another size than the record's was not saved by the
// program (emptied through the host's shell, say): the user is told in one
// line and starts again at the main menu, never answered from a wrong menu,
// and the sysop's log names the file and its size. A catalogue without the
// line is told in English.
TEST_F(Installation, DialogueFileOfAnotherSizeStartsAgainAtTheMainMenu) {
  dir.write("bin/torvel.CFG", dir.read("bin/torvel.CFG") + ";log=" + dir.file("torvel.log") + "\n");
  const std::string told =
      "Your place in the callbook was lost; you are back at the main menu.\n";
  for (const size_t size : {0, 1, 96, 98, 4096}) {
    for (const bool has_line : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (has_line ? " with" : " without") + " the line");
      const std::string full = testing::numbered_catalogue();
      dir.write("msg/english.txt", has_line ? full : full.substr(0, full.rfind("<39>")));
      std::filesystem::remove(dir.file("torvel.log"));
      dir.write("dlg/Q1ABC.7", std::string(size, 'x'));
      // "a" asks a city list for its next page: no command of the main menu.
      ProgramResult r = step("Q1ABC-7", "9", "0", {"a"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, (has_line ? "<39>\n" : told) + "<3>\n");
      // A fresh record, saved by run 9 (9 + 1 in bytes 2 and 3).
      EXPECT_EQ(dir.read("dlg/Q1ABC.7"), std::string("\0\0\x0a", 3) + std::string(94, '\0'));
      EXPECT_NE(dir.read("torvel.log")
                    .find("Q1ABC-7: dialogue file " + dir.file("dlg/Q1ABC.7") + " is " +
                          std::to_string(size) + " bytes, not 97"),
                std::string::npos)
          << dir.read("torvel.log");
      // The dialogue goes on from the main menu.
      EXPECT_EQ(step("Q1ABC-7", "10", "0", {"c"}).out, "<5>\n");
      dir.write("msg/english.txt", testing::numbered_catalogue());
    }
  }
  // A whole record is read as ever, and nothing is logged.
  std::filesystem::remove(dir.file("torvel.log"));
  EXPECT_EQ(step("Q1ABC-7", "11", "0", {"f"}).out, "<3>\n");
  EXPECT_FALSE(dir.exists("torvel.log"));
}

TEST_F(Installation, SequenceLimitEndsTheCallbookButOnlyAfterSetUp) {
  // Past its limit the callbook ends with a line and the user is back at the
  // host's prompt (status 0), the dialogue file untouched.
  const std::string fixed =
      "The callbook dialogue ends here (line limit); start it again to go on.\n";
  dir.write("dlg/Q1ABC.7", std::string(97, '\x01'));
  ProgramResult r = step("Q1ABC-7", "51");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "<38>\n");
  EXPECT_EQ(dir.read("dlg/Q1ABC.7"), std::string(97, '\x01'));

  // A catalogue written before the line existed: a fixed English one.
  std::string older = testing::numbered_catalogue();
  older.erase(older.rfind("#\n<38>\n"));
  dir.write("msg/english.txt", older);
  EXPECT_EQ(step("Q1ABC-7", "51").out, fixed);

  for (const int sequence : {50, -3, 1}) {
    step("Q1ABC-7", "0");
    // As the run before saved it; below 0, as an older version did (any
    // number goes on from that).
    saved_at("dlg/Q1ABC.7", sequence > 0 ? sequence - 1 : -1);
    r = step("Q1ABC-7", std::to_string(sequence));  // an ordinary empty input line in the main menu
    EXPECT_EQ(r.status, 1) << sequence;
    EXPECT_EQ(r.out, "<28>\n<3>\n") << sequence;
  }

  std::filesystem::remove(dir.file("host/INF.SYS"));
  r = step("Q1ABC-7", "51");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, failure(dir.file("host/INF.SYS")));
}

TEST_F(Installation, SequenceLimitIsASetting) {
  struct Case {
    std::string setting;
    int last_ordinary;  // the last sequence number taken as a typed line
  } cases[] = {
      {"", 50},
      {";line-limit=60\n", 60},
      {"#LINE-LIMIT= 99 ; the host's largest\n", 99},
      {";line-limit=5\n", 5},
      {";line-limit=0\n", 50},  // refused values leave the default
      {";line-limit=100\n", 50},
      {";line-limit=6x\n", 50},
      {"\x1a;line-limit=60\n", 50},  // past the end of a text file
      {";line-limit=60\n;line-limit=70\n", 60},  // the first counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    program_config(dir.file("dlg/"));
    dir.write("bin/torvel.CFG", testing::read_file(dir.file("bin/torvel.CFG")) + c.setting);
    step("Q1ABC-7", "0");
    saved_at("dlg/Q1ABC.7", c.last_ordinary - 1);
    EXPECT_EQ(step("Q1ABC-7", std::to_string(c.last_ordinary)).status, 1);
    EXPECT_EQ(step("Q1ABC-7", std::to_string(c.last_ordinary + 1)).status, 0);
  }
}

TEST_F(Installation, EachSetUpStepFailsInItsOwnWay) {
  struct Case {
    const char* name;
    std::string remove;
    std::string output;
  } cases[] = {
      {"program configuration", "bin/torvel.CFG", kNotAvailable},
      {"catalogue", "msg/english.txt", kNotAvailable},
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
  std::filesystem::rename(dir.file("TORVEL.CFG"), elsewhere.file("torvel.CFG"));
  ProgramResult r = step("Q1ABC-7", "0", "0", {}, {"PATH=/nonexistent:" + elsewhere.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + "\n<2>\n<3>\n");
}

TEST_F(Installation, LanguageOfTheUserChoosesTheCatalogue) {
  struct Case {
    const char* call;
    const char* record;
    std::string greeting;
  } cases[] = {
      {"Q0AB-7", "0", "<2>\n<3>\n"},
      {"Q1AB-7", "1", "Hallo Q1AB (T1) bei NODE-7\n{3}\n"},
      {"Q2AB-7", "2", "<2>\n<3>\n"},  // language 7: not in the list
      {"Q3AB-7", "3", "<2>\n<3>\n"},  // language byte 200: negative
      {"Q9AB-7", "9", "<2>\n<3>\n"},  // no such record
      {"Q0AB-7", "1", "<2>\n<3>\n"},  // another user's record: unknown, language 0
  };
  for (const Case& c : cases) {
    ProgramResult r = step(c.call, "0", c.record);
    EXPECT_EQ(r.status, 1) << c.record;
    EXPECT_EQ(r.out, kBanner + "\n" + c.greeting) << c.record;
  }
}

// A guest is greeted by their own call, its SSID aside, never by the call of
// the record their number names; a call of no call sign's shape names nothing.
TEST_F(Installation, GuestsAreGreetedByTheirOwnCall) {
  program_config(dir.file("dlg/"));
  dir.write("bin/torvel.CFG",
            testing::read_file(dir.file("bin/torvel.CFG")) + ";guest-language=1\n");
  struct Case {
    const char* call;
    const char* record;
    const char* greeting;
  } cases[] = {
      {"q7gst-12", "0", "Hallo Q7GST () bei NODE-7"},  // record 0 is another's
      {"K0GL", "2", "Hallo K0GL () bei NODE-7"},
      {"Q0ABCDEF-3", "0", "Hallo Q0ABCDEF () bei NODE-7"},  // longer than a record's call
      {"Q7GST-1", "x", "Hallo Q7GST () bei NODE-7"},       // no record number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    ProgramResult r = step(c.call, "0", c.record);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + "\n" + c.greeting + "\n{3}\n");
  }
}

TEST_F(Installation, GuestsGetTheGuestLanguage) {
  // A caller the user file does not hold: their own call, no first name, the
  // guest language.
  program_config(dir.file("dlg/"));
  dir.write("bin/torvel.CFG",
            testing::read_file(dir.file("bin/torvel.CFG")) + ";guest-language=1\n");
  EXPECT_EQ(step("K0GL-5", "0", "0").out, kBanner + "\nHallo K0GL () bei NODE-7\n{3}\n");
  EXPECT_EQ(step("Q0AB-7", "0", "0").out, kBanner + "\n<2>\n<3>\n");  // a user keeps theirs
  program_config(dir.file("dlg/"));
  dir.write("bin/torvel.CFG",
            testing::read_file(dir.file("bin/torvel.CFG")) + ";guest-language=200\n");
  EXPECT_EQ(step("K0GL-5", "0", "0").out, kBanner + "\n<2>\n<3>\n");  // refused: language 0
}

TEST_F(Installation, UsageLogHasALineForEachQuestionAndNothingTyped) {
  build_callbook(testing::source_file("sample/stations.txt"),
                 testing::source_file("sample/whitepages.txt"));
  program_config(dir.file("dlg/"));
  step("Q0AB-7", "0");
  step("Q0AB-7", "1", "0", {"c"});
  step("Q0AB-7", "2", "0", {"qd2t"});
  EXPECT_FALSE(dir.exists("usage.log"));  // off without the setting
  dir.write("bin/torvel.CFG", testing::read_file(dir.file("bin/torvel.CFG")) +
                                  ";usage-log=" + dir.file("usage.log") + "\n");
  const std::vector<std::vector<std::string>> typed = {
      {"qd2t"}, {"q9qqq"}, {"s"}, {"pa"}, {"kestrel", "hill"}, {"s"}, {"pa"}, {"nowhere"},
      {"z"}, {"17372"}, {"z"}, {"99999"}, {"n"}, {"tensby"}, {"pia"}, {"x"}, {"b"}};
  int sequence = 3;
  for (const auto& words : typed) step("Q0AB-7", std::to_string(sequence++), "0", words);
  const std::string log = dir.read("usage.log");
  const std::vector<std::string> expected = {
      "call found",      "call not-found",    "city found",    "city not-found",
      "zip found",       "zip not-found",     "surname found", "given-name found",
      "initial found"};
  std::vector<std::string> lines;
  for (size_t at = 0; at < log.size();) {
    const size_t end = log.find('\n', at);
    lines.push_back(log.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), expected.size()) << log;
  for (size_t i = 0; i < lines.size(); ++i) {
    // "YYYY-MM-DD HH:MM:SSZ Q0AB-7 KIND FOUND"
    ASSERT_GT(lines[i].size(), 21u);
    EXPECT_EQ(lines[i][4], '-');
    EXPECT_EQ(lines[i][19], 'Z');
    EXPECT_EQ(lines[i].substr(21), "Q0AB-7 " + expected[i]) << lines[i];
  }
  for (const char* word : {"QD2T", "qd2t", "KESTREL", "17372", "TENSBY", "PIA"}) {
    EXPECT_EQ(log.find(word), std::string::npos) << word;
  }
}

TEST_F(Installation, TypedLineEndsAreNoPartOfTheWords) {
  // A host passes the user's CR (or CR LF) on the last word, and an empty
  // line as that end alone: each form answers as the plain words do.
  struct Case {
    std::vector<std::string> plain, as_passed;
  } cases[] = {
      {{"c"}, {"c\r"}},
      {{}, {"\r"}},
      {{"m"}, {"m\r"}},
      {{"b"}, {"b\r\n"}},
      {{"tensby", "pia"}, {"tensby", "pia\r"}},
      {{"tensby", "pia"}, {"tensby\r", "pia\r\n"}},
      {{"qd2t"}, {"qd2t\n"}},
      {{"qd2t"}, {"qd2t\r"}},
      {{"x", "y"}, {"x", "\r", "y\r"}},
  };
  build_callbook(testing::source_file("sample/stations.txt"),
                 testing::source_file("sample/whitepages.txt"));
  for (const char* menu : {"", "c", "n"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(menu) + " | " + ::testing::PrintToString(c.as_passed));
      std::string outputs[2];
      int statuses[2];
      for (int form = 0; form < 2; ++form) {
        step("Q0AB-7", "0");
        if (*menu) step("Q0AB-7", "1", "0", {menu});
        ProgramResult r = step("Q0AB-7", "2", "0", form == 0 ? c.plain : c.as_passed);
        outputs[form] = r.out;
        statuses[form] = r.status;
      }
      EXPECT_EQ(outputs[1], outputs[0]);
      EXPECT_EQ(statuses[1], statuses[0]);
      if (std::string(menu) == "c" && c.plain == std::vector<std::string>{"qd2t"}) {
        EXPECT_NE(outputs[0].find("TENSBY"), std::string::npos) << outputs[0];
      }
    }
  }
}

TEST_F(Installation, ArgumentOneMustLookLikeACallSign) {
  for (const char* call : {"../x", "Q1ABC/7", "", "Q1 ABC", "Q1ABC-123", "Q1ABC-", "QQQQQQQQQ",
                           "Q1ABC.7", "Q1\\..\\X"}) {
    std::string name = call;
    for (char& c : name) {
      if (c == '-') c = '.';
    }
    std::string path = dir.file("dlg/") + name;
    ProgramResult r = step(call, "0");
    EXPECT_EQ(r.status, 0) << call;
    EXPECT_EQ(r.out, failure(path)) << call;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("dlg")));
  EXPECT_FALSE(dir.exists("x"));
  for (const char* call : {"Q", "QQQQQQQQ-99", "q1abc-0"}) EXPECT_EQ(step(call, "0").status, 1) << call;
}

TEST_F(Installation, DrivePathsMapToDirectories) {
  std::filesystem::create_directories(dir.file("DRIVE/Dialogue"));
  program_config("D:\\dialogue\\");
  ProgramResult r = step("Q1ABC-7", "0", "0", {}, {"TORVEL_DRIVE_D=" + dir.file("DRIVE")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(dir.exists("DRIVE/Dialogue/Q1ABC.7"));
  r = step("Q1ABC-7", "1", "0", {}, {"TORVEL_DRIVE_D"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, failure("D:\\dialogue\\Q1ABC.7"));  // the composed path, untranslated
}

}  // namespace
}  // namespace torvel
