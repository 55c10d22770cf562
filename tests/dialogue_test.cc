#include <gtest/gtest.h>

#include <string>

#include "dialogue/dispatcher.h"
#include "base/dialogue_record.h"
#include "base/text.h"
#include "tests/support/test_support.h"

namespace torvel::dialogue {
namespace {

constexpr int kPrompt[] = {3, 5, 7, 9, 11, 13, 15, 21, 23, 25, 17, 19};
constexpr int kHelp[] = {4, 6, 8, 10, 12, 12, 0, 22, 24, 26, 18, 20};

std::string msg(int n) { return "<" + std::to_string(n) + ">\n"; }

class DialogueTest : public testing::RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    copy_text(ctx.dialogue_path, dir.file("Q1ABC.7").c_str());
  }

  // Dispatches `line` in `state`; gives the status and leaves the output in `out`.
  int step(uint16_t state, const std::string& line) {
    dir.write("Q1ABC.7", "");  // an empty file: "not saved" stays visible
    DialogueRecord record;
    record.menu_state = state;
    copy_text(record.state_code, "PA");
    char buffer[82];
    copy_text(buffer, line.c_str());
    return status_of([&] { dispatch(record, buffer); });
  }

  // The saved menu state, or -1 when the run saved nothing.
  int saved_state() {
    std::string bytes = dir.read("Q1ABC.7");
    if (bytes.empty()) return -1;
    return decode_dialogue_record(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())
        .menu_state;
  }
};

// The transition table for one-character lines, column by column:
// "?", "A", "B", "C", "F", "M", "N", "S", "Z". An entry is "help", "rej",
// "end0", "end2", the number of the state entered, or "-" where the line is
// data for a lookup (covered by the whole-program dialogues).
const char* const kTable[12][9] = {
    {"help", "rej", "end2", "1", "end0", "end0", "2", "7", "10"},
    {"help", "rej", "end2", "rej", "0", "end0", "2", "7", "10"},
    {"help", "rej", "end2", "1", "0", "end0", "rej", "7", "10"},
    {"help", "-", "end2", "1", "2", "end0", "2", "7", "10"},
    {"help", "rej", "end2", "1", "2", "end0", "2", "7", "10"},
    {"help", "-", "end2", "1", "4", "end0", "2", "7", "10"},
    {"-", "-", "-", "-", "-", "-", "-", "-", "-"},
    {"help", "rej", "end2", "1", "0", "end0", "2", "rej", "10"},
    {"help", "rej", "end2", "1", "7", "end0", "2", "7", "10"},
    {"help", "-", "end2", "1", "8", "end0", "2", "7", "10"},
    {"help", "rej", "end2", "1", "0", "end0", "2", "7", "rej"},
    {"help", "-", "end2", "1", "10", "end0", "2", "7", "10"},
};

TEST_F(DialogueTest, TransitionTableForCommandLetters) {
  const std::string letters = "?ABCFMNSZ";
  for (uint16_t state = 0; state < 12; ++state) {
    for (size_t column = 0; column < letters.size(); ++column) {
      std::string entry = kTable[state][column];
      if (entry == "-") continue;
      for (char letter : column == 0 ? std::string("?Hh") : std::string(1, letters[column])) {
        std::string line(1, letter);
        SCOPED_TRACE("state " + std::to_string(state) + " line " + line);
        int status = step(state, line);
        if (entry == "end0" || entry == "end2") {
          EXPECT_EQ(status, entry == "end0" ? 0 : 2);
          EXPECT_EQ(take_output(), msg(16));
          EXPECT_EQ(saved_state(), -1);
          continue;
        }
        std::string banner = state == 0 ? "TORVEL.EXE Version 0.04\n" : "";
        int to = entry == "help" || entry == "rej" ? state : std::stoi(entry);
        std::string before = entry == "help" ? banner + msg(kHelp[state]) : entry == "rej" ? msg(28) : "";
        EXPECT_EQ(status, 1);
        EXPECT_EQ(take_output(), before + msg(kPrompt[to]));
        EXPECT_EQ(saved_state(), to);
      }
    }
  }
}

TEST_F(DialogueTest, WhichLinesAreCommands) {
  struct Case {
    uint16_t state;
    const char* line;
    const char* output;
    int saved;
  } cases[] = {
      {0, "name", "<7>\n", 2},            // the first character decides
      {0, "", "<28>\n<3>\n", 0},          // the empty line matches no letter
      {0, "x", "<28>\n<3>\n", 0},
      {1, "hel", "<6>\n<5>\n", 1},        // up to 3 characters: a command
      {1, "", "<28>\n<5>\n", 1},
      {1, "c", "<28>\n<5>\n", 1},
      {1, "fx", "<3>\n", 0},
      {2, "n", "<28>\n<7>\n", 2},
      {7, "p", "<28>\n<21>\n", 7},
      {7, "pennsylvania", "<23>\n", 8},   // a state code
      {7, "", "<23>\n", 8},
      {9, "fall", "<23>\n", 8},
      {11, "zip", "<17>\n", 10},
      {10, "1234", "<34>\n<17>\n", 10},
      {10, "123456", "<34>\n<17>\n", 10},
      {10, "-1234", "<34>\n<17>\n", 10},
      {10, "", "<34>\n<17>\n", 10},
      {10, "z", "<28>\n<17>\n", 10},
      {10, "hh", "<34>\n<17>\n", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + " \"" + c.line + "\"");
    EXPECT_EQ(step(c.state, c.line), 1);
    EXPECT_EQ(take_output(), c.output);
    EXPECT_EQ(saved_state(), c.saved);
  }
}

TEST_F(DialogueTest, StateCodeIsTheFirstTwoCharacters) {
  dir.write("Q1ABC.7", "");
  DialogueRecord record;
  record.menu_state = StateMenu;
  char line[] = "pennsylvania";
  EXPECT_EQ(status_of([&] { dispatch(record, line); }), 1);
  std::string bytes = dir.read("Q1ABC.7");
  DialogueRecord saved =
      decode_dialogue_record(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  EXPECT_STREQ(saved.state_code, "PE");
  EXPECT_EQ(saved.menu_state, CityMenu);
}

TEST_F(DialogueTest, DamagedMenuStateEndsSilently) {
  for (uint16_t state : {12, 65535}) {
    EXPECT_EQ(step(state, "h"), 2);
    EXPECT_EQ(take_output(), "");
    EXPECT_EQ(saved_state(), -1);
  }
}

TEST_F(DialogueTest, FailedSaveEndsWithoutPrompt) {
  copy_text(ctx.dialogue_path, dir.file("gone/Q1ABC.7").c_str());
  DialogueRecord record;
  char line[] = "c";
  EXPECT_EQ(status_of([&] { dispatch(record, line); }), 0);
  EXPECT_EQ(take_output(), dir.file("gone/Q1ABC.7") + " <29>\n<27>\n");
}

}  // namespace
}  // namespace torvel::dialogue
