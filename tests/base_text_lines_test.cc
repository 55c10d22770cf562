// Whole-line reading of the configurations and catalogues: plain lines are
// taken straight from the file's buffer, every other one by the text-mode
// piece rules; both must give the same lines, numbers and refusals.
#include <gtest/gtest.h>

#include <string>

#include "base/text_lines.h"
#include "platform/file.h"
#include "tests/support/test_support.h"

namespace torvel {
namespace {

// Each line read, "|" after it; "<long N>" for a line refused as too long
// (physical number N), and the reading stops there.
std::string lines_of(const std::string& bytes) {
  testing::TempDir dir;
  dir.write("t.txt", bytes);
  platform::File file;
  if (!file.open(dir.file("t.txt").c_str(), platform::File::Mode::kText)) return "<not opened>";
  TextLines lines(file);
  std::string all;
  for (;;) {
    switch (lines.next()) {
      case TextLines::Read::kEnd: return all;
      case TextLines::Read::kTooLong: return all + "<long " + std::to_string(lines.number()) + ">";
      case TextLines::Read::kLine: all += std::string(lines.text()) + "|"; break;
    }
  }
}

TEST(TextLines, PlainAndSpecialLinesAcrossTheBufferedBytes) {
  const std::string longest(kLongestTextLine, 'x');
  const std::string a500(500, 'a');
  const std::string b600(600, 'b');
  struct Case {
    std::string bytes;
    std::string lines;
  } cases[] = {
      {"", ""},
      {"a\nb\n", "a\n|b\n|"},
      {"a\r\nb", "a\n|b|"},         // CR LF read as LF; the last line has no LF
      {"a\rb\n\n", "a\rb\n|\n|"},   // a CR alone is kept
      {"ab\x1A" "cd\nef\n", "ab|"},  // a Ctrl-Z ends the file inside a line
      {"ab\n\x1A" "cd\n", "ab\n|"},
      {longest + "\n" + "z\n", longest + "\n|z\n|"},
      {longest + "\r\n", longest + "\n|"},
      {"a\n" + longest + "x\n", "a\n|<long 2>"},
      // Lines that reach past the first bytes the file fetched.
      {a500 + "\n" + b600 + "\n" + "c\n", a500 + "\n|" + b600 + "\n|c\n|"},
      {a500 + "\n" + b600 + "\r\n" + "c\n", a500 + "\n|" + b600 + "\n|c\n|"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lines_of(c.bytes), c.lines) << c.bytes.substr(0, 20) << " (" << c.bytes.size() << " bytes)";
  }
}

TEST(TextLines, NumbersCountOnFromWhereAReadingStopped) {
  testing::TempDir dir;
  dir.write("t.txt", "one\ntwo\r\nthree\n");
  platform::File file;
  ASSERT_TRUE(file.open(dir.file("t.txt").c_str(), platform::File::Mode::kText));
  TextLines first(file);
  ASSERT_EQ(first.next(), TextLines::Read::kLine);
  EXPECT_EQ(first.number(), 1);
  TextLines rest(file, first.number());
  ASSERT_EQ(rest.next(), TextLines::Read::kLine);
  EXPECT_STREQ(rest.text(), "two\n");
  ASSERT_EQ(rest.next(), TextLines::Read::kLine);
  EXPECT_STREQ(rest.text(), "three\n");
  EXPECT_EQ(rest.number(), 3);
  EXPECT_EQ(rest.next(), TextLines::Read::kEnd);
}

}  // namespace
}  // namespace torvel
