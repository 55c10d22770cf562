// The sample installation: its three message catalogues, and a dialogue run
// through torvel-host against what the build made of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace torvel {
namespace {

using testing::ProgramResult;
using testing::run_program;

const std::string kSource = std::string(TORVEL_SOURCE_DIR) + "/sample/";
const std::string kBin = std::string(TORVEL_BIN_DIR) + "/";
const std::string kSample = std::string(TORVEL_BIN_DIR) + "/../sample/";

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

// Counted lines 4, 11 and 12 of the sample host configuration: the texts of
// $c, $V and $O.
struct HostTexts {
  std::string c, v, o;
};
HostTexts sample_host_texts() {
  HostTexts texts;
  int counted = 0;
  for (const std::string& line : lines_of(read_file(kSource + "HOST.CFG.in"))) {
    if (!line.empty() && line[0] == '#') continue;
    ++counted;
    if (counted == 4) texts.c = line;
    if (counted == 11) texts.v = line;
    if (counted == 12) texts.o = line;
  }
  return texts;
}

// A catalogue as blocks of lines, each line with its line feed.
class Catalogue {
 public:
  explicit Catalogue(const std::string& name) : text_(read_file(kSource + name)) {
    bool in_block = false;
    for (const std::string& line : lines_of(text_)) {
      if (!line.empty() && (line[0] == '#' || line[0] == ';')) {
        in_block = false;
        continue;
      }
      if (!in_block) blocks_.emplace_back();
      in_block = true;
      blocks_.back().push_back(line + "\n");
    }
  }

  const std::string& text() const { return text_; }
  size_t block_count() const { return blocks_.size(); }
  const std::vector<std::string>& block(size_t n) const { return blocks_.at(n - 1); }

  // Message n as a user sees it, the macros filled with the sample host's
  // texts and the user's call and text of the given lengths.
  std::string printed(size_t n, const std::string& user_call = std::string(6, 'W'),
                      const std::string& user_text = std::string(12, 'W')) const {
    static const HostTexts host = sample_host_texts();
    std::string raw;
    for (const std::string& line : block(n)) raw += line;
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '$') {
        out += raw[i];
        continue;
      }
      if (++i == raw.size()) break;
      switch (raw[i]) {
        case '$': out += '$'; break;
        case 'I': out += user_text; break;
        case 'O': out += host.o; break;
        case 'U': out += user_call; break;
        case 'V': out += host.v; break;
        case 'W': out += '\n'; break;
        case 'c': out += host.c; break;
        default: break;
      }
    }
    return out;
  }

  // Catalogue line n as the record display prints it: cut at ";" or "#", one blank.
  std::string label(size_t n) const {
    std::string line = block(1).at(n - 1);
    return line.substr(0, line.find_first_of(";#\n")) + " ";
  }

 private:
  std::string text_;
  std::vector<std::vector<std::string>> blocks_;
};

// The letters that name commands as words of their own ("F back", "F/N").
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

// Each menu's prompt and help with the letters the menu understands.
struct Menu {
  const char* name;
  size_t prompt;
  size_t help;  // 0: none
  std::string commands;
  // The letters of the prompt's own state, where its help serves another
  // state too (the given-name help also explains the list's A).
  std::string prompt_commands = "";
};
const Menu kMenus[] = {
    {"main", 3, 4, "BCFHMNSZ"},        {"call sign", 5, 6, "BFHMNSZ"},
    {"surname", 7, 8, "BCFHMSZ"},      {"more surnames", 9, 10, "ABCFHMNSZ"},
    {"given name", 11, 12, "ABCFHMNSZ", "BCFHMNSZ"}, {"more given names", 13, 12, "ABCFHMNSZ"},
    {"initial", 15, 0, ""},            {"state", 21, 22, "BCFHMNZ"},
    {"city", 23, 24, "BCFHMNSZ"},      {"more of a city", 25, 26, "ABCFHMNSZ"},
    {"ZIP code", 17, 18, "BCFHMNS"},   {"more of a ZIP code", 19, 20, "ABCFHMNSZ"},
};

// Each catalogue with its airtime limits: the characters of a prompt line and
// the lines of a help.
struct Limits {
  const char* file;
  size_t prompt_chars;
  size_t help_lines;
};
void PrintTo(const Limits& limits, std::ostream* os) { *os << limits.file; }

class SampleCatalogue : public ::testing::TestWithParam<Limits> {};

TEST_P(SampleCatalogue, HoldsTheLinesAndMessagesInTheirPlaces) {
  Catalogue catalogue(GetParam().file);
  // 7-bit text only, and every line, comments too, fits a terminal line.
  for (unsigned char c : catalogue.text()) {
    EXPECT_TRUE(c == '\n' || (c >= 32 && c < 127)) << static_cast<int>(c);
  }
  for (const std::string& line : lines_of(catalogue.text())) EXPECT_LE(line.size(), 79u) << line;

  ASSERT_GE(catalogue.block_count(), 37u);
  ASSERT_GE(catalogue.block(1).size(), 18u);
  for (size_t n = 1; n <= 18; ++n) {
    EXPECT_GT(catalogue.label(n).size(), 1u) << "line " << n;
    EXPECT_EQ(catalogue.label(n).find('$'), std::string::npos) << "line " << n;
  }
  for (size_t n = 2; n <= 37; ++n) {
    for (const std::string& line : lines_of(catalogue.printed(n))) {
      EXPECT_LE(line.size(), 79u) << "message " << n << ": " << line;
    }
  }
}

TEST_P(SampleCatalogue, PromptsAndHelpsFitTheChannelAndNameTheirCommands) {
  const Limits& limits = GetParam();
  Catalogue catalogue(limits.file);
  for (const Menu& menu : kMenus) {
    SCOPED_TRACE(menu.name);
    std::string prompt = catalogue.printed(menu.prompt);
    size_t feed = prompt.find('\n');
    EXPECT_TRUE(feed == std::string::npos || feed == prompt.size() - 1) << prompt;
    EXPECT_LE(prompt.substr(0, feed).size(), limits.prompt_chars) << prompt;
    const std::set<char> commands(menu.commands.begin(), menu.commands.end());
    const std::string& own = menu.prompt_commands.empty() ? menu.commands : menu.prompt_commands;
    for (char letter : command_letters(prompt)) {
      EXPECT_NE(own.find(letter), std::string::npos) << "prompt offers " << letter << ": " << prompt;
    }
    if (menu.help == 0) continue;
    std::string help = catalogue.printed(menu.help);
    EXPECT_LE(lines_of(help).size(), limits.help_lines) << help;
    EXPECT_EQ(command_letters(help), commands) << help;
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, SampleCatalogue,
                         ::testing::Values(Limits{"english.txt", 79, 8},
                                           Limits{"german.txt", 79, 8},
                                           Limits{"terse.txt", 40, 4}));

TEST(SampleCatalogues, GermanTranslatesEveryMessage) {
  Catalogue english("english.txt");
  Catalogue german("german.txt");
  ASSERT_EQ(german.block_count(), english.block_count());
  for (size_t n = 2; n <= 37; ++n) EXPECT_NE(german.printed(n), english.printed(n)) << n;
}

// The terse catalogue is for airtime: none of its texts is longer than the
// English one it stands for.
TEST(SampleCatalogues, TerseNeverCostsMoreAirTime) {
  Catalogue english("english.txt");
  Catalogue terse("terse.txt");
  ASSERT_EQ(terse.block_count(), english.block_count());
  for (size_t n = 1; n <= 18; ++n) EXPECT_LE(terse.label(n).size(), english.label(n).size()) << n;
  for (size_t n = 2; n <= 37; ++n) {
    EXPECT_LE(terse.printed(n).size(), english.printed(n).size()) << terse.printed(n);
  }
}

// A station of the built callbook that the white pages list too, written as
// a user types it.
std::string station_with_white_pages() {
  std::set<std::string> listed;
  std::string index = read_file(kSample + "host/wp/MOLK_WP.NDX");
  for (size_t at = 0; at + 11 <= index.size(); at += 11) listed.insert(index.substr(at, 7).c_str());
  std::vector<std::string> lines = lines_of(read_file(kSample + "callbook/callbkc.dat"));
  for (size_t i = 1; i < lines.size(); ++i) {  // the first line is no record
    const std::string& line = lines[i];
    if (std::count(line.begin(), line.end(), ',') == 1) continue;  // forwarding
    std::string call;
    for (char c : line.substr(0, line.find(','))) {
      if (c != ' ') call += c;
    }
    if (listed.count(call)) return call;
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
    std::string user_call;  // the record's call in INF.SYS
  } cases[] = {
      {kBin + "torvel", "Q1ABC-7", "0", "english.txt", "Q1ABC"},
      {kSample + "old/bin/torvel", "Q2DEF-1", "1", "german.txt", "Q2DEF"},
      {kBin + "torvel", "Q4JKL-2", "3", "terse.txt", "Q4JKL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.catalogue);
    Catalogue catalogue(c.catalogue);
    ProgramResult r = run_program({kBin + "torvel-host", "--program", c.program, "--call", c.user,
                                   "--record", c.record},
                                  "", {}, "c\n" + call + "\nb\n");
    // A dialogue ended by "b" is a normal end for the host; the farewell
    // below shows that no file failed to open on the way.
    EXPECT_EQ(r.status, 0) << r.out;
    std::string start = "TORVEL.EXE Version 0.04\n\n" + catalogue.printed(2, c.user_call) +
                        catalogue.printed(3) + catalogue.printed(5);
    EXPECT_EQ(r.out.substr(0, start.size()), start);
    std::string end = catalogue.printed(5) + catalogue.printed(16, c.user_call);
    ASSERT_GE(r.out.size(), end.size());
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
    EXPECT_NE(r.out.find(catalogue.label(13)), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(catalogue.label(18)), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
}  // namespace torvel
