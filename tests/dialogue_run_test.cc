// Whole dialogues: the built torvel run once per typed line, as the host runs
// it, on a callbook built by torvel-mkbook, in both callbook layouts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "run/dialogue_record.h"
#include "tests/support/installation.h"

namespace torvel {
namespace {

using testing::ProgramResult;

const char* const kRecords =
    "Q1ABC,SMITH,,JOHN,Q,85123,90045,96031,1 MAIN ST,ANYTOWN,PA,12345,E,AAA,BBB\n"
    "Q2XY,SMITH,JR,ANN,B,26001,26059,27060,2 OAK AVE,PITTSBURGH,PA,15213,G,,\n"
    "QA3DEF,JONES,,MARY,,00060,95365,00001,3 ELM ST,PITTSBURGH,PA,15213,T,,\n"
    "Q4GHI,SMITH,,ANN,C,80010,80020,30030,4 PINE RD,ERIE,PA,16501,A,,\n"
    "QB5JKL,ADAMS,,ROSE,M,90100,90200,40300,5 BAY ST,SEATTLE,WA,98101,E,,\n"
    "Q8PAL,SMITH,,PAUL,A,90100,90200,40300,8 ASH LN,YORK,PA,17401,E,,\n"
    "Q9ROS,SMITH,,ROSE,B,90100,90200,40300,9 ASH LN,YORK,PA,ABCDE,E,,\n"
    "Q3TOM,SMITH,,TOM,C,90100,90200,40300,3 ASH LN,YORK,PA,17401,E,,\n"
    "Q5OLD,Q1ABC\n"
    "Q6LOP,Q7LOP\n"
    "Q7LOP,Q6LOP\n";

const char* const kWhitePages = "Q1ABC Sysop of the node\nQ2XY Likes 20m CW\n";

const std::string kQ1abc =
    "\nQ1ABC    E\nJOHN Q SMITH \n1 MAIN ST\nANYTOWN, PA 12345\n"
    "[13] [5] 3, 1985\n[14] [2] 14, 1990\n[15] [1] 31, 2096\n[16] AAA\n[17] BBB\n\n"
    "[18] Sysop of the node\n";
const std::string kQ2xy =
    "\nQ2XY     G\nANN B SMITH JR\n2 OAK AVE\nPITTSBURGH, PA 15213\n"
    "[13] [1] 1, 2026\n[14] [2] 28, 2026\n[15] [3] 1, 2027\n[16] \n[17] \n"
    "[18] Likes 20m CW\n";
const std::string kPittsburghList =
    "Q2XY     G   ANN B SMITH JR\n"
    "QA3DEF   T   MARY  JONES \n";

class DialogueRun : public testing::Installation, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    Installation::SetUp();
    bool old = GetParam();
    program_config(dir.file("dlg/"), "bin/torvel.CFG", old ? "OLD" : "current", 3);
    std::vector<std::string> layout = {"--layout", old ? "old" : "current"};
    build_callbook(kRecords, kWhitePages, layout);
    ProgramResult start = step("Q1ABC-7", "0");
    ASSERT_EQ(start.status, 1);
  }

  // The host's next step with a typed line; its output and status.
  std::string say(const std::string& line, int expected_status = 1) {
    std::vector<std::string> words;
    std::istringstream split(line);
    for (std::string w; split >> w;) words.push_back(w);
    ProgramResult r = step("Q1ABC-7", std::to_string(++sequence_), "0", words,
                           {"TORVEL_CLOCK_YEAR=2026"});
    EXPECT_EQ(r.status, expected_status) << line;
    EXPECT_EQ(r.err, "") << line;  // a sanitizer report, say
    return r.out;
  }

  DialogueRecord saved() {
    std::string bytes = dir.read("dlg/Q1ABC.7");
    return decode_dialogue_record(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }

  // Puts the user in `state` as a saved record from an earlier run would.
  void resume(DialogueRecord record, uint16_t state) {
    record.menu_state = state;
    uint8_t bytes[kDialogueRecordSize];
    encode_dialogue_record(record, bytes);
    dir.write("dlg/Q1ABC.7", std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
  }

  // The start of the line that begins with `text` in the data file.
  int32_t line_start(const std::string& data_file, const std::string& text) {
    std::string bytes = dir.read("callbook/" + data_file);
    return static_cast<int32_t>(bytes.find("\n" + text)) + 1;
  }

  int sequence_ = 0;
};

TEST_P(DialogueRun, CallSigns) {
  EXPECT_EQ(say("c"), "<5>\n");
  EXPECT_EQ(say("q1abc"), kQ1abc + "<5>\n");
  EXPECT_EQ(say("Q2XY"), kQ2xy + "<5>\n");
  EXPECT_EQ(say("q5old"), "<31>\n" + kQ1abc + "<5>\n");
  EXPECT_EQ(say("q6lop"), "<31>\n<31>\n<30>\n<5>\n");  // a forwarding loop ends
  EXPECT_EQ(say("q1abd"), "<30>\n<5>\n");
  EXPECT_EQ(say("1234"), "<30>\n<5>\n");   // no call sign at all
  EXPECT_EQ(say("q9zzz"), "<30>\n<5>\n");  // after every record
  EXPECT_EQ(say("m", 0), "<16>\n");
}

TEST_P(DialogueRun, NameInThreeSteps) {
  EXPECT_EQ(say("n"), "<7>\n");
  EXPECT_EQ(say("smith"), "<11>\n");
  EXPECT_EQ(say("ann"), "<15>\n");
  EXPECT_EQ(say("b"), kQ2xy + "<7>\n");
  EXPECT_EQ(saved().menu_state, SurnameMenu);
  EXPECT_STREQ(saved().surname, "");
  // The last surname ends the list at once, full page or not.
  EXPECT_EQ(say("smit"), "<32>\nJONES\nSMITH\n<7>\n");
  // The empty surname is searched too: the list starts at the second line.
  EXPECT_EQ(say(""), "<32>\nADAMS\nJONES\n<9>\n");
  EXPECT_EQ(say("a"), "SMITH\n<7>\n");
  EXPECT_EQ(say("al"), "<32>\nADAMS\nJONES\n<9>\n");  // two characters: a surname
  EXPECT_EQ(say("smith"), "<11>\n");
  // The given names of SMITH, two a page: ANN JOHN, PAUL ROSE, TOM.
  EXPECT_EQ(say("bob"), "<33>\nANN\nJOHN\n<13>\n");
  EXPECT_EQ(say("a"), "PAUL\nROSE\n<13>\n");
  EXPECT_EQ(saved().menu_state, GivenNameMore);
  EXPECT_EQ(say(""), "TOM\n<11>\n");
  EXPECT_EQ(saved().menu_state, GivenNameMenu);
  EXPECT_EQ(say("a"), "<28>\n<11>\n");  // one letter is a command here
  EXPECT_EQ(say("john"), "<15>\n");
  EXPECT_EQ(say("a"), "<35>\nQ1ABC    E   JOHN Q SMITH \n<7>\n");  // the fallback list
  EXPECT_EQ(say("smith"), "<11>\n");
  EXPECT_EQ(say("tom"), "<15>\n");
  EXPECT_EQ(say("x"), "<35>\n<7>\n");  // past the last line's initial: the end of the file
}

TEST_P(DialogueRun, CityAndZipListingsPage) {
  EXPECT_EQ(say("s"), "<21>\n");
  EXPECT_EQ(say("pa"), "<23>\n");
  EXPECT_EQ(say("pittsburgh"), kPittsburghList + "<25>\n");
  EXPECT_EQ(say("all"), "<21>\n");  // "A" decides; the full page was the whole city
  EXPECT_EQ(say("pa"), "<23>\n");
  EXPECT_EQ(say("new   castle"), "<35>\n<21>\n");
  EXPECT_STREQ(saved().state_key, "PANEW CASTLE");  // the words joined by one blank
  EXPECT_EQ(say("z"), "<17>\n");
  EXPECT_EQ(say("15213"), kPittsburghList + "<19>\n");
  EXPECT_EQ(say("a"), "<17>\n");
  EXPECT_EQ(say("16501"), "Q4GHI    A   ANN C SMITH \n<17>\n");
  EXPECT_EQ(say("15000"), "<35>\n<17>\n");
  EXPECT_EQ(say("abcde"), "Q9ROS    E   ROSE B SMITH \n<17>\n");  // reads as the number 0
  EXPECT_EQ(say("b", 2), "<16>\n");
}

TEST_P(DialogueRun, OverlongLineIsCutToTheStateKey) {
  std::string words;
  for (int i = 0; i < 30; ++i) words += "ABCDEFGHI ";
  EXPECT_EQ(say("s"), "<21>\n");
  EXPECT_EQ(say("pa"), "<23>\n");
  EXPECT_EQ(say(words), "<35>\n<21>\n");
  EXPECT_EQ(std::string(saved().state_key), "PA" + words.substr(0, 38));
}

TEST_P(DialogueRun, SavedPositionsThatStartNoLineAreFoundAgain) {
  // As a damaged dialogue file or a callbook rebuilt since the last run
  // leaves them: the name steps find the name again, the listings start
  // again, and no step prints a line from the middle of another.
  DialogueRecord r;
  snprintf(r.surname, sizeof r.surname, "SMITH");
  r.found_pos = INT32_MIN + 1;
  resume(r, GivenNameMenu);
  EXPECT_EQ(say("ann"), "<15>\n");
  const int32_t ann = saved().found_pos;
  EXPECT_EQ(ann, line_start("callbkn.dat", "Q 2XY"));
  snprintf(r.given_name, sizeof r.given_name, "ANN");
  r.found_pos = ann + 1;
  resume(r, InitialPrompt);
  EXPECT_EQ(say("b"), kQ2xy + "<7>\n");

  r = DialogueRecord();
  snprintf(r.surname, sizeof r.surname, "SMITH");
  r.found_pos = -1;
  r.list_pos = INT32_MAX;
  resume(r, GivenNameMore);
  EXPECT_EQ(say(""), "ANN\nJOHN\n<13>\n");  // the given names from the first again
  r.list_pos = line_start("callbkn.dat", "QA3DEF") + 1;
  resume(r, SurnameMore);
  EXPECT_EQ(say(""), "<7>\n");  // the surname list has lost its place: it ends

  r = DialogueRecord();
  snprintf(r.state_key, sizeof r.state_key, "PAPITTSBURGH");
  r.list_pos = line_start("callbks.dat", "QA3DEF") + 1;
  resume(r, CityMore);
  EXPECT_EQ(say("a"), kPittsburghList + "<25>\n");
  snprintf(r.zip_code, sizeof r.zip_code, "15213");
  r.list_pos = line_start("callbkz.dat", "QA3DEF") + 1;
  resume(r, ZipMore);
  EXPECT_EQ(say(""), kPittsburghList + "<19>\n");
}

// What a surname search for HALVERNE prints: not found, and the surname list
// from the surname before its place, a page of two.
const char* const kHalverneNotFound = "<32>\nADAMS\nJONES\n<9>\n";

TEST_P(DialogueRun, ASurnameGoneSinceTheSurnameStepIsSearchedAgain) {
  // A callbook replaced after the surname step, without the saved surname:
  // every later name step answers as the surname search does, and the
  // dialogue goes on from the surname list.
  EXPECT_EQ(say("n"), "<7>\n");
  EXPECT_EQ(say("halverne"), kHalverneNotFound);
  EXPECT_EQ(saved().menu_state, SurnameMore);
  const int32_t fresh_list_pos = saved().list_pos;

  const int32_t smith = line_start("callbkn.dat", "Q 2XY");  // a line of another surname
  struct Case {
    const char* what;
    uint16_t state;
    const char* given_name;
    int32_t found_pos;
    int32_t list_pos;
    const char* line;
  };
  const Case cases[] = {
      {"given name, position of another surname", GivenNameMenu, "", smith, smith, "marta"},
      {"given name, position in a line", GivenNameMenu, "", smith + 1, smith + 1, "marta"},
      {"empty given name", GivenNameMenu, "", INT32_MIN + 1, -1, ""},
      {"given name in the list", GivenNameMore, "", smith, smith, "marta"},
      {"next page, position of another surname", GivenNameMore, "", -1, smith, ""},
      {"next page, position in a line", GivenNameMore, "", smith, smith + 1, "a"},
      {"initial, position of another surname", InitialPrompt, "MARTA", smith, smith, "b"},
      {"initial, position in a line", InitialPrompt, "MARTA", smith + 1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DialogueRecord r;
    snprintf(r.surname, sizeof r.surname, "HALVERNE");
    snprintf(r.given_name, sizeof r.given_name, "%s", c.given_name);
    r.found_pos = c.found_pos;
    r.list_pos = c.list_pos;
    resume(r, c.state);
    EXPECT_EQ(say(c.line), kHalverneNotFound);
    DialogueRecord after = saved();
    EXPECT_EQ(after.menu_state, SurnameMore);
    EXPECT_STREQ(after.surname, "");
    EXPECT_STREQ(after.given_name, "");
    EXPECT_STREQ(after.initial, "");
    EXPECT_EQ(after.list_pos, fresh_list_pos);
    EXPECT_EQ(say(""), "SMITH\n<7>\n");  // the surname list goes on
  }
}

TEST_P(DialogueRun, ACallbookRebuiltWithoutTheSurnameMidDialogue) {
  const bool old = GetParam();
  std::vector<std::string> layout = {"--layout", old ? "old" : "current"};
  build_callbook(std::string(kRecords) +
                     "Q7HAL,HALVERNE,,JAN,,90100,90200,40300,7 ASH LN,YORK,PA,17401,E,,\n",
                 kWhitePages, layout);
  EXPECT_EQ(say("n"), "<7>\n");
  EXPECT_EQ(say("halverne"), "<11>\n");
  build_callbook(kRecords, kWhitePages, layout);
  EXPECT_EQ(say("marta"), kHalverneNotFound);
  EXPECT_EQ(say(""), "SMITH\n<7>\n");
  EXPECT_EQ(say("smith"), "<11>\n");
}

INSTANTIATE_TEST_SUITE_P(Layouts, DialogueRun, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Old" : "Current"; });

}  // namespace
}  // namespace torvel
