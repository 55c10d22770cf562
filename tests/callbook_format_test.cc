#include "callbook/format.h"

#include <gtest/gtest.h>

#include <string>

namespace torvel::callbook {
namespace {

TEST(CallKeyTest, AcceptedShapesFillSixPositions) {
  struct Case {
    const char* text;
    const char* key;
  };
  const Case cases[] = {
      {"Q1A", "Q 1A  "},       // one-letter prefix, one-letter suffix
      {"Q2XY", "Q 2XY "},      // one-letter prefix, two-letter suffix
      {"QA2BCD", "QA2BCD"},    // two-letter prefix, three-letter suffix
      {"q1abc", "Q 1ABC"},     // lower case is raised
      {"QA1ABC-7", "QA1ABC"},  // after three suffix letters the tail is ignored
      {"Q1ABCD", "Q 1ABC"},
  };
  for (const Case& c : cases) {
    char key[kCallKeySize];
    ASSERT_TRUE(make_call_key(c.text, key)) << c.text;
    EXPECT_STREQ(c.key, key) << c.text;
  }
}

TEST(CallKeyTest, RejectsOtherShapes) {
  for (const char* text : {"", "1QA", "QA", "Q1", "QAB1C", "Q12ABC", "Q1A2", "Q1AB-7", "Q1AB C",
                           "Q 1AB", "\xC4" "1AB", "Q1\xC4"}) {
    char key[kCallKeySize];
    EXPECT_FALSE(make_call_key(text, key)) << text;
  }
}

TEST(CallSignOrderTest, SuffixFirstThenDigitThenPrefix) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"Q 1ABC", "Q 1ABC", 0},
      {"Q 1ABC", "R 1ABC", -1},   // same suffix and digit: prefix decides
      {"Q 1ABC", "QA1ABC", -1},   // a one-letter prefix comes first
      {"ZZ9AAA", "A 0AAB", -1},   // a smaller suffix comes first whatever the rest
      {"Q 2AB ", "Q 1ABC", -1},   // a shorter suffix comes first
      {"Q 2ABC", "Q 1ABC", 1},    // then the digit
      {"Q 1AB", "Q 1AB ", -1},    // a text shorter than six reads as NULs
      {"Q 1AB\xC4", "Q 1ABZ", 1}, // bytes compare unsigned
  };
  for (const Case& c : cases) {
    int r = compare_call_signs(c.a, c.b);
    EXPECT_EQ(c.sign, (r > 0) - (r < 0)) << c.a << " vs " << c.b;
    int back = compare_call_signs(c.b, c.a);
    EXPECT_EQ(-c.sign, (back > 0) - (back < 0)) << c.b << " vs " << c.a;
  }
}

TEST(RecordOrderTest, EachFamilyComparesItsOwnFields) {
  struct Case {
    Family family;
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {Family::kCall, "ZZ9AAA,X", "A 0AAB,A", -1},
      {Family::kName, "Q 1AA,SMITH,,ZED,A", "A 1AA,SMITHE,,ANN,A", -1},  // surname first
      {Family::kName, "Q 1AA,SMITH,,ANN,Z", "A 1AA,SMITH,,JOHN,A", -1},  // then given name
      {Family::kName, "Q 1AA,SMITH,,ANN,B", "A 1AA,SMITH,,ANN,A", 1},    // then initial
      {Family::kName, "Q 1AA,SMITH,,ANN,BX", "A 1AA,SMITH,,ANN,BA", 0},  // one initial character
      {Family::kState, "A,,,,,,,,,ZZZ,PA,1", "B,,,,,,,,,AAA,PB,0", -1},   // state first
      {Family::kState, "A,,,,,,,,,AAB,PA,1", "B,,,,,,,,,AAC,PA,0", -1},   // then city
      {Family::kZip, "A,,,,,,,,,,,12345", "B,,,,,,,,,,,123456", 0},       // five characters
      {Family::kZip, "A,,,,,,,,,,,12345", "B,,,,,,,,,,,12344", 1},
  };
  for (const Case& c : cases) {
    int r = compare_record_lines(c.family, c.a, c.b);
    EXPECT_EQ(c.sign, (r > 0) - (r < 0)) << c.a << " vs " << c.b;
  }
}

TEST(IndexEntryTest, KeyFormsOfEachFamily) {
  const char* line = "Q 2XY ,SMITH,,JOHN,Q,85123,90045,96031,1 MAIN ST,ANYTOWN,PA,12345,E,AAA,BBB\n";
  struct Case {
    Family family;
    size_t size;
    std::string entry;
  };
  const Case cases[] = {
      {Family::kCall, 8, std::string("Q 2XY \0\0", 8)},
      {Family::kName, 18, std::string("SMITHJOHN\0\0\0\0\0\0\0\0\0", 18)},
      {Family::kName, 6, "SMITHJ"},  // cut to the entry, no room for a NUL
      {Family::kState, 42, "PAANYTOWN" + std::string(33, '\0')},
      {Family::kZip, 6, std::string("12345\0", 6)},
  };
  for (const Case& c : cases) {
    std::string entry(c.size, 'x');
    make_index_entry(c.family, line, entry.data(), entry.size());
    EXPECT_EQ(c.entry, entry) << static_cast<int>(c.family);
  }
}

}  // namespace
}  // namespace torvel::callbook
