// The menu rules as a user meets them: the built torvel run once per typed
// line on a test installation with the sample English catalogue, the user's
// dialogue file set to each menu first. What a run must print is stated
// through the catalogue reader, never as a copy of the wording.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/dialogue_record.h"
#include "tests/support/catalogue_text.h"
#include "tests/support/installation.h"
#include "tests/support/menus.h"

namespace torvel {
namespace {

using testing::kMenus;
using testing::kSearches;
using testing::Menu;
using testing::menu;

const char* const kRecords =
    "Q1ABC,SMITH,,JOHN,Q,85123,90045,96031,1 MAIN ST,YORK,PA,17401,E,,\n"
    "Q2XY,SMITH,,ANN,B,26001,26059,27060,2 OAK AVE,YORK,PA,17401,G,,\n"
    "Q3DEF,JONES,,MARY,,00060,95365,00001,3 ELM ST,ERIE,PA,16501,T,,\n";

std::string bytes_of(const DialogueRecord& record) {
  uint8_t bytes[kDialogueRecordSize];
  encode_dialogue_record(record, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

DialogueRecord in_state(DialogueRecord record, int state) {
  record.menu_state = static_cast<uint16_t>(state);
  return record;
}

// What a run must do: end the dialogue with `status`, or (status 1) print the
// messages `before`, maybe a lookup's lines, then the prompt of `enters`.
struct Outcome {
  int status;
  int enters = -1;
  std::vector<Message> before = {};
  bool banner = false;  // the banner line before the messages
  bool lookup = false;  // a lookup's own lines may follow `before`
};
Outcome ends(int status) { return {status}; }
Outcome another_rule() { return {-1}; }  // the case belongs to another rule
Outcome enters(int state, std::vector<Message> before = {}) {
  return {1, state, std::move(before)};
}
Outcome looks_up(int state, std::vector<Message> before) {
  Outcome o = enters(state, std::move(before));
  o.lookup = true;
  return o;
}

class DialogueRules : public testing::Installation {
 protected:
  void SetUp() override {
    Installation::SetUp();
    dir.write("msg/english.txt", read_source("sample/english.txt"));
    build_callbook(kRecords, "Q1ABC Sysop of the node\n");
    text_ = std::make_unique<testing::CatalogueText>(dir.file("msg/english.txt"),
                                                     dir.file("host/HOST.CFG"));
    // A record with every search field filled, as a user who has asked for a
    // surname, a state and a ZIP code leaves it.
    ASSERT_EQ(step("Q1ABC-7", "0").status, 1);
    ASSERT_EQ(type(in_state(saved(), MainMenu), "n").status, 1);
    ASSERT_EQ(type(saved(), "smith").status, 1);
    base_ = saved();
    ASSERT_EQ(base_.menu_state, GivenNameMenu);
    snprintf(base_.state_code, sizeof base_.state_code, "PA");
    snprintf(base_.state_key, sizeof base_.state_key, "PAYORK");
    snprintf(base_.zip_code, sizeof base_.zip_code, "17401");
  }

  static std::string read_source(const std::string& name) {
    std::ifstream in(std::string(TORVEL_SOURCE_DIR) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  DialogueRecord saved() {
    std::string bytes = dir.read("dlg/Q1ABC.7");
    return decode_dialogue_record(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }

  // The user, standing where `record` says, types `line`.
  testing::ProgramResult type(const DialogueRecord& record, const std::string& line) {
    dir.write("dlg/Q1ABC.7", bytes_of(record));
    std::vector<std::string> words;
    std::istringstream split(line);
    for (std::string w; split >> w;) words.push_back(w);
    testing::ProgramResult r = step("Q1ABC-7", "1", "0", words, {"TORVEL_CLOCK_YEAR=2026"});
    EXPECT_EQ(r.err, "");
    return r;
  }

  // Types `line` in `state` and checks the run against `want`. A command
  // changes nothing in the record but the menu; a lookup may change more.
  void expect(int state, const std::string& line, const Outcome& want) {
    SCOPED_TRACE(std::string(menu(state).name) + " menu, line \"" + line + "\"");
    const DialogueRecord from = in_state(base_, state);
    testing::ProgramResult r = type(from, line);
    ASSERT_EQ(r.status, want.status) << r.out;
    if (want.status != 1) {
      EXPECT_EQ(r.out, text_->message(Message::kFarewell));
      EXPECT_EQ(dir.read("dlg/Q1ABC.7"), bytes_of(from)) << "the record was saved";
      return;
    }
    std::string before = want.banner ? text_->banner() : "";
    for (Message m : want.before) before += text_->message(m);
    const std::string prompt = text_->message(menu(want.enters).prompt);
    if (want.lookup) {
      EXPECT_EQ(r.out.substr(0, before.size()), before) << r.out;
      ASSERT_GE(r.out.size(), before.size() + prompt.size()) << r.out;
      EXPECT_EQ(r.out.substr(r.out.size() - prompt.size()), prompt) << r.out;
      EXPECT_EQ(saved().menu_state, want.enters);
    } else {
      EXPECT_EQ(r.out, before + prompt);
      EXPECT_EQ(dir.read("dlg/Q1ABC.7"), bytes_of(in_state(from, want.enters)));
    }
  }

  std::unique_ptr<testing::CatalogueText> text_;
  DialogueRecord base_;
};

// The commands of every menu but the initial prompt, where any line is the
// initial. Each rule gives, for a menu and a letter typed in either case, what
// the user sees.
struct Rule {
  const char* what;
  const char* letters;
  Outcome (*outcome)(const Menu& m, char letter);
};
const Rule kRules[] = {
    {"B says goodbye: status 2", "B", [](const Menu&, char) { return ends(2); }},
    {"M quits: status 0", "M", [](const Menu&, char) { return ends(0); }},
    {"H and ? show the menu's help and keep the menu", "H?",
     [](const Menu& m, char) {
       Outcome o = enters(m.state, {m.help});
       o.banner = m.state == MainMenu;
       return o;
     }},
    {"F goes back to the menu above; in the main menu it quits", "F",
     [](const Menu& m, char) { return m.up < 0 ? ends(0) : enters(m.up); }},
    {"C, N, S and Z open their searches, but not from their own menu", "CNSZ",
     [](const Menu& m, char letter) {
       for (const testing::Search& s : kSearches) {
         if (s.letter != letter) continue;
         return s.state == m.state ? enters(m.state, {Message::kUnknownCommand}) : enters(s.state);
       }
       return another_rule();
     }},
    {"Other letters, digits and signs are unknown commands", "DEGIJKLOPQRTUVWXY1.*",
     [](const Menu& m, char) { return enters(m.state, {Message::kUnknownCommand}); }},
    {"A pages only a list", "A",
     [](const Menu& m, char) {
       return m.list_ends < 0 ? enters(m.state, {Message::kUnknownCommand}) : another_rule();
     }},
};

TEST_F(DialogueRules, CommandLettersInEveryMenu) {
  for (const Rule& rule : kRules) {
    SCOPED_TRACE(rule.what);
    for (const Menu& m : kMenus) {
      if (m.state == InitialPrompt) continue;
      for (const char* p = rule.letters; *p; ++p) {
        Outcome want = rule.outcome(m, *p);
        if (want.status < 0) continue;
        expect(m.state, std::string(1, *p), want);
        if (*p >= 'A' && *p <= 'Z') expect(m.state, std::string(1, *p + ('a' - 'A')), want);
      }
    }
  }
}

// In a list's menu, A and the empty line show the next page; a list that ends
// goes back to the menu it fell back from.
TEST_F(DialogueRules, AOrAnEmptyLinePagesAList) {
  for (const Menu& m : kMenus) {
    if (m.list_ends < 0) continue;
    for (const char* line : {"a", "A", ""}) expect(m.state, line, looks_up(m.list_ends, {}));
    testing::ProgramResult a = type(in_state(base_, m.state), "a");
    testing::ProgramResult empty = type(in_state(base_, m.state), "");
    EXPECT_EQ(empty.out, a.out) << m.name;
  }
}

// Every line in the initial prompt is the initial, the command letters too:
// the records are shown and the user is back at the surname.
TEST_F(DialogueRules, EveryLineIsTheInitial) {
  for (const char* line : {"h", "?", "b", "m", "f", "x", "", "quit"}) {
    SCOPED_TRACE(std::string("line \"") + line + "\"");
    testing::ProgramResult r = type(in_state(base_, InitialPrompt), line);
    ASSERT_EQ(r.status, 1) << r.out;
    const std::string prompt = text_->message(menu(SurnameMenu).prompt);
    ASSERT_GE(r.out.size(), prompt.size());
    EXPECT_EQ(r.out.substr(r.out.size() - prompt.size()), prompt);
    EXPECT_EQ(r.out.find(text_->message(Message::kFarewell)), std::string::npos);
    DialogueRecord after = saved();
    EXPECT_EQ(after.menu_state, SurnameMenu);
    EXPECT_STREQ(after.surname, "");
    EXPECT_STREQ(after.given_name, "");
    EXPECT_STREQ(after.initial, "");
  }
}

// How long a line may be and still be a command depends on the menu.
TEST_F(DialogueRules, WhichLinesAreCommands) {
  // Lines that act as the shorter line beside them.
  struct Same {
    int state;
    const char* line;
    const char* as;
  } same[] = {
      {MainMenu, "bye", "b"},   {MainMenu, "name", "n"},  // the first character decides
      {CallSignMenu, "hel", "h"}, {CallSignMenu, "fx", "f"},  // up to 3 characters
      {CityMore, "fall", "f"},  {CityMore, "all", "a"},   {ZipMore, "zip", "z"},
      {ZipMore, "again", "a"},  {SurnameMore, "", "a"},   {GivenNameMore, "", "a"},
  };
  for (const Same& s : same) {
    SCOPED_TRACE(std::string(menu(s.state).name) + ": \"" + s.line + "\" as \"" + s.as + "\"");
    testing::ProgramResult a = type(in_state(base_, s.state), s.line);
    std::string a_saved = dir.read("dlg/Q1ABC.7");
    testing::ProgramResult b = type(in_state(base_, s.state), s.as);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a_saved, dir.read("dlg/Q1ABC.7"));
  }

  // Lines that are no command: data for the menu's search, or refused.
  constexpr Message kCallNotFound = Message::kNotInCallbook;
  constexpr Message kSurnameNotFound = Message::kSurnameNotFound;
  constexpr Message kGivenNameNotFound = Message::kGivenNameNotFound;
  constexpr Message kNoZip = Message::kNoZipCode;
  constexpr Message kNoStations = Message::kNothingMatches;
  struct Case {
    int state;
    const char* line;
    Outcome outcome;
  } cases[] = {
      {MainMenu, "", enters(MainMenu, {Message::kUnknownCommand})},  // the empty line is no letter
      {CallSignMenu, "", enters(CallSignMenu, {Message::kUnknownCommand})},
      {CallSignMenu, "help", enters(CallSignMenu, {kCallNotFound})},  // 4 characters: a call
      {SurnameMenu, "hh", looks_up(SurnameMenu, {kSurnameNotFound})},
      {SurnameMenu, "", looks_up(SurnameMenu, {kSurnameNotFound})},
      {SurnameMore, "hh", looks_up(SurnameMenu, {kSurnameNotFound})},
      {SurnameMore, "smith", looks_up(GivenNameMenu, {})},
      {GivenNameMenu, "hh", looks_up(GivenNameMenu, {kGivenNameNotFound})},
      {GivenNameMore, "hh", looks_up(GivenNameMenu, {kGivenNameNotFound})},
      {GivenNameMenu, "ann", looks_up(InitialPrompt, {})},
      {StateMenu, "hh", looks_up(CityMenu, {})},
      {StateMenu, "", looks_up(CityMenu, {})},
      {CityMenu, "hh", looks_up(StateMenu, {kNoStations})},
      {ZipMenu, "12345", looks_up(ZipMenu, {kNoStations})},
      {ZipMenu, "00501", looks_up(ZipMenu, {kNoStations})},
      {ZipMenu, "abcde", looks_up(ZipMenu, {kNoStations})},  // reads as the number 0
      {ZipMenu, "1234", enters(ZipMenu, {kNoZip})},
      {ZipMenu, "123456", enters(ZipMenu, {kNoZip})},
      {ZipMenu, "-1234", enters(ZipMenu, {kNoZip})},
      {ZipMenu, "", enters(ZipMenu, {kNoZip})},
      {ZipMenu, "hh", enters(ZipMenu, {kNoZip})},
  };
  for (const Case& c : cases) expect(c.state, c.line, c.outcome);

  // What the data lines above left in the record.
  type(in_state(base_, StateMenu), "pennsylvania");
  EXPECT_STREQ(saved().state_code, "PE");
  type(in_state(base_, CityMenu), "new   castle");
  EXPECT_STREQ(saved().state_key, "PANEW CASTLE");  // the words joined by one blank
}

TEST_F(DialogueRules, DamagedMenuStateEndsSilently) {
  for (int state : {12, 65535}) {
    const DialogueRecord from = in_state(base_, state);
    testing::ProgramResult r = type(from, "h");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.read("dlg/Q1ABC.7"), bytes_of(from));
  }
}

// A save that fails (here: a file-size limit, as a full disk would) ends the
// run with the failure texts instead of a prompt, and leaves the old record.
TEST_F(DialogueRules, FailedSaveEndsWithoutPrompt) {
  const DialogueRecord from = in_state(base_, MainMenu);
  dir.write("dlg/Q1ABC.7", bytes_of(from));
  testing::ProgramResult r =
      testing::run_program({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$@\"",
                            program(), "Q1ABC-7", "1", "0", "0", "c"},
                           dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, text_->message(Message::kFailureEnd));
  EXPECT_EQ(dir.read("dlg/Q1ABC.7"), bytes_of(from));
}

}  // namespace
}  // namespace torvel
