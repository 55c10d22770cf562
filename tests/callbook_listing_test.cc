/*
 * Tests paged listings of callbook records by ZIP code and by state and city. Each test writes a
 * small book, asks for a first or next page, and compares the returned Page, the printed text and
 * the list_pos left in the DialogueRecord. That list_pos carries the listing from one call to the
 * next: the offset of the next line to list after kMore, 0 after a kLast. Other cases cover keys
 * with no match, saved positions that start no line, and an unreadable line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callbook/listing.h"
#include "present/display.h"
#include "tests/callbook_support.h"

namespace torvel::callbook {
namespace {

using testing::book_record;

class ListingTest : public testing::CallbookFixture {
 protected:
  // Must run before at() or listed(), which read the lines_ set here; at() also needs
  // book.old_layout to match the layout written.
  void use(Family family, std::vector<std::string> lines, int32_t block = 4096,
           bool old_layout = false) {
    lines_ = std::move(lines);
    book.old_layout = old_layout;
    testing::write_book(dir, family, lines_, block, old_layout);
  }

  // For i equal to the number of lines this is the end of the file.
  int32_t at(size_t i) const { return testing::line_start(lines_, i, book.old_layout); }

  std::string listed(size_t from, size_t to) {
    return printed_by(present::list_line, lines_, from, to);
  }

  // Only the last letter of the call sign varies with n, and it wraps after 26: n = 27 gives B
  // again. Lines of one ZIP can therefore repeat, which the listing by ZIP does not mind.
  static std::string zip_line(const std::string& zip, int n) {
    return book_record("Q 1A" + std::string(1, static_cast<char>('A' + n % 26)) + " ", "NAME", "",
                       "", "CITY", "PA", zip);
  }

  static DialogueRecord zip_record(const char* zip) {
    DialogueRecord r;
    snprintf(r.zip_code, sizeof r.zip_code, "%s", zip);
    // No line starts at -7, so a test can tell a list_pos that was left alone from one that was
    // set to 0 or to an offset.
    r.list_pos = -7;
    return r;
  }

  std::vector<std::string> lines_;
};

TEST_F(ListingTest, ZipPages) {
  list_limit = 4;  // three lines a page
  std::vector<std::string> lines = {testing::kFirstLine};
  for (int i = 0; i < 2; ++i) lines.push_back(zip_line("11111", i));  // 1, 2
  for (int i = 0; i < 3; ++i) lines.push_back(zip_line("22222", i));  // 3 to 5
  for (int i = 0; i < 5; ++i) lines.push_back(zip_line("33333", i));  // 6 to 10
  use(Family::kZip, lines);

  // Exactly one page: it returns 1, and the next page ends the listing.
  DialogueRecord r = zip_record("22222");
  EXPECT_EQ(Page::kMore, run([&] { return zip_first_page(book, r, list_limit); }));
  EXPECT_EQ(listed(3, 6), take_output());
  EXPECT_EQ(at(6), r.list_pos);
  EXPECT_EQ(Page::kLast, run([&] { return zip_next_page(book, r, list_limit); }));
  EXPECT_EQ("", take_output());
  EXPECT_EQ(0, r.list_pos);

  // Fewer than a page.
  r = zip_record("11111");
  EXPECT_EQ(Page::kLast, run([&] { return zip_first_page(book, r, list_limit); }));
  EXPECT_EQ(listed(1, 3), take_output());
  EXPECT_EQ(0, r.list_pos);

  // A page, then the rest up to the end of the file.
  r = zip_record("33333");
  EXPECT_EQ(Page::kMore, run([&] { return zip_first_page(book, r, list_limit); }));
  EXPECT_EQ(listed(6, 9), take_output());
  EXPECT_EQ(Page::kLast, run([&] { return zip_next_page(book, r, list_limit); }));
  EXPECT_EQ(listed(9, 11), take_output());
  EXPECT_EQ(0, r.list_pos);
}

TEST_F(ListingTest, ZipNotFound) {
  list_limit = 4;
  // The four-character ZIP 1234 sits between the others to show that a key of 12340 does not match
  // on its leading characters.
  use(Family::kZip, {testing::kFirstLine, zip_line("11111", 0), zip_line("1234", 1),
                     zip_line("33333", 2)});
  struct Case {
    const char* zip;
    const char* output;
  };
  // The keys fall between two lines, extend a shorter ZIP, and lie after every line. All three
  // leave list_pos untouched.
  for (const Case& c : {Case{"15000", "<35>\n"}, Case{"12340", "<35>\n"}, Case{"99999", "<35>\n"}}) {
    DialogueRecord r = zip_record(c.zip);
    EXPECT_EQ(Page::kNone, run([&] { return zip_first_page(book, r, list_limit); })) << c.zip;
    EXPECT_EQ(c.output, take_output()) << c.zip;
    EXPECT_EQ(-7, r.list_pos) << c.zip;
  }
}

TEST_F(ListingTest, ANextPageFromNoLineStartsTheListingAgain) {
  // list_pos comes from the dialogue file: outside the file or inside a line
  // it has lost the listing's place, and the next page is the first again.
  list_limit = 3;
  std::vector<std::string> lines = {testing::kFirstLine, zip_line("11111", 0)};
  for (int i = 0; i < 3; ++i) lines.push_back(zip_line("22222", i));  // 2 to 4
  use(Family::kZip, lines);
  testing::write_book(dir, Family::kState, lines_, 4096);  // every line in PA CITY
  for (int32_t pos : {INT32_MIN, -1, 0, at(2) + 1, at(5) + 1, INT32_MAX}) {
    SCOPED_TRACE(pos);
    DialogueRecord r = zip_record("22222");
    r.list_pos = pos;
    EXPECT_EQ(Page::kMore, run([&] { return zip_next_page(book, r, list_limit); }));
    EXPECT_EQ(listed(2, 4), take_output());
    EXPECT_EQ(at(4), r.list_pos);
    snprintf(r.state_key, sizeof r.state_key, "PACITY");
    // The ZIP page has just moved list_pos to at(4), a valid line start, so the bad position has
    // to be put back before the state listing is asked.
    r.list_pos = pos;
    EXPECT_EQ(Page::kMore, run([&] { return state_next_page(book, r, list_limit); }));
    EXPECT_EQ(listed(1, 3), take_output());
    EXPECT_EQ(at(3), r.list_pos);
  }
}

// A page holds one line fewer than the limit, here none. list_pos still moves to the first
// matching line, and further pages stay there with kMore.
TEST_F(ListingTest, APageLimitOfOneListsNothing) {
  list_limit = 1;
  use(Family::kZip, {testing::kFirstLine, zip_line("11111", 0), zip_line("22222", 1)});
  DialogueRecord r = zip_record("22222");
  EXPECT_EQ(Page::kMore, run([&] { return zip_first_page(book, r, list_limit); }));
  EXPECT_EQ("", take_output());
  EXPECT_EQ(at(2), r.list_pos);
  EXPECT_EQ(Page::kMore, run([&] { return zip_next_page(book, r, list_limit); }));
  EXPECT_EQ(at(2), r.list_pos);
}

TEST_F(ListingTest, AZipSpanningBlocksIsListedFromItsFirstLine) {
  // Equal index entries step left, so the search starts before the first of
  // 200 equal lines however many blocks they span.
  for (bool old_layout : {false, true}) {
    list_limit = 500;
    std::vector<std::string> lines = {testing::kFirstLine};
    for (int i = 0; i < 100; ++i) lines.push_back(zip_line("10000", i));
    for (int i = 0; i < 200; ++i) lines.push_back(zip_line("50000", i));
    for (int i = 0; i < 100; ++i) lines.push_back(zip_line("90000", i));
    use(Family::kZip, lines, 1024, old_layout);
    DialogueRecord r = zip_record("50000");
    EXPECT_EQ(Page::kLast, run([&] { return zip_first_page(book, r, list_limit); }));
    EXPECT_EQ(listed(101, 301), take_output()) << "old " << old_layout;
  }
}

TEST_F(ListingTest, ANulWhilePagingEndsTheRun) {
  list_limit = 4;
  use(Family::kZip, {testing::kFirstLine, zip_line("11111", 0), zip_line("11111", 1)});
  DialogueRecord r = zip_record("11111");
  r.list_pos = at(1);
  // The explicit length 2 keeps the NUL in the string, which would otherwise end at Q. lines_
  // still holds the two original records, and since the first is written back unchanged, at(1) and
  // listed(1, 2) remain right.
  dir.write("callbkz.dat", testing::kFirstLine + "\n" + lines_[1] + "\n" + std::string("Q\0", 2) + "\n");
  EXPECT_EQ(0, status_of([&] { zip_next_page(book, r, list_limit); }));
  EXPECT_EQ(listed(1, 2) + "<36>\n<27>\n", take_output());
  // The line before the bad one has been printed, but list_pos is not advanced when the run ends
  // this way.
  EXPECT_EQ(at(1), r.list_pos);
}

TEST_F(ListingTest, StateCityMatchesOnlyTheWholeCity) {
  list_limit = 3;
  auto line = [](const std::string& state, const std::string& city, int n) {
    return book_record("Q 1A" + std::string(1, static_cast<char>('A' + n)) + " ", "NAME", "", "",
                       city, state, "12345");
  };
  // A state key is the two-letter state followed directly by the city. The limit of 3 gives two
  // lines a page, so the three ANYTOWN lines need a second page.
  use(Family::kState, {
                          testing::kFirstLine,
                          line("NY", "ALBANY", 0),
                          line("PA", "ANYTOWN", 1),
                          line("PA", "ANYTOWN", 2),
                          line("PA", "ANYTOWN", 3),
                          line("PA", std::string(38, 'L') + "ONG", 4),
                          line("PA", "PITTSBURGH", 5),
                          line("PB", "ANYTOWN", 6),
                      });
  struct Case {
    std::string key;
    Page result;
    std::string output;
  };
  constexpr Page kMore = Page::kMore, kLast = Page::kLast, kNone = Page::kNone;
  const Case cases[] = {
      {"PAPITTSBURGH", kLast, listed(6, 7)},
      {"PAANYTOWN", kMore, listed(2, 4)},
      {"PAPITTS", kNone, "<35>\n"},               // the leading part of a city
      {"PA", kNone, "<35>\n"},                    // no city
      {"PAPITTSBURGHX", kNone, "<35>\n"},
      {"PA" + std::string(38, 'L'), kLast, listed(5, 6)},  // 38 characters decide
      {"PZANYTOWN", kNone, "<35>\n"},            // after every line
  };
  for (const Case& c : cases) {
    DialogueRecord r;
    snprintf(r.state_key, sizeof r.state_key, "%s", c.key.c_str());
    EXPECT_EQ(c.result, run([&] { return state_first_page(book, r, list_limit); })) << c.key;
    EXPECT_EQ(c.output, take_output()) << c.key;
  }
  DialogueRecord r;
  snprintf(r.state_key, sizeof r.state_key, "%s", "PAANYTOWN");
  r.list_pos = at(4);
  EXPECT_EQ(Page::kLast, run([&] { return state_next_page(book, r, list_limit); }));
  EXPECT_EQ(listed(4, 5), take_output());
  EXPECT_EQ(0, r.list_pos);
}

}  // namespace
}  // namespace torvel::callbook
