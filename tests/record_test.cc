#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <cstring>
#include <cstdint>

#include "record/record.h"
#include "base/text.h"

namespace torvel::record {
namespace {

using F = Field;
constexpr Field kNoField = static_cast<Field>(-1);  // a negative number names no field

// The rows with high bytes guard against a comparison that drops the top bit: 0xAC is the comma's
// 0x2C with that bit set, yet it must not separate fields. The long rows reach fields 13 and 14,
// where a miscount of commas or a search running past the line feed would show.
TEST(ReadFieldTest, FieldsByNumberAndMaximum) {
  struct Case {
    const char* line;
    Field n;
    size_t max;
    const char* field;
  } cases[] = {
      {"Q1ABC,SMITH,,JOHN,Q", F::kCallSign, 6, "Q1ABC"},
      {"Q1ABC,SMITH,,JOHN,Q", F::kSurname, 40, "SMITH"},
      {"Q1ABC,SMITH,,JOHN,Q", F::kSuffix, 80, ""},
      {"Q1ABC,SMITH,,JOHN,Q", F::kGivenName, 40, "JOHN"},
      {"Q1ABC,SMITH,,JOHN,Q", F::kInitial, 1, "Q"},
      {"Q1ABC,SMITH,,JOHN,Q", F::kFirstDate, 80, ""},
      {"X,,Z", F::kSurname, 80, ""},
      {"X,,Z", F::kSuffix, 80, "Z"},
      // The line feed ends the search for a field, not the copying of one.
      {"A,B\n", F::kSurname, 80, "B\n"},
      {"A,B\n", F::kSurname, 1, "B"},
      {"A,B\n", F::kSuffix, 80, ""},
      {"A,B,\n", F::kSuffix, 80, ""},
      {"A,B\n,C", F::kSuffix, 80, ""},
      {"ABCDEFGH", F::kCallSign, 6, "ABCDEF"},
      {" Q 2XY ,X", F::kCallSign, 80, " Q 2XY "},
      {"ABC,DEF", F::kCallSign, 0, ""},
      {"ABC,DEF", F::kSurname, 0, ""},
      {"", F::kCallSign, 80, ""},
      {"\n", F::kCallSign, 80, ""},
      {"\n", F::kGivenName, 80, ""},
      {"A,B", kNoField, 80, ""},
      // Blanks, tabs, CRs and high bytes sort near the comma and end nothing.
      {"A B\t#,C !\rD,E", F::kSurname, 80, "C !\rD"},
      {"\xC4\xAC,\xE9X,", F::kSurname, 80, "\xE9X"},
      {" ,\t, ", F::kSuffix, 80, " "},
      {"0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15", F::kSecondText, 80, "14"},
      {"0,1,2,3,4,5,6,7,8,9,10,11,12,13,14", F::kSecondText, 80, "14"},
      {"0,1,2,3,4,5,6,7,8,9,10,11,12,13\n,14", F::kSecondText, 80, ""},
      {"0,1,2,3,4,5,6,7,8,9,10,11,12,\n", F::kFirstText, 80, ""},
  };
  for (const Case& c : cases) {
    char dst[81];
    // With every byte preset, an empty field passes only if the reader really wrote a terminator.
    std::fill(std::begin(dst), std::end(dst), '#');
    read_field(dst, c.line, c.n, c.max);
    EXPECT_EQ(std::string(dst), c.field) << '"' << c.line << "\" field " << static_cast<int>(c.n) << " max " << c.max;
    // The one-pass reader of a line's fields gives the same.
    std::fill(std::begin(dst), std::end(dst), '#');
    // The buffer was filled again just before this, so a result left by read_field cannot pass for
    // one of LineFields.
    LineFields(c.line).read(dst, c.n, c.max);
    EXPECT_EQ(std::string(dst), c.field) << '"' << c.line << "\" all fields, field " << static_cast<int>(c.n);
  }
}

TEST(ReadFieldTest, WritesNoMoreThanMaximumAndTerminator) {
  char dst[8];
  std::fill(std::begin(dst), std::end(dst), '#');
  // The maximum counts characters without the terminator: 4 lets five bytes be written, and the
  // last three of the buffer must stay as they were.
  read_field(dst, "ABCDEFGHIJ,K", Field::kCallSign, 4);
  EXPECT_EQ(std::string(dst, 5), std::string("ABCD\0", 5));
  EXPECT_EQ(std::string(dst + 5, 3), "###");
}

// The searches compare fields where they lie in the file's bytes, which go
// on past the line's LF: every field found there must be what read_field
// copies from the same line, NUL-terminated.
TEST(FindFieldTest, GivesWhatReadFieldCopies) {
  const std::string lines[] = {
      "Q 1AAA,SMITH,,JOHN,Q,80123,81001,99365,1 MAIN ST,NORTHGATE,NY,12345,G,TEXT,MORE\n",
      "Q 1AAA,SMITH\n",
      "Q 1AAA,SMITH,\n",
      "\n",
      ",,,,,,,,,,,,,,,,,,,,\n",
      "a,b,c,d,e,f,g,h,i,jjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjjj,kk,l\n",
      "no line feed,at the end",
      "0123456789abcdef,0123456789abcdef0123456789abcdef,,x,0123456789abcdef012345\n",
      "one field only, a long one that runs on past sixteen bytes and more\n",
  };
  const size_t widths[] = {1, 2, 5, 38, 40, 80};
  for (const std::string& line : lines) {
    // The bytes past the line are those of a next line, with commas in it.
    const std::string bytes = line + "NEXT,LINE,,,\n";
    const LineText text = {bytes.data(), line.size()};
    for (int n = 0; n <= kFieldCount; ++n) {
      for (size_t width : widths) {
        char copied[81];
        read_field(copied, line.c_str(), static_cast<Field>(n), width);
        const FieldText found = find_field(text, static_cast<Field>(n), width);
        EXPECT_EQ(copied, std::string(found.chars, found.size)) << line << " field " << n << " width " << width;
        const FieldPair pair = find_field_pair(text, static_cast<Field>(n), width, 2);
        EXPECT_EQ(copied, std::string(pair.first.chars, pair.first.size)) << line << " field " << n;
        char next[3];
        read_field(next, line.c_str(), static_cast<Field>(n + 1), 2);
        EXPECT_EQ(next, std::string(pair.second.chars, pair.second.size)) << line << " field " << n + 1;
      }
    }
  }
}

// The fields of a line found in one pass must be those read_field copies one
// at a time, on any text: an LF ends the search for fields but not the last
// field, a line may hold more than fifteen fields, and the bytes after the
// LF hold commas of their own.
TEST(LineFieldsTest, EveryFieldIsWhatReadFieldCopies) {
  const std::string lines[] = {
      "Q 1AAA,SMITH,,JOHN,Q,80123,81001,99365,1 MAIN ST,NORTHGATE,NY,12345,G,TEXT,MORE\n",
      "a,b\nc,d,e",
      "\n,x,y",
      "",
      ",",
      "0123456789abcdef0123456789abcdef,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,x",
      "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17\n",
      "no comma at all but a long text that runs past sixteen bytes",
      "0123456789abcde,0123456789abcdef,\n0123456789,abcdef",
  };
  for (const std::string& line : lines) {
    const LineFields fields(line.c_str());
    for (int n = -1; n < kFieldCount; ++n) {
      for (size_t width : {size_t{1}, size_t{5}, size_t{40}, size_t{80}}) {
        char want[81];
        char got[81];
        read_field(want, line.c_str(), static_cast<Field>(n), width);
        fields.read(got, static_cast<Field>(n), width);
        EXPECT_STREQ(want, got) << '"' << line << "\" field " << n << " width " << width;
      }
    }
  }
}

// compare_field orders a text against a field as compare_texts orders it
// against the field's copy.
TEST(FindFieldTest, CompareFieldOrdersAsTheCopy) {
  const char* texts[] = {"", "NY", "N", "NYC", "SMITH", "SMITHE", "SMIT", "ZZ", "\xE9"};
  const char* fields[] = {"", "NY", "SMITH", "SMITH\n", "AB", "\xE9x"};
  for (const char* field : fields) {
    const std::string bytes = std::string(field) + "MORE,BYTES";
    const FieldText text = {bytes.data(), strlen(field)};
    for (const char* key : texts) {
      for (size_t width : {size_t{2}, size_t{5}, SIZE_MAX}) {
        char copy[16] = {};
        memcpy(copy, field, std::min(strlen(field), width == SIZE_MAX ? sizeof copy - 1 : width));
        const int want = compare_texts(key, copy, width);
        const int got = compare_field(key, {text.chars, std::min(text.size, width)}, width);
        EXPECT_EQ(want < 0, got < 0) << key << " against " << field << " width " << width;
        EXPECT_EQ(want == 0, got == 0) << key << " against " << field << " width " << width;
      }
    }
  }
}

// Letters and digits move left in their order and blanks fill the freed end, so "Q 2XY " becomes
// "Q2XY" with two blanks. Case is kept, and a byte such as 0xC4 counts as no letter.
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
}  // namespace torvel::record
