// torvel-import's field rules: the licence database's values as callbook
// fields.
#include "tools/import/fields.h"

#include <gtest/gtest.h>

#include <string>

namespace torvel {
namespace {

// Text goes to upper case, commas are dropped and runs of blanks shrink to one with none at the
// ends, so "  o'Neil,  jr" and its tab give "O'NEIL JR".
TEST(ImportFields, TextsBecomeWhatTheLookupsCompare) {
  struct Case {
    const char* raw;
    const char* text;
  } cases[] = {
      {"Smith", "SMITH"},
      {"  o'Neil,  jr\t", "O'NEIL JR"},
      {"M\xC3\xBCller", "M?LLER"},       // one "?" per UTF-8 character
      {"\xC3\xA9\xC3\xA8x", "??X"},
      {"a\x80z", "A?Z"},                 // a stray byte of 128 or more
      {"", ""},
      {" , ", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(import::field_text(c.raw), c.text) << c.raw;
  }
  // Text is cut at 80 characters: 90 in, 80 out.
  EXPECT_EQ(import::field_text(std::string(90, 'x')), std::string(80, 'X'));
  EXPECT_EQ(import::zip5("12345-6789"), "12345");
  EXPECT_EQ(import::zip5("123456789"), "12345");
  EXPECT_EQ(import::zip5("0562"), "0562");
  // A street wins over a box number. Digits alone get "PO BOX " in front, while "Box 7" is just
  // put in upper case.
  EXPECT_EQ(import::address("12 Elm St", "99"), "12 ELM ST");
  EXPECT_EQ(import::address("", "1838"), "PO BOX 1838");
  EXPECT_EQ(import::address("", "Box 7"), "BOX 7");
  EXPECT_EQ(import::address("", ""), "");
}

TEST(ImportFields, DatesBecomeYearAndDayOfTheYear) {
  struct Case {
    const char* text;
    bool good;
    const char* yyddd;
  } cases[] = {
      {"11/17/2001", true, "01321"}, {"1/1/2000", true, "00001"},  {"12/31/2024", true, "24366"},
      {"12/31/2023", true, "23365"}, {"02/29/2000", true, "00060"}, {"", true, ""},
      {"02/29/2023", false, ""},     {"13/01/2020", false, ""},     {"2020-01-01", false, ""},
      {"01/01/20", false, ""},       {"01/01/1899", false, ""},     {"1/1/2020x", false, ""},
      // Digits past any int in each part are refused, never added up.
      {"99999999999/01/2020", false, ""}, {"01/99999999999/2020", false, ""},
      {"01/01/99999999999", false, ""},   {"001/01/2020", false, ""},
  };
  for (const Case& c : cases) {
    import::Date d;
    EXPECT_EQ(import::parse_date(c.text, &d), c.good) << c.text;
    EXPECT_EQ(import::yyddd(d), c.yyddd) << c.text;
  }
}

}  // namespace
}  // namespace torvel
