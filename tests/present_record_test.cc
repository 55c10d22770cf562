/*
 * Checks how one numbered field is copied out of a comma-separated line and how a call sign is
 * compacted in place. Each table row states the exact resulting string, including its blanks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "present/record.h"

namespace torvel::present {
namespace {

// Fields count from 0. A negative number, or one past the last field, gives an empty string, and
// so does a field behind a comma that follows the line feed.
TEST(ReadFieldTest, FieldsByNumberAndMaximum) {
  struct Case {
    const char* line;
    int n;
    size_t max;
    const char* field;
  } cases[] = {
      {"Q1ABC,SMITH,,JOHN,Q", 0, 6, "Q1ABC"},
      {"Q1ABC,SMITH,,JOHN,Q", 1, 40, "SMITH"},
      {"Q1ABC,SMITH,,JOHN,Q", 2, 80, ""},
      {"Q1ABC,SMITH,,JOHN,Q", 3, 40, "JOHN"},
      {"Q1ABC,SMITH,,JOHN,Q", 4, 1, "Q"},
      {"Q1ABC,SMITH,,JOHN,Q", 5, 80, ""},
      {"X,,Z", 1, 80, ""},
      {"X,,Z", 2, 80, "Z"},
      // The line feed ends the search for a field, not the copying of one.
      {"A,B\n", 1, 80, "B\n"},
      {"A,B\n", 1, 1, "B"},
      {"A,B\n", 2, 80, ""},
      {"A,B,\n", 2, 80, ""},
      {"A,B\n,C", 2, 80, ""},
      {"ABCDEFGH", 0, 6, "ABCDEF"},
      {" Q 2XY ,X", 0, 80, " Q 2XY "},
      {"ABC,DEF", 0, 0, ""},
      {"ABC,DEF", 1, 0, ""},
      {"", 0, 80, ""},
      {"\n", 0, 80, ""},
      {"\n", 3, 80, ""},
      {"A,B", -1, 80, ""},
  };
  for (const Case& c : cases) {
    char dst[81];
    // The filler makes a missing terminator show, even where the expected field is empty.
    std::fill(std::begin(dst), std::end(dst), '#');
    read_field(dst, c.line, c.n, c.max);
    EXPECT_EQ(std::string(dst), c.field) << '"' << c.line << "\" field " << c.n << " max " << c.max;
  }
}

TEST(ReadFieldTest, WritesNoMoreThanMaximumAndTerminator) {
  char dst[8];
  std::fill(std::begin(dst), std::end(dst), '#');
  // Four characters and the terminator fill indexes 0 to 4, so 5 to 7 must keep the filler.
  read_field(dst, "ABCDEFGHIJ,K", 0, 4);
  EXPECT_EQ(std::string(dst, 5), std::string("ABCD\0", 5));
  EXPECT_EQ(std::string(dst + 5, 3), "###");
}

// The length never changes: "q-1.a" with its line feed keeps three of six characters and gains
// three blanks at the end.
TEST(CompactCallSignTest, KeepsLettersAndDigitsBlanksTheRest) {
  struct Case {
    const char* text;
    const char* compacted;
  } cases[] = {
      {"Q 2XY ", "Q2XY  "},
      {" Q1ABC", "Q1ABC "},
      {"Q2XY/M", "Q2XYM "},
      {"Q2XY", "Q2XY"},
      {"QA2BCD", "QA2BCD"},
      {"", ""},
      {"q-1.a\n", "q1a   "},
      {"Q\xC4" "1A", "Q1A "},
      {"   ", "   "},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    compact_call_sign(text.data());
    EXPECT_EQ(text, c.compacted) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace torvel::present
