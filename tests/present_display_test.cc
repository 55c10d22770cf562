#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/bytes.h"
#include "platform/clock.h"
#include "present/dates.h"
#include "present/display.h"
#include "tests/callbook_support.h"
#include "whitepages/whitepages.h"

namespace torvel::present {
namespace {

constexpr const char* kExample =
    "Q 2XY ,SMITH,,JOHN,Q,85123,90045,96031,1 MAIN ST,ANYTOWN,PA,12345,E,AAA,BBB\n";

// A record shown in full is the display and the white-pages line that the
// lookup showing it asks for.
class DisplayTest : public testing::CallbookFixture {
 protected:
  void show_in_full(const char* line) { callbook::show_full_record(book, line); }

  // A white-pages directory that lists one call sign.
  void list_in_white_pages(const std::string& call, const std::string& text) {
    // Both strings start at their full fixed size, and each replace swaps equal lengths, so the
    // sizes hold as long as the call and the text fit. The number 0 in the entry leads to the one
    // record in the data file.
    std::string entry(whitepages::kEntrySize, '\0');
    entry.replace(0, call.size(), call);
    platform::PutFixed32(reinterpret_cast<uint8_t*>(entry.data()) + whitepages::kEntryRecordOffset, 0);
    std::string record(whitepages::kRecordSize, '\0');
    record.replace(0, call.size(), call);
    record.replace(whitepages::kRecordTextOffset, text.size(), text);
    dir.write("wp/MOLK_WP.NDX", entry);
    dir.write("wp/MOLK_WP.DAT", record);
  }
};

TEST_F(DisplayTest, FullDisplayOfTheExampleRecord) {
  // In 1994 the expiry year 96 lies ahead and becomes 1996. Day 123 of 1985 is May 3, as January
  // to April hold 120 days.
  platform::set_year_for_testing(1994);
  const std::string record_lines =
      "\n"
      "Q2XY     E\n"
      "JOHN Q SMITH \n"
      "1 MAIN ST\n"
      "ANYTOWN, PA 12345\n"
      "[13] [5] 3, 1985\n"
      "[14] [2] 14, 1990\n"
      "[15] [1] 31, 1996\n"
      "[16] AAA\n"
      "[17] BBB\n"
      "\n";
  full_display(kExample);
  EXPECT_EQ(take_output(), record_lines);
  show_in_full(kExample);
  EXPECT_EQ(take_output(), record_lines + "<37>\n");

  // The white-pages lookup gets the written call sign without its blanks.
  list_in_white_pages("Q2XY", "PO Box 7, Anytown");
  show_in_full(kExample);
  EXPECT_EQ(take_output(), record_lines + "[18] PO Box 7, Anytown\n");
}

// An empty date decodes to year 0, month 1, day 0. In 2026 the first two dates look back and give
// 2000, while the third looks ahead and gives 2100.
TEST_F(DisplayTest, FullDisplayOfAnEmptyRecordKeepsEveryItem) {
  platform::set_year_for_testing(2026);
  show_in_full("\n");
  EXPECT_EQ(take_output(),
            "\n   \n"
            "   \n"
            "\n"
            ",  \n"
            "[13] [1] 0, 2000\n"
            "[14] [1] 0, 2000\n"
            "[15] [1] 0, 2100\n"
            "[16] \n"
            "[17] \n"
            "<37>\n");
}

// Day 366 of 1995 is one past the year's end and shows as month 13, day 0. Day 60 of year 00 stays
// February 29 even when the window makes it 2100.
TEST_F(DisplayTest, DatesPastTheYearAndOnLeapDays) {
  platform::set_year_for_testing(2026);
  show_in_full("QA2BCD,DOE,,JANE,,95366,96060,00060,,,,,,,");
  EXPECT_EQ(take_output(),
            "\nQA2BCD   \n"
            "JANE  DOE \n"
            "\n"
            ",  \n"
            "[13] [13] 0, 1995\n"
            "[14] [2] 29, 1996\n"
            "[15] [2] 29, 2100\n"
            "[16] \n"
            "[17] \n"
            "<37>\n");
}

// Every field at its longest and past it: each is cut at 80 characters, and
// the display holds all of them in the order of the example.
TEST_F(DisplayTest, FullDisplayOfTheLongestFields) {
  platform::set_year_for_testing(2026);
  const std::string a(90, 'A'), b(90, 'B'), c(90, 'C'), d(90, 'D');
  const std::string cut_a(80, 'A'), cut_b(80, 'B'), cut_c(80, 'C'), cut_d(80, 'D');
  const std::string line = "Q 2XY ," + a + "," + b + "," + c + "," + d + ",85123,90045,96031," +
                           a + "," + b + "," + c + "," + d + ",EXTRA1X," + a + "," + b + "\n";
  full_display(line.c_str());
  EXPECT_EQ(take_output(), "\nQ2XY     EXTRA1\n" + cut_c + " " + cut_d + " " + cut_a + " " +
                               cut_b + "\n" + cut_a + "\n" + cut_b + ", " + cut_c + " " + cut_d +
                               "\n"
                               "[13] [5] 3, 1985\n"
                               "[14] [2] 14, 1990\n"
                               "[15] [1] 31, 2096\n"
                               "[16] " +
                               cut_a + "\n[17] " + cut_b + "\n");
}

// Two characters give the year and the next three the day; later ones are ignored. Day 0 stays in
// month 1, and a day beyond the year's end gives month 13, day 0.
TEST(OrdinalDateTest, DecodesYearMonthAndDay) {
  struct Case {
    const char* text;
    int year, month, day;
  } cases[] = {
      {"85123", 85, 5, 3},
      {"94001", 94, 1, 1},
      {"94000", 94, 1, 0},
      {"96060", 96, 2, 29},
      {"95060", 95, 3, 1},
      {"95365", 95, 12, 31},
      {"95366", 95, 13, 0},
      {"96366", 96, 12, 31},
      {"96367", 96, 13, 0},
      {"00060", 0, 2, 29},  // the leap rule sees the two digits only
      {"", 0, 1, 0},
      {"5", 5, 1, 0},
      {"9512", 95, 1, 12},
      {"85123999", 85, 5, 3},
      {" 5 45", 5, 2, 14},
      {"95-01", 95, 13, 0},  // a day of -1 counts as 65535
      {"XY999", 0, 13, 0},
  };
  for (const Case& c : cases) {
    OrdinalDate d = decode_ordinal_date(c.text);
    EXPECT_EQ(d.year, c.year) << '"' << c.text << '"';
    EXPECT_EQ(d.month, c.month) << '"' << c.text << '"';
    EXPECT_EQ(d.day, c.day) << '"' << c.text << '"';
  }
}

// The past window picks the latest matching year not after now. The future window picks the
// earliest one not more than ten years back, so in 1994 the digits 84 give 1984 but 83 give 2083.
TEST(OrdinalDateTest, YearWindows) {
  struct Case {
    int now, two_digits, past, future;
  } cases[] = {
      {1994, 94, 1994, 1994}, {1994, 95, 1895, 1995}, {1994, 0, 1900, 2000},
      {1994, 93, 1993, 1993}, {1994, 84, 1984, 1984}, {1994, 83, 1983, 2083},
      {2026, 26, 2026, 2026}, {2026, 27, 1927, 2027}, {2026, 0, 2000, 2100},
      {2026, 25, 2025, 2025},  // lapsed last year, not expiring next century
      {2026, 16, 2016, 2016}, {2026, 15, 2015, 2115}, {2000, 0, 2000, 2000},
      {2000, 99, 1999, 1999}, {2000, 89, 1989, 2089}, {2095, 5, 2005, 2105},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(past_window(c.two_digits, c.now), c.past) << c.two_digits << " in " << c.now;
    EXPECT_EQ(future_window(c.two_digits, c.now), c.future) << c.two_digits << " in " << c.now;
  }
}

// A short call sign is set right in six columns, and the field after it is cut to six characters.
// A line feed copied with the last field adds to the one printed, hence the blank line after JR.
TEST_F(DisplayTest, ListLines) {
  struct Case {
    const char* line;
    const char* printed;
  } cases[] = {
      {kExample, "Q2XY     E   JOHN Q SMITH \n"},
      {"\n", "               \n"},
      {"Q2XY", "  Q2XY         \n"},
      {"Q1ABC,SMITH,JR\n", " Q1ABC        SMITH JR\n\n"},
      {"QA2BCD,DOE,,JANE,,,,,,,,,ABCDEFGH,X", "QA2BCD   ABCDEF   JANE  DOE \n"},
  };
  for (const Case& c : cases) {
    list_line(c.line);
    EXPECT_EQ(take_output(), c.printed) << '"' << c.line << '"';
  }
}

}  // namespace
}  // namespace torvel::present
