// Whole-line reading of the configurations and catalogues: plain lines are
// taken straight from the file's buffer, every other one by the piece rules,
// a pass finds the lines without copying them, and the configurations' reader
// gives them where they lie; all must give the same lines, numbers and
// refusals.
#include <gtest/gtest.h>

#include <string>

#include "run/text_lines.h"
#include "platform/file.h"
#include "tests/support/test_support.h"

namespace torvel {
namespace {

// Each line read, "|" after it; "<long N>" for a line refused as too long
// (physical number N), and the reading stops there. The same reading by a
// pass must find the same lines where next() found them.
std::string lines_of(const std::string& bytes) {
  testing::TempDir dir;
  dir.write("t.txt", bytes);
  platform::File file;
  if (!file.open(dir.file("t.txt").c_str(), platform::File::kWholeFile)) return "<not opened>";
  TextLines lines(file);
  std::string all;
  std::string starts;  // "at:first " for each line next() read, its first byte as in the file
  std::string ending;
  for (bool more = true; more;) {
    const int64_t at = file.tell();
    switch (lines.next()) {
      case TextLines::Read::kEnd: more = false; break;
      case TextLines::Read::kTooLong:
        ending = "<long " + std::to_string(lines.number()) + ">";
        more = false;
        break;
      case TextLines::Read::kLine:
        all += std::string(lines.text()) + "|";
        starts += std::to_string(at) + ":" + std::to_string(int(bytes[static_cast<size_t>(at)])) + " ";
        break;
    }
  }
  // Read in place: the same lines, each without its LF.
  if (!file.seek(0)) return "<no seek>";
  LinesInPlace in_place(file);
  std::string placed;
  std::string placed_ending;
  for (bool more = true; more;) {
    switch (in_place.next()) {
      case TextLines::Read::kEnd: more = false; break;
      case TextLines::Read::kTooLong:
        placed_ending = "<long " + std::to_string(in_place.number()) + ">";
        more = false;
        break;
      case TextLines::Read::kLine: {
        const std::string line(in_place.line().text, in_place.line().length);
        placed += line + "\n|";
        EXPECT_EQ(in_place.uncommented().length, uncommented_length(line.c_str())) << line;
        break;
      }
    }
  }
  std::string unterminated = all;  // next()'s lines, each ending "\n|"
  for (size_t bar = 0; (bar = unterminated.find('|', bar)) != std::string::npos; bar += 2) {
    if (bar == 0 || unterminated[bar - 1] != '\n') unterminated.insert(bar++, "\n");
  }
  EXPECT_EQ(placed + placed_ending, unterminated + ending);
  if (!file.seek(0)) return "<no seek>";
  TextLines passed(file);
  std::string passed_starts;
  const TextLines::Read end = passed.pass([&](int64_t at, unsigned char first) {
    passed_starts += std::to_string(at) + ":" + std::to_string(int(first)) + " ";
  });
  // The line too long is the one a pass stops at; next() still read its start.
  const std::string passed_ending =
      end == TextLines::Read::kTooLong ? "<long " + std::to_string(passed.number()) + ">" : "";
  EXPECT_EQ(passed_ending, ending);
  EXPECT_EQ(passed_starts, starts);
  return all + ending;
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
      {"v;c\r\n#x\n;\rc\n", "v;c\n|#x\n|;\rc\n|"},  // comments, before a CR too
      {"ab\r\ncd\re\r\nlast\x1Anever\n", "ab\n|cd\re\n|last|"},
      {"ab\x1A" "cd\nef\n", "ab|"},  // a Ctrl-Z ends the file inside a line
      {"ab\n\x1A" "cd\n", "ab\n|"},  // and at a line's start, before any line
      {std::string("a\0b\nc\n", 6), "a|c\n|"},  // a line ends, to its readers, at a NUL
      {"ab\r", "ab\r|"},             // a CR that no LF follows is kept
      {"ab\r\x1A", "ab\r|"},
      {longest + "\n" + "z\n", longest + "\n|z\n|"},
      {longest + "\r\n", longest + "\n|"},
      {"a\n" + longest + "x\n", "a\n|<long 2>"},
      {"a\n" + longest + "\r", "a\n|<long 2>"},  // the CR is a character here
      // Lines that reach past the first bytes the file fetched.
      {a500 + "\n" + b600 + "\n" + "c\n", a500 + "\n|" + b600 + "\n|c\n|"},
      {a500 + "\n" + b600 + "\r\n" + "c\n", a500 + "\n|" + b600 + "\n|c\n|"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lines_of(c.bytes), c.lines) << c.bytes.substr(0, 20) << " (" << c.bytes.size() << " bytes)";
  }
}

// The plain bytes are passed over sixteen or eight at a time: a CR, a Ctrl-Z
// or an LF must be seen at every place within and across those.
TEST(TextLines, SpecialBytesAtEveryOffsetOfALine) {
  const struct {
    std::string special;
    std::string rest;  // the lines after the leading bytes
  } cases[] = {
      {"\r\nz\n", "\n|z\n|"},
      {"\rz\n", "\rz\n|"},
      {"\x1Az\n", "|"},
      {"\nz\n", "\n|z\n|"},
  };
  for (const auto& c : cases) {
    for (size_t lead = 0; lead <= 20; ++lead) {
      const std::string plain(lead, 'a');
      // With no leading bytes the line before a Ctrl-Z is none: the file ends at once.
      std::string expected = plain + c.rest;
      if (expected.rfind("|", 0) == 0) expected.erase(0, 1);
      EXPECT_EQ(lines_of(plain + c.special), expected) << lead << " bytes before " << int(c.special[0]);
    }
  }
}

// The first read fetches 32768 bytes: a CR LF, or a CR alone, across its
// end, a line that begins the next read, and a line too long that begins in
// one read and ends in the next.
TEST(TextLines, CrAndLongLinesAcrossTheFirstRead) {
  std::string filler;
  while (filler.size() < 32767 - 100) filler += std::string(99, 'f') + "\n";
  const std::string last(32767 - filler.size(), 'g');
  auto last_lines = [](const std::string& read, size_t n) {
    return read.substr(read.size() < n ? 0 : read.size() - n);
  };
  const std::string cr_lf = "|" + last + "\n|z\n|";
  EXPECT_EQ(last_lines(lines_of(filler + last + "\r\nz\n"), cr_lf.size()), cr_lf);
  const std::string cr = "|" + last + "\rz\n|";
  EXPECT_EQ(last_lines(lines_of(filler + last + "\rz\n"), cr.size()), cr);
  // An LF that ends the first read: the next line's first byte is the next read's.
  const std::string lf = "|" + last + "\n|z\n|";
  EXPECT_EQ(last_lines(lines_of(filler + last + "\nz\n"), lf.size()), lf);
  // A line of the longest, its CR the first read's last byte and its LF the next's.
  const size_t head_size = 32767 - kLongestTextLine;
  const size_t whole_lines = (head_size - 1) / 100 * 100;
  const std::string head =
      filler.substr(0, whole_lines) + std::string(head_size - whole_lines - 1, 'e') + "\n";
  const std::string longest(kLongestTextLine, 'h');
  const std::string split = "|" + longest + "\n|z\n|";
  EXPECT_EQ(last_lines(lines_of(head + longest + "\r\nz\n"), split.size()), split);
  const std::string refused = "|<long " + std::to_string(filler.size() / 100 + 1) + ">";
  EXPECT_EQ(last_lines(lines_of(filler + std::string(kLongestTextLine + 1, 'x') + "\n"),
                       refused.size()),
            refused);
}

TEST(TextLines, NumbersCountOnFromWhereAReadingStopped) {
  testing::TempDir dir;
  dir.write("t.txt", "one\ntwo\r\nthree\n");
  platform::File file;
  ASSERT_TRUE(file.open(dir.file("t.txt").c_str(), platform::File::kWholeFile));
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
