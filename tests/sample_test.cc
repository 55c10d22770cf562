// The sample installation: its four message catalogues read through the
// program's catalogue reader, held against the air-time limits and against
// the commands the built torvel understands, and a dialogue run through
// torvel-host against what the build made of it.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/catalogue_text.h"
#include "tests/support/installation.h"
#include "tests/support/menus.h"

namespace torvel {
namespace {

using testing::CatalogueText;
using testing::kMenus;
using testing::Menu;
using testing::ProgramResult;
using testing::run_program;

const std::string kSource = std::string(TORVEL_SOURCE_DIR) + "/sample/";
const std::string kBin = std::string(TORVEL_BIN_DIR) + "/";
const std::string kSample = std::string(TORVEL_BIN_DIR) + "/../sample/";
const std::string kSampleHost = kSample + "host/HOST.CFG";

// Every message and every catalogue line, by number.
std::vector<Message> all_messages() {
  std::vector<Message> all;
  for (int n = static_cast<int>(Message::kGreeting); n <= static_cast<int>(Message::kPlaceLost);
       ++n) {
    all.push_back(static_cast<Message>(n));
  }
  return all;
}
std::vector<CatalogueLine> all_lines() {
  std::vector<CatalogueLine> all;
  for (int n = static_cast<int>(CatalogueLine::kJanuary);
       n <= static_cast<int>(CatalogueLine::kWhitePagesLabel); ++n) {
    all.push_back(static_cast<CatalogueLine>(n));
  }
  return all;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The letters a text names as commands: capitals standing as words of their
// own ("F back", "F/N").
std::set<char> command_letters(const std::string& text) {
  std::set<char> letters;
  auto word_char = [](char c) { return isalnum(static_cast<unsigned char>(c)) != 0; };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] < 'A' || text[i] > 'Z') continue;
    if (i > 0 && word_char(text[i - 1])) continue;
    if (i + 1 < text.size() && word_char(text[i + 1])) continue;
    letters.insert(text[i]);
  }
  return letters;
}

// The catalogue texts as the sample host shows them to the widest user: a
// call and a text as long as INF.SYS holds them.
class WidestUser {
 public:
  WidestUser() {
    dir_.write("users.txt", "WWWWWW 0 WWWWWWWWWWWW\n");
    ProgramResult r = run_program(
        {kBin + "torvel-mkusers", dir_.file("users.txt"), dir_.file("INF.SYS")});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  std::string user_file_dir() const { return dir_.path() + "/"; }

 private:
  testing::TempDir dir_;
};

// Each catalogue with its air-time limits: the characters of a prompt line and
// the lines of a help.
struct Limits {
  const char* file;
  size_t prompt_chars;
  size_t help_lines;
};
void PrintTo(const Limits& limits, std::ostream* os) { *os << limits.file; }

class SampleCatalogue : public ::testing::TestWithParam<Limits> {
 protected:
  std::string path() const { return kSample + "msg/" + GetParam().file; }
  WidestUser user_;
  CatalogueText text_{path(), kSampleHost, "0", user_.user_file_dir()};
};

TEST_P(SampleCatalogue, HoldsTheLinesAndMessagesInTheirPlaces) {
  // 7-bit text only, and every line, comments too, fits a terminal line.
  const std::string source = read_file(path());
  ASSERT_FALSE(source.empty());
  for (unsigned char c : source) EXPECT_TRUE(c == '\n' || (c >= 32 && c < 127)) << int{c};
  for (const std::string& line : lines_of(source)) EXPECT_LE(line.size(), 79u) << line;

  for (CatalogueLine n : all_lines()) {
    std::string line = text_.line(n);
    EXPECT_GT(line.size(), 1u) << "line " << int(n);  // more than the printer's blank
    EXPECT_EQ(line.find('$'), std::string::npos) << "line " << int(n);
  }
  for (Message n : all_messages()) {
    std::string message = text_.message(n);
    EXPECT_FALSE(message.empty()) << "message " << int(n);
    for (const std::string& line : lines_of(message)) {
      EXPECT_LE(line.size(), 79u) << "message " << int(n) << ": " << line;
    }
  }
}

TEST_P(SampleCatalogue, PromptsAndHelpsFitTheChannel) {
  const Limits& limits = GetParam();
  for (const Menu& m : kMenus) {
    SCOPED_TRACE(m.name);
    std::string prompt = text_.message(m.prompt);
    ASSERT_FALSE(prompt.empty());
    EXPECT_EQ(prompt.find('\n'), prompt.size() - 1) << "one line: " << prompt;
    EXPECT_LE(prompt.size() - 1, limits.prompt_chars) << prompt;
    if (m.help == Message::kNone) continue;
    EXPECT_LE(lines_of(text_.message(m.help)).size(), limits.help_lines) << text_.message(m.help);
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, SampleCatalogue,
                         ::testing::Values(Limits{"english.txt", 79, 8},
                                           Limits{"german.txt", 79, 8},
                                           Limits{"french.txt", 79, 8},
                                           Limits{"terse.txt", 40, 4}));

// A prompt offers only letters its menu understands; a help names every
// letter of the menus that show it, and no other. What a menu understands is
// found by typing every letter to the built torvel: the letters it does not
// answer with the unknown-command message.
class SampleCommandLetters : public testing::Installation {
 protected:
  std::map<int, std::set<char>> understood() {
    CatalogueText text(dir.file("msg/english.txt"), dir.file("host/HOST.CFG"));
    const std::string unknown = text.message(Message::kUnknownCommand);
    std::map<int, std::set<char>> letters;
    for (const Menu& m : kMenus) {
      if (m.state == InitialPrompt) continue;
      for (char c = 'A'; c <= 'Z'; ++c) {
        DialogueRecord record;
        record.menu_state = m.state;
        uint8_t bytes[kDialogueRecordSize];
        encode_dialogue_record(record, bytes);
        dir.write("dlg/Q1ABC.7", std::string(reinterpret_cast<char*>(bytes), sizeof bytes));
        ProgramResult r = step("Q1ABC-7", "1", "0", {std::string(1, c)});
        if (r.out.rfind(unknown, 0) != 0) letters[m.state].insert(c);
      }
    }
    return letters;
  }
};

TEST_F(SampleCommandLetters, PromptsAndHelpsNameTheCommandsTorvelUnderstands) {
  const std::map<int, std::set<char>> understood_by = understood();
  WidestUser user;
  for (const char* file : {"english.txt", "german.txt", "terse.txt", "french.txt"}) {
    SCOPED_TRACE(file);
    CatalogueText text(kSample + "msg/" + file, kSampleHost, "0", user.user_file_dir());
    std::map<Message, std::set<char>> of_help;
    for (const Menu& m : kMenus) {
      if (m.help == Message::kNone) continue;
      const std::set<char>& letters = understood_by.at(m.state);
      of_help[m.help].insert(letters.begin(), letters.end());
      std::string prompt = text.message(m.prompt);
      for (char letter : command_letters(prompt)) {
        EXPECT_EQ(letters.count(letter), 1u) << m.name << " prompt offers " << letter << ": "
                                             << prompt;
      }
    }
    for (const auto& [help, letters] : of_help) {
      EXPECT_EQ(command_letters(text.message(help)), letters) << text.message(help);
    }
  }
}

class SampleCatalogues : public ::testing::Test {
 protected:
  WidestUser user_;
  CatalogueText english_{kSample + "msg/english.txt", kSampleHost, "0", user_.user_file_dir()};
};

TEST_F(SampleCatalogues, GermanAndFrenchTranslateEveryMessage) {
  std::map<Message, std::string> english;
  for (Message n : all_messages()) english[n] = english_.message(n);
  for (const char* file : {"german.txt", "french.txt"}) {
    CatalogueText other(kSample + "msg/" + file, kSampleHost, "0", user_.user_file_dir());
    for (Message n : all_messages()) EXPECT_NE(other.message(n), english[n]) << file << " " << int(n);
  }
}

// The terse catalogue is for air time: none of its texts is longer than the
// English one it stands for.
TEST_F(SampleCatalogues, TerseNeverCostsMoreAirTime) {
  std::map<CatalogueLine, std::string> lines;
  std::map<Message, std::string> messages;
  for (CatalogueLine n : all_lines()) lines[n] = english_.line(n);
  for (Message n : all_messages()) messages[n] = english_.message(n);
  CatalogueText terse(kSample + "msg/terse.txt", kSampleHost, "0", user_.user_file_dir());
  for (CatalogueLine n : all_lines()) EXPECT_LE(terse.line(n).size(), lines[n].size()) << int(n);
  for (Message n : all_messages()) {
    EXPECT_LE(terse.message(n).size(), messages[n].size()) << terse.message(n);
  }
}

// A station of the sample callbook that the sample white pages list too, with
// a call sign long enough for the call-sign menu to look it up.
std::string station_with_white_pages() {
  std::set<std::string> stations;
  for (const std::string& line : lines_of(read_file(kSource + "stations.txt"))) {
    stations.insert(line.substr(0, line.find(',')));
  }
  for (const std::string& line : lines_of(read_file(kSource + "whitepages.txt"))) {
    std::string call = line.substr(0, line.find(' '));
    if (call.size() > 3 && stations.count(call)) return call;
  }
  return "";
}

TEST(SampleInstallation, DialogueInBothLayoutsAndEveryLanguage) {
  const std::string call = station_with_white_pages();
  ASSERT_FALSE(call.empty()) << "no station of the sample callbook has a white-pages entry";
  struct Case {
    std::string program;
    std::string user;
    std::string record;
    const char* catalogue;
  } cases[] = {
      {kBin + "torvel", "Q1ABC-7", "0", "english.txt"},
      {kSample + "old/bin/torvel", "Q2DEF-1", "1", "german.txt"},
      {kBin + "torvel", "Q4JKL-2", "3", "terse.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.catalogue);
    CatalogueText text(kSample + "msg/" + c.catalogue, kSampleHost, c.record);
    ProgramResult r = run_program({kBin + "torvel-host", "--program", c.program, "--call", c.user,
                                   "--record", c.record},
                                  "", {}, "c\n" + call + "\nb\n");
    // A dialogue ended by "b" is a normal end for the host; the farewell
    // below shows that no file failed to open on the way.
    EXPECT_EQ(r.status, 0) << r.out;
    const Message main_prompt = testing::menu(MainMenu).prompt;
    const Message call_prompt = testing::menu(CallSignMenu).prompt;
    std::string start = text.banner() + "\n" + text.message(Message::kGreeting) +
                        text.message(main_prompt) + text.message(call_prompt);
    EXPECT_EQ(r.out.substr(0, start.size()), start);
    std::string end = text.message(call_prompt) + text.message(Message::kFarewell);
    ASSERT_GE(r.out.size(), end.size());
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
    EXPECT_NE(r.out.find(text.line(CatalogueLine::kFirstDateLabel)), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(text.line(CatalogueLine::kWhitePagesLabel)), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
}  // namespace torvel
