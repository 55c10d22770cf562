#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "callbook/browse.h"
#include "callbook/name_lookup.h"
#include "present/display.h"
#include "tests/callbook_support.h"

namespace torvel::callbook {
namespace {

using testing::book_record;

class NameTest : public testing::CallbookFixture {
 protected:
  void SetUp() override {
    CallbookFixture::SetUp();
    list_limit = 10;
    use({
        testing::kFirstLine,
        book_record("Q 1AA ", "ADAMS", "ANN"),
        book_record("Q 1AB ", "SMITH", "ANN", "A"),
        book_record("Q 1AC ", "SMITH", "ANN", "B"),
        book_record("Q 1AD ", "SMITH", "ANN", "B"),
        book_record("Q 1AE ", "SMITH", "ANN", "D"),
        book_record("Q 1AF ", "SMITH", "JOHN"),
        book_record("Q 1AG ", "SMITH", "PAUL", "B"),
        book_record("Q 1AH ", "SMITHE", "ANN"),
        book_record("Q 1AI ", "TAYLOR", "ZOE", "Q"),
    });
  }

  void use(std::vector<std::string> lines) {
    lines_ = std::move(lines);
    testing::write_book(dir, Family::kName, lines_, 4096);
  }

  int32_t at(size_t i) const { return testing::line_start(lines_, i, book.old_layout); }

  DialogueRecord record_for(const char* surname, const char* given = "", const char* initial = "") {
    DialogueRecord r;
    snprintf(r.surname, sizeof r.surname, "%s", surname);
    snprintf(r.given_name, sizeof r.given_name, "%s", given);
    snprintf(r.initial, sizeof r.initial, "%s", initial);
    return r;
  }

  // What the displays print for lines [from, to).
  std::string shown(const std::function<void(const char*)>& display, size_t from, size_t to) {
    return printed_by(display, lines_, from, to);
  }

  std::vector<std::string> lines_;
};

TEST_F(NameTest, SurnameSearch) {
  struct Case {
    const char* surname;
    int32_t result;
    int32_t list_pos;  // -7: left as it was
    const char* output;
  };
  const Case cases[] = {
      {"SMITH", at(2), at(2), ""},
      {"TAYLOR", at(9), at(9), ""},
      {"SMIT", 0, at(1), "<32>\n"},     // the list starts at the last surname before
      {"SMITHA", 0, at(7), "<32>\n"},
      {"AARON", 0, at(1), "<32>\n"},    // before the first line scanned: the window start
      {"", 0, at(1), "<32>\n"},
      {"ZED", 0, at(9), "<32>\n"},     // after every surname: the list ends with the last
      {"SMITH JOHN", 0, at(7), "<32>\n"},
  };
  for (const Case& c : cases) {
    DialogueRecord r = record_for(c.surname);
    r.list_pos = -7;
    EXPECT_EQ(c.result, run([&] { return surname_search(book, r); })) << c.surname;
    EXPECT_EQ(c.list_pos, r.list_pos) << c.surname;
    EXPECT_EQ(c.output, take_output()) << c.surname;
  }
}

TEST_F(NameTest, SurnameWithoutGivenNamesAcrossBlocksIsFoundAtItsFirstLine) {
  // Sixty SMITH lines with no given name span several 1024-byte blocks, so
  // several index entries equal the key; the search must not start from a
  // later one of them.
  std::vector<std::string> lines = {testing::kFirstLine, book_record("Q 1AA ", "ADAMS", "ANN")};
  for (int i = 0; i < 60; ++i) lines.push_back(book_record("Q 1AB ", "SMITH"));
  lines.push_back(book_record("Q 1AC ", "TAYLOR", "ZOE"));
  lines_ = lines;
  testing::write_book(dir, Family::kName, lines_, 1024);
  DialogueRecord r = record_for("SMITH");
  EXPECT_EQ(at(2), run([&] { return surname_search(book, r); }));
  EXPECT_EQ(at(2), r.list_pos);
  EXPECT_EQ("", take_output());
}

TEST_F(NameTest, GivenNameSearchReadsOnFromTheSurname) {
  // The fixture's book, and one of two hundred SMITH lines over many blocks
  // and then a surname that begins with SMITH: the pair's place is found
  // however far into the surname it lies.
  const std::vector<std::string> short_book = lines_;
  std::vector<std::string> long_book = {testing::kFirstLine, book_record("Q 1AA ", "ADAMS", "ANN")};
  for (int i = 0; i < 200; ++i) {
    char given[8];
    snprintf(given, sizeof given, "G%03d", i);
    long_book.push_back(book_record("Q 1AB ", "SMITH", given));
  }
  long_book.push_back(book_record("Q 1AC ", "SMITHAM", "ABE"));
  long_book.push_back(book_record("Q 1AD ", "SMITHAM", "BOB"));
  long_book.push_back(book_record("Q 1AE ", "TAYLOR", "ZOE"));

  constexpr Lookup kFound = Lookup::kFound, kNotFound = Lookup::kNotFound;
  struct Case {
    const std::vector<std::string>* book;
    const char* surname;
    const char* given;
    size_t from;  // the surname's first line, where found_pos stands
    Lookup result;
    size_t found;  // the line found_pos is left at
    const char* output;
  };
  const Case cases[] = {
      {&short_book, "SMITH", "ANN", 2, kFound, 2, ""},  // on the first line of the surname
      {&short_book, "SMITH", "JOHN", 2, kFound, 6, ""},
      {&short_book, "SMITH", "JOE", 2, kNotFound, 2, "<33>\n"},  // stops at JOHN
      {&short_book, "SMITH", "ZED", 2, kNotFound, 2, "<33>\n"},  // stops at the next surname
      {&short_book, "SMITH", "", 2, kNotFound, 2, "<33>\n"},
      {&short_book, "TAYLOR", "ZZZ", 9, kNotFound, 9, "<33>\n"},  // the end of the file
      {&long_book, "SMITH", "G000", 2, kFound, 2, ""},
      {&long_book, "SMITH", "G123", 2, kFound, 125, ""},
      {&long_book, "SMITH", "G199", 2, kFound, 201, ""},
      {&long_book, "SMITH", "G1235", 2, kNotFound, 2, "<33>\n"},
      {&long_book, "SMITH", "ZED", 2, kNotFound, 2, "<33>\n"},
      {&long_book, "SMITHAM", "BOB", 202, kFound, 203, ""},
      {&long_book, "TAYLOR", "ZZZ", 204, kNotFound, 204, "<33>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.surname) + " " + c.given);
    lines_ = *c.book;
    testing::write_book(dir, Family::kName, lines_, c.book == &short_book ? 4096 : 1024);
    DialogueRecord r = record_for(c.surname, c.given);
    r.found_pos = at(c.from);
    EXPECT_EQ(c.result, run([&] { return given_name_search(book, r); }));
    EXPECT_EQ(at(c.found), r.found_pos);
    EXPECT_EQ(c.output, take_output());
  }
}

TEST_F(NameTest, GivenNameStepOverADamagedLineAnswersAsTheForwardScan) {
  // Lines of 100 bytes: SMITH G00 to G19 in lines 1 to 20, TAYLOR in 21. The
  // bisection from SMITH's first line probes the midpoint 1150 (line 11),
  // compares line 12, and for a pair before it seeks the midpoint 650 (line
  // 6). A NUL just before a line's LF makes that line unreadable.
  auto line100 = [](const std::string& surname, const std::string& given) {
    std::string line = book_record("Q 1AA ", surname, given);
    line.resize(99, 'x');
    return line;
  };
  struct Case {
    size_t nul_line;
    const char* given;
    Lookup result;
    size_t found;
  };
  const Case cases[] = {
      {6, "G03", Lookup::kFound, 4},   // the second midpoint falls in the damaged line
      {11, "G03", Lookup::kFound, 4},  // the first midpoint does
      {12, "G03", Lookup::kFound, 4},  // the line compared is the damaged one
      {6, "G07", Lookup::kNotFound, 1},  // the scan itself meets the damaged line: quiet
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = {std::string(99, ',')};
    for (int i = 0; i < 20; ++i) {
      char given[8];
      snprintf(given, sizeof given, "G%02d", i);
      lines.push_back(line100("SMITH", given));
    }
    lines.push_back(line100("TAYLOR", "ZOE"));
    lines[c.nul_line][98] = '\0';
    use(lines);
    DialogueRecord r = record_for("SMITH", c.given);
    r.found_pos = at(1);
    EXPECT_EQ(c.result, run([&] { return given_name_search(book, r); })) << c.nul_line << c.given;
    EXPECT_EQ(at(c.found), r.found_pos) << c.nul_line << c.given;
    EXPECT_EQ("", take_output()) << c.nul_line << c.given;
  }
}

// Lines of about 100 bytes, each surname's first line ending in one CR more
// than the layout has, or followed by an empty line. Read by the position
// rule, the line after a stray CR would seem to begin at the LF, and an empty
// line read there sorts before every name and ends every list; a bisection
// that took an empty line for a line before the name would move past it.
class DamagedEndsTest : public NameTest {
 protected:
  void write(bool old_layout, bool empty_line) {
    book.old_layout = old_layout;
    const std::string end = old_layout ? "\r\n" : "\n";
    const std::pair<const char*, std::vector<const char*>> names[] = {
        {"ADAMS", {"ANN", "BOB", "CARL"}},
        {"ALLEN", {"ANN", "BOB", "ROBERT", "ROBERTA", "WES"}},
        {"LEWIS", {"ANN", "CHRISTOPH", "CHRISTOPHER", "DAN", "EVE"}},
        {"MILLER", {"ANN", "ANN", "BOB", "JOHN", "PAUL", "SUSAN", "TOM"}},
        {"PARKER", {"AL", "BEA", "CY", "DOT"}},
        {"ROBERTS", {"AL", "BEA", "CY", "DOT"}},
        {"TAYLOR", {"AL", "BEA", "CY", "DOT"}},
        {"WALKER", {"AL", "BEA", "CY", "DOT"}},
    };
    lines_ = {testing::kFirstLine};
    std::vector<std::string> ends = {end};
    for (const auto& [surname, givens] : names) {
      first_[surname] = lines_.size();
      for (size_t i = 0; i < givens.size(); ++i) {
        first_.emplace(std::string(surname) + " " + givens[i], lines_.size());
        std::string line = book_record("Q 1AA ", surname, givens[i]);
        line.resize(97, 'x');
        lines_.push_back(line);
        ends.push_back(i > 0 ? end : empty_line ? end + end : "\r" + end);
      }
    }
    starts_ = testing::write_book_with_ends(dir, Family::kName, lines_, ends, 4096, old_layout);
  }

  // Where the first line of a surname, or of "SURNAME GIVEN", begins.
  int32_t first(const std::string& name) { return starts_[first_.at(name)]; }

  std::map<std::string, size_t> first_;
  std::vector<int32_t> starts_;
};

TEST_F(DamagedEndsTest, TheNameStepsFindEveryName) {
  struct Case {
    const char* surname;
    const char* given;
    bool found;
  };
  const Case cases[] = {
      {"MILLER", "ANN", true},  // the surname's first line, the one with the CR
      {"MILLER", "SUSAN", true},  {"MILLER", "TOM", true},       {"ALLEN", "ROBERT", true},
      {"ALLEN", "ANN", true},     {"LEWIS", "CHRISTOPH", true},  {"LEWIS", "EVE", true},
      {"WALKER", "DOT", true},    {"MILLER", "SUE", false},      {"LEWIS", "CHRIS", false},
      {"ALLEN", "ZED", false},
  };
  for (bool old_layout : {false, true}) {
    for (bool empty_line : {false, true}) {
      write(old_layout, empty_line);
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(old_layout ? "OLD, " : "current, ") +
                     (empty_line ? "empty line: " : "stray CR: ") + c.surname + " " + c.given);
        DialogueRecord r = record_for(c.surname, c.given);
        r.found_pos = run([&] { return surname_search(book, r); });
        EXPECT_EQ(first(c.surname), r.found_pos);
        EXPECT_EQ(c.found ? Lookup::kFound : Lookup::kNotFound,
                  run([&] { return given_name_search(book, r); }));
        const std::string pair = std::string(c.surname) + " " + c.given;
        EXPECT_EQ(first(c.found ? pair : c.surname), r.found_pos);
        EXPECT_EQ(c.found ? "" : "<33>\n", take_output());
      }
    }
  }
}

TEST_F(DamagedEndsTest, AStrayCrEndsNoListAndShowsNoEmptyName) {
  list_limit = 20;
  for (bool old_layout : {false, true}) {
    SCOPED_TRACE(old_layout ? "OLD" : "current");
    write(old_layout, false);
    DialogueRecord r = record_for("");
    r.list_pos = starts_[1];
    EXPECT_EQ(Page::kLast, run([&] { return surname_list_page(book, r, list_limit); }));
    EXPECT_EQ("ADAMS\nALLEN\nLEWIS\nMILLER\nPARKER\nROBERTS\nTAYLOR\nWALKER\n", take_output());
    r = record_for("MILLER");
    r.list_pos = first("MILLER");
    EXPECT_EQ(Page::kLast, run([&] { return given_name_list_page(book, r, list_limit); }));
    EXPECT_EQ("ANN\nBOB\nJOHN\nPAUL\nSUSAN\nTOM\n", take_output());
    // MILLER's two ANN lines, the first with the stray CR.
    const size_t ann = first_.at("MILLER ANN");
    r = record_for("MILLER", "ANN", "");
    r.found_pos = starts_[ann];
    EXPECT_EQ(Lookup::kFound, run([&] { return initial_search(book, r); }));
    EXPECT_EQ(shown(in_full(), ann, ann + 2), take_output());
    r = record_for("MILLER", "ANN", "Z");
    r.found_pos = starts_[ann];
    EXPECT_EQ(Lookup::kNotFound, run([&] { return initial_search(book, r); }));
    EXPECT_EQ("<35>\n" + shown(present::list_line, ann, ann + 2), take_output());
  }
}

TEST_F(NameTest, InitialSearchShowsTheMatchesOrTheFallbackList) {
  const std::string ann_list = shown(present::list_line, 2, 6);
  struct Case {
    const char* surname;
    const char* given;
    const char* initial;
    size_t from;
    Lookup result;
    std::string output;
  };
  constexpr Lookup kFound = Lookup::kFound, kNotFound = Lookup::kNotFound;
  const Case cases[] = {
      {"SMITH", "ANN", "B", 2, kFound, shown(in_full(), 3, 5)},
      {"SMITH", "ANN", "A", 2, kFound, shown(in_full(), 2, 3)},
      {"SMITH", "ANN", "C", 2, kNotFound, "<35>\n" + ann_list},
      {"SMITH", "ANN", "E", 2, kNotFound, "<35>\n" + ann_list},  // the pair's lines end first
      {"SMITH", "JOHN", "", 6, kFound, shown(in_full(), 6, 7)},
      {"TAYLOR", "ZOE", "Q", 9, kNotFound, shown(in_full(), 9, 10) + "<35>\n"},
  };
  for (const Case& c : cases) {
    DialogueRecord r = record_for(c.surname, c.given, c.initial);
    r.found_pos = at(c.from);
    EXPECT_EQ(c.result, run([&] { return initial_search(book, r); })) << c.given << c.initial;
    EXPECT_EQ(c.output, take_output()) << c.given << c.initial;
  }
}

TEST_F(NameTest, FallbackListStopsAfterFifteenLines) {
  std::vector<std::string> lines = {testing::kFirstLine};
  for (char i = 'A'; i < 'A' + 20; ++i) lines.push_back(book_record("Q 1AA ", "SMITH", "ANN", {i}));
  lines.push_back(book_record("Q 1AA ", "TAYLOR", "ANN"));
  use(lines);
  DialogueRecord r = record_for("SMITH", "ANN", "0");
  r.found_pos = at(1);
  EXPECT_EQ(Lookup::kNotFound, run([&] { return initial_search(book, r); }));
  EXPECT_EQ("<35>\n" + shown(present::list_line, 1, 16), take_output());
}

TEST_F(NameTest, SurnameListPages) {
  list_limit = 3;
  DialogueRecord r;
  r.list_pos = at(1);
  EXPECT_EQ(Page::kMore, run([&] { return surname_list_page(book, r, list_limit); }));
  EXPECT_EQ("ADAMS\nSMITH\n", take_output());
  EXPECT_EQ(at(8), r.list_pos);
  EXPECT_EQ(Page::kLast, run([&] { return surname_list_page(book, r, list_limit); }));  // the last surname ends the list
  EXPECT_EQ("SMITHE\nTAYLOR\n", take_output());
  EXPECT_EQ(0, r.list_pos);

  list_limit = 1;
  r.list_pos = at(2);
  EXPECT_EQ(Page::kMore, run([&] { return surname_list_page(book, r, list_limit); }));
  EXPECT_EQ("", take_output());
  EXPECT_EQ(at(2), r.list_pos);
}

TEST_F(NameTest, GivenNameListPages) {
  use({
      testing::kFirstLine,
      book_record("Q 1AA ", "ADAMS", "ANN"),
      book_record("Q 1AB ", "SMITH", "ANN"),
      book_record("Q 1AC ", "SMITH", "ANN"),
      book_record("Q 1AD ", "SMITH", "JOHN"),
      book_record("Q 1AE ", "SMITH", "PAUL"),
      book_record("Q 1AF ", "SMITH", "PAUL"),
      book_record("Q 1AG ", "TAYLOR", "ZOE"),
  });
  list_limit = 3;
  DialogueRecord r = record_for("SMITH");
  r.list_pos = at(2);
  EXPECT_EQ(Page::kMore, run([&] { return given_name_list_page(book, r, list_limit); }));
  EXPECT_EQ("ANN\nJOHN\n", take_output());
  EXPECT_EQ(at(5), r.list_pos);
  // PAUL's repeat and then another surname: no empty page is offered.
  EXPECT_EQ(Page::kLast, run([&] { return given_name_list_page(book, r, list_limit); }));
  EXPECT_EQ("PAUL\n", take_output());
  EXPECT_EQ(at(5), r.list_pos);
  // A page that ends at the end of the file.
  r = record_for("TAYLOR");
  r.list_pos = at(7);
  EXPECT_EQ(Page::kLast, run([&] { return given_name_list_page(book, r, list_limit); }));
  EXPECT_EQ("ZOE\n", take_output());
}

TEST_F(NameTest, AListReadFailureEndsTheRun) {
  use({testing::kFirstLine, book_record("Q 1AA ", "ADAMS"), std::string("Q 1AB ,SM\0TH", 12)});
  DialogueRecord r = record_for("ADAMS");
  r.list_pos = at(1);
  EXPECT_EQ(0, status_of([&] { surname_list_page(book, r, list_limit); }));
  EXPECT_EQ("ADAMS\n<36>\n<27>\n", take_output());
  r.list_pos = at(1);
  EXPECT_EQ(0, status_of([&] { given_name_list_page(book, r, list_limit); }));
  EXPECT_EQ("<36>\n<27>\n", take_output());
}

TEST_F(NameTest, SavedPositionsThatStartNoLineOfTheNameAreFoundAgain) {
  // found_pos and list_pos come from the dialogue file: outside the file, in
  // a line, or (for the name steps) at a line of another surname they are no
  // position, and the steps go on from the saved keys.
  const int32_t no_line[] = {INT32_MIN, INT32_MIN + 1, -1, 0, at(2) + 3, at(10) + 100};
  const std::string ann_list = shown(present::list_line, 2, 6);
  std::vector<int32_t> not_the_surname(std::begin(no_line), std::end(no_line));
  not_the_surname.push_back(at(8));  // SMITHE's line
  for (int32_t pos : not_the_surname) {
    SCOPED_TRACE(pos);
    DialogueRecord r = record_for("SMITH", "JOHN");
    r.found_pos = pos;
    EXPECT_EQ(Lookup::kFound, run([&] { return given_name_search(book, r); }));
    EXPECT_EQ(at(6), r.found_pos);
    r = record_for("SMITH", "JOE");
    r.found_pos = pos;
    EXPECT_EQ(Lookup::kNotFound, run([&] { return given_name_search(book, r); }));
    EXPECT_EQ("<33>\n", take_output());
    r = record_for("SMITH", "ANN", "B");
    r.found_pos = pos;
    EXPECT_EQ(Lookup::kFound, run([&] { return initial_search(book, r); }));
    EXPECT_EQ(shown(in_full(), 3, 5), take_output());
    r = record_for("SMITH", "ANN", "C");
    r.found_pos = pos;
    EXPECT_EQ(Lookup::kNotFound, run([&] { return initial_search(book, r); }));
    EXPECT_EQ("<35>\n" + ann_list, take_output());
    // The surname is gone from the callbook: the steps say so and print
    // nothing, for the dialogue to answer as a surname search.
    r = record_for("SMYTH", "JOHN", "B");
    r.found_pos = pos;
    EXPECT_EQ(Lookup::kSurnameGone, run([&] { return given_name_search(book, r); }));
    EXPECT_EQ("", take_output());
    EXPECT_EQ(Lookup::kSurnameGone, run([&] { return initial_search(book, r); }));
    EXPECT_EQ("", take_output());
  }
  for (int32_t pos : no_line) {
    SCOPED_TRACE(pos);
    // The given-name list starts again at the surname's first line.
    DialogueRecord r = record_for("SMITH");
    r.found_pos = pos;
    r.list_pos = pos;
    EXPECT_EQ(Page::kLast, run([&] { return given_name_list_page(book, r, list_limit); }));
    EXPECT_EQ("ANN\nJOHN\nPAUL\n", take_output());
    r = record_for("SMYTH");
    r.list_pos = pos;
    EXPECT_EQ(Page::kSurnameGone, run([&] { return given_name_list_page(book, r, list_limit); }));
    EXPECT_EQ("", take_output());
    // The surname list has lost its place and its key: it has ended.
    r = record_for("");
    r.list_pos = pos;
    EXPECT_EQ(Page::kLast, run([&] { return surname_list_page(book, r, list_limit); }));
    EXPECT_EQ("", take_output());
    EXPECT_EQ(0, r.list_pos);
  }
}

TEST_F(NameTest, GivenNameListFromALineOfAnotherSurname) {
  // A list_pos that starts a line, but not one of the saved surname: the list
  // ends while the callbook holds the surname, and says the surname is gone
  // when it does not. The end of the file counts as such a line.
  const int32_t file_end = at(10);
  const int32_t other_lines[] = {at(1), at(8), at(9), file_end};
  struct Case {
    const char* surname;
    Page result;
  };
  const Case cases[] = {
      {"SMITH", Page::kLast},
      {"SMYTH", Page::kSurnameGone},
      {"AAA", Page::kSurnameGone},  // before every surname
  };
  for (int32_t pos : other_lines) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(pos) + " " + c.surname);
      DialogueRecord r = record_for(c.surname);
      r.found_pos = pos;
      r.list_pos = pos;
      EXPECT_EQ(c.result, run([&] { return given_name_list_page(book, r, list_limit); }));
      EXPECT_EQ("", take_output());
      EXPECT_EQ(pos, r.list_pos);
    }
  }
}

class SurnameSkipTest : public NameTest {
 protected:
  // A line of exactly 100 bytes with its LF.
  static std::string line100(const std::string& surname) {
    std::string line = book_record("Q 1AA ", surname, "ANN");
    line.resize(99, 'x');
    return line;
  }
};

TEST_F(SurnameSkipTest, CrossesALongSurname) {
  for (bool at_end : {false, true}) {
    std::vector<std::string> lines = {testing::kFirstLine, line100("ADAMS")};
    for (int i = 0; i < 2500; ++i) lines.push_back(line100("SMITH"));  // 250000 bytes
    if (!at_end) lines.push_back(line100("TAYLOR"));
    use(lines);
    DialogueRecord r;
    r.list_pos = at(1);
    EXPECT_EQ(Page::kLast, run([&] { return surname_list_page(book, r, list_limit); }));
    EXPECT_EQ(at_end ? "ADAMS\nSMITH\n" : "ADAMS\nSMITH\nTAYLOR\n", take_output());
    EXPECT_EQ(0, r.list_pos);
  }
}

TEST_F(SurnameSkipTest, AProbeThatLandsOnTheNextSurnameSkipsNoSurname) {
  // From the first X line a 1000-byte probe ends just after X's last line,
  // at Y's first; Y's lines span one probe exactly. Every surname is listed.
  std::vector<std::string> lines = {testing::kFirstLine};
  for (int i = 0; i < 12; ++i) lines.push_back(line100("X"));
  for (int i = 0; i < 12; ++i) lines.push_back(line100("Y"));
  for (int i = 0; i < 2; ++i) lines.push_back(line100("Z"));
  use(lines);
  DialogueRecord r;
  r.list_pos = at(1);
  EXPECT_EQ(Page::kLast, run([&] { return surname_list_page(book, r, list_limit); }));
  EXPECT_EQ("X\nY\nZ\n", take_output());
}

TEST_F(SurnameSkipTest, AnUnreadableLineUnderAProbeLeavesTheStepWhereItWas) {
  // The 1000-byte probe from SMITH's first line lands in a line that holds a
  // NUL, behind TAYLOR: the probe fails and the step reads on from SMITH.
  std::vector<std::string> lines = {testing::kFirstLine};
  for (int i = 0; i < 5; ++i) lines.push_back(line100("SMITH"));
  lines.push_back(line100("TAYLOR"));
  lines.push_back(line100("TAYLOR") + std::string(500, 'y') + std::string(1, '\0'));
  for (int i = 0; i < 5; ++i) lines.push_back(line100("ZED"));
  use(lines);
  list_limit = 2;
  DialogueRecord r;
  r.list_pos = at(1);
  EXPECT_EQ(Page::kMore, run([&] { return surname_list_page(book, r, list_limit); }));
  EXPECT_EQ("SMITH\n", take_output());
  EXPECT_EQ(at(6), r.list_pos);
}

}  // namespace
}  // namespace torvel::callbook
