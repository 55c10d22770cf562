#include "callbook/datafile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/callbook_support.h"

namespace torvel::callbook {
namespace {

class LineReaderTest : public testing::CallbookFixture {
 protected:
  struct Read {
    LineRead result;
    std::string line;
  };
  Read read_at(const std::string& bytes, int64_t pos, bool old_layout) {
    dir.write("lines.dat", bytes);
    platform::File file;
    EXPECT_TRUE(file.open(dir.file("lines.dat").c_str(), platform::File::kBisection));
    file.seek(pos);
    LineBuffer line;
    LineRead r = read_line(file, line, old_layout);
    return {r, r.is_line() ? std::string(line) : ""};
  }

  static LineRead line_until(int32_t next) { return {LineRead::Result::kLine, next}; }
  static constexpr LineRead kNoLine{LineRead::Result::kNoLine};
  static constexpr LineRead kFailed{LineRead::Result::kFailed};
};

TEST_F(LineReaderTest, ResultsAndPositionsInBothLayouts) {
  const std::string a511(511, 'a');
  struct Case {
    bool old_layout;
    std::string bytes;
    int64_t pos;
    LineRead result;
    std::string line;
  };
  const Case cases[] = {
      {false, "ABC\nDE\n", 0, line_until(4), "ABC\n"},
      {false, "ABC\nDE\n", 4, line_until(7), "DE\n"},
      {false, "ABC\nDE\n", 7, kNoLine, ""},
      {true, "ABC\r\nDE\r\n", 0, line_until(5), "ABC\n"},
      {true, "ABC\r\nDE\r\n", 5, line_until(9), "DE\n"},
      {true, "ABC\r\nDE\r\n", 9, kNoLine, ""},
      {true, "ABC\r\nDE\r\n", 4, line_until(5), "\n"},  // begun at the LF: no CR to count
      {true, "ABC\nDE\r\n", 0, line_until(4), "ABC\n"},  // a line that lacks its CR
      {false, "ABC", 0, kNoLine, ""},                         // no LF before the end
      {false, a511 + "\n", 0, line_until(512), a511 + "\n"},         // the longest line
      {true, a511 + "\r\n", 0, line_until(513), a511 + "\n"},       // its CR LF split by the limit
      {false, a511 + "a\n", 0, kNoLine, ""},                  // one character too many
      {true, a511 + "a\r\n", 0, kNoLine, ""},
      {false, "AB\n\x1A", 0, line_until(3), "AB\n"},                 // a Ctrl-Z ends the file
      {false, "AB\n\x1A", 3, kNoLine, ""},
      {false, "AB\x1A" "CD\nEF\n", 0, kNoLine, ""},           // inside a line: the line is lost
      {false, "AB\x1A" "CD\nEF\n", 1, kNoLine, ""},
      {false, std::string("AB\0C\nD\n", 7), 0, kFailed, ""},                   // a NUL before the LF fails the read
      {false, std::string(600, '\r') + "AB\n", 0, line_until(3), "AB\n"},  // CRs only: read on
  };
  for (const Case& c : cases) {
    Read r = read_at(c.bytes, c.pos, c.old_layout);
    EXPECT_EQ(c.result.result, r.result.result) << c.bytes.substr(0, 12) << " at " << c.pos;
    EXPECT_EQ(c.result.next, r.result.next) << c.bytes.substr(0, 12) << " at " << c.pos;
    EXPECT_EQ(c.line, r.line) << c.bytes.substr(0, 12) << " at " << c.pos;
  }
}

TEST_F(LineReaderTest, TheLookupsGoOnWhereTheLineEnds) {
  // Lines with CRs the layout does not expect: the position rule comes out
  // short, the lookups' read does not.
  const std::string a510(510, 'a');
  struct Case {
    bool old_layout;  // of the position rule
    std::string bytes;
    int32_t rule_next;
    int32_t next;
    std::string line;
  };
  const Case cases[] = {
      {false, "AB\r\nCD\n", 3, 4, "AB\n"},      // CR LF in a file of LF lines
      {true, "AB\r\r\nCD\r\n", 4, 5, "AB\n"},  // one CR more before the line end
      {true, "A\rB\r\nC\n", 4, 5, "AB\n"},      // one inside the line
      {false, "A\rB\rC\nD\n", 4, 6, "ABC\n"},   // the rule would land inside the line
      {false, std::string(600, '\r') + "AB\n", 3, 603, "AB\n"},
      {true, a510 + "\r\r\n", 512, 513, a510 + "\n"},  // the longest with a stray CR
  };
  for (const Case& c : cases) {
    Read rule = read_at(c.bytes, 0, c.old_layout);
    EXPECT_EQ(line_until(c.rule_next).next, rule.result.next) << c.bytes.substr(0, 12);
    platform::File file;
    ASSERT_TRUE(file.open(dir.file("lines.dat").c_str(), platform::File::kBisection));
    LineBuffer line;
    LineRead r = read_line_to_end(file, line);
    ASSERT_TRUE(r.is_line()) << c.bytes.substr(0, 12);
    EXPECT_EQ(c.next, r.next) << c.bytes.substr(0, 12);
    EXPECT_EQ(c.next, file.tell()) << c.bytes.substr(0, 12);
    EXPECT_EQ(c.line, line) << c.bytes.substr(0, 12);
  }
}

TEST_F(LineReaderTest, ANulLeavesTheFileAtIt) {
  dir.write("lines.dat", std::string("AB\0C\n", 5));
  platform::File file;
  ASSERT_TRUE(file.open(dir.file("lines.dat").c_str(), platform::File::kBisection));
  LineBuffer line;
  EXPECT_TRUE(read_line(file, line, false).failed());
  EXPECT_EQ(2, file.tell());
}

// Runs of plain bytes are copied eight at a time: each byte that ends or
// alters a line must be seen at every place within and across those eight.
TEST_F(LineReaderTest, SpecialBytesAtEveryOffset) {
  struct Case {
    std::string special;  // after the leading plain bytes
    LineRead::Result result;
    std::string rest;     // the line after the leading bytes
    int64_t next_after;   // next position minus the leading bytes
  } cases[] = {
      {"\nz\n", LineRead::Result::kLine, "\n", 1},
      {"\r\nz\n", LineRead::Result::kLine, "\n", 1},  // the CR is dropped and not counted
      {"\rz\n", LineRead::Result::kLine, "z\n", 2},
      {std::string("\0z\n", 3), LineRead::Result::kFailed, "", 0},
      {"\x1Az\n", LineRead::Result::kNoLine, "", 0},
  };
  for (const Case& c : cases) {
    for (size_t lead = 1; lead <= 20; ++lead) {
      const std::string plain(lead, 'a');
      Read r = read_at(plain + c.special, 0, false);
      EXPECT_EQ(c.result, r.result.result) << lead << " bytes before " << int(c.special[0]);
      if (c.result != LineRead::Result::kLine) continue;
      EXPECT_EQ(plain + c.rest, r.line) << lead << " bytes before " << int(c.special[0]);
      EXPECT_EQ(static_cast<int32_t>(lead + c.next_after), r.result.next) << lead;
    }
  }
}

// Lines of every length up to the longest, read one after another, cross
// the ends of the buffered stretches at every place.
TEST_F(LineReaderTest, SuccessiveLinesAcrossBufferedStretches) {
  for (bool old_layout : {false, true}) {
    const std::string end = old_layout ? "\r\n" : "\n";
    std::vector<std::string> lines;
    std::string bytes;
    for (size_t length = 0; length <= 511; length += 7) {
      lines.push_back(std::string(length, static_cast<char>('A' + length % 26)) + "\n");
      bytes += lines.back().substr(0, length) + end;
    }
    dir.write("lines.dat", bytes);
    platform::File file;
    ASSERT_TRUE(file.open(dir.file("lines.dat").c_str(), platform::File::kBisection));
    LineBuffer line;
    int64_t pos = 0;
    for (const std::string& expected : lines) {
      LineRead r = read_line(file, line, old_layout);
      ASSERT_TRUE(r.is_line()) << expected.size() << " old layout " << old_layout;
      EXPECT_EQ(expected, line);
      pos += static_cast<int64_t>(expected.size() + end.size() - 1);
      EXPECT_EQ(pos, r.next);
    }
    EXPECT_TRUE(read_line(file, line, old_layout).no_line());
  }
}

int compare_call_line(const char* key, record::LineText line) {
  const std::string call(line.chars, line.size < 6 ? line.size : 6);
  return compare_call_signs(key, call.c_str());
}

class DataSearchTest : public testing::CallbookFixture {
 protected:
  // Call signs Q 1AAA, Q 1AAB, ... in call-sign order, each line padded to
  // `width` characters, behind the unreachable first line.
  std::vector<std::string> call_lines(int count, size_t width) {
    std::vector<std::string> lines = {testing::kFirstLine};
    for (int i = 0; i < count; ++i) {
      std::string key = "Q 1";
      key += static_cast<char>('A' + i / 26 / 26 % 26);
      key += static_cast<char>('A' + i / 26 % 26);
      key += static_cast<char>('A' + i % 26);
      std::string line = key + ",X";
      line.resize(width, 'x');
      lines.push_back(line);
    }
    return lines;
  }

  ScanHit find(const std::string& key, LineBuffer& line) {
    DataFile data(book, Family::kCall);
    return find_first_not_before(data, key.c_str(), compare_call_line, line);
  }
};

TEST_F(DataSearchTest, FindsEveryLineThroughIndexWindowAndNarrowing) {
  for (bool old_layout : {false, true}) {
    book.old_layout = old_layout;
    // Lines of 80 and of 480 characters: the long ones bring a narrowing step
    // back to the probe it had.
    for (size_t width : {80u, 480u}) {
      std::vector<std::string> lines = call_lines(300, width);
      testing::write_book(dir, Family::kCall, lines, 8192, old_layout);
      for (size_t i = 1; i < lines.size(); ++i) {
        LineBuffer line;
        ScanHit hit = find(lines[i].substr(0, 6), line);
        ASSERT_EQ(ScanResult::kFound, hit.result) << lines[i].substr(0, 6) << " width " << width;
        EXPECT_EQ(testing::line_start(lines, i, old_layout), hit.line_pos) << lines[i].substr(0, 6);
        EXPECT_EQ(lines[i] + "\n", std::string(line));
      }
      LineBuffer line;
      // Between two records the later one stops the scan; after the last
      // one, the end of the file does.
      EXPECT_EQ(ScanResult::kNotFound, find("Q 1AB ", line).result);
      EXPECT_EQ(ScanResult::kNotFound, find("Q 1ZZZ", line).result);
      EXPECT_EQ("", out);
    }
  }
}

// A search compares most lines where they lie in the file's buffer: from
// every position, what it compares and where it goes on must be what the
// copying read gives, for lines it can use in place and those it cannot (a
// CR, a NUL, a Ctrl-Z, a line at the length limit or over it, a line cut by
// the end of what a fetch brought).
TEST_F(DataSearchTest, ALineComparedInPlaceIsTheLineARead) {
  const std::string a511(511, 'a');
  const std::string bytes = "Q 1AAA,X\n\nA\rB\nCD" + std::string("\0E\n", 3) + a511 + "\n" +
                            a511 + "bc\n" + std::string(300, 'p') + "\n" + std::string(400, 'q') +
                            "\nLAST\n\x1AZ\n";
  dir.write(family_files(Family::kCall).data_name, bytes);
  for (int64_t pos = 0; pos <= static_cast<int64_t>(bytes.size()); ++pos) {
    DataFile copied(book, Family::kCall);
    DataFile in_place(book, Family::kCall);
    LineBuffer line;
    LineBuffer spare;
    const LineRead want = copied.read_at(pos, line);
    record::LineText text;
    const LineRead got = in_place.view_at(pos, spare, text);
    ASSERT_EQ(want.result, got.result) << pos;
    EXPECT_EQ(copied.position(), in_place.position()) << pos;
    if (!want.is_line()) continue;
    EXPECT_EQ(want.next, got.next) << pos;
    EXPECT_EQ(std::string(line), std::string(text.chars, text.size)) << pos;
    // The read that follows goes on from the same place.
    const LineRead want_next = copied.read(line);
    const LineRead got_next = in_place.view(spare, text);
    ASSERT_EQ(want_next.result, got_next.result) << pos;
    if (want_next.is_line()) {
      EXPECT_EQ(std::string(line), std::string(text.chars, text.size)) << pos;
    }
  }
}

TEST_F(DataSearchTest, ABlockOrProbeOnTheLfOfACrLfPairLosesNoLine) {
  book.old_layout = true;
  // Lines of 64 bytes with CR LF behind a first line of 16: the LFs lie at
  // 15 + 64 k, and so does every block position of 15 + 64 * 20.
  std::vector<std::string> lines = call_lines(400, 62);
  testing::write_book(dir, Family::kCall, lines, 15 + 64 * 20, true);
  for (size_t i = 1; i < lines.size(); ++i) {
    LineBuffer line;
    ScanHit hit = find(lines[i].substr(0, 6), line);
    ASSERT_EQ(ScanResult::kFound, hit.result) << lines[i].substr(0, 6);
    EXPECT_EQ(testing::line_start(lines, i, true), hit.line_pos) << lines[i].substr(0, 6);
  }
}

TEST_F(DataSearchTest, TheFirstLineIsNeverScanned) {
  std::vector<std::string> lines = {"Q 1AAA,FIRST", "Q 1AAB,SECOND"};
  testing::write_book(dir, Family::kCall, lines, 4096);
  LineBuffer line;
  EXPECT_EQ(ScanResult::kNotFound, find("Q 1AAA", line).result);
  EXPECT_EQ(ScanResult::kFound, find("Q 1AAB", line).result);
}

TEST_F(DataSearchTest, NoLineAfterTheBlockFindsNothing) {
  dir.write("callbkc.dat", "Q 1AAA,NO LINE END");
  dir.write("callbkc.idx", testing::index_header(4096, 1, 8, false) + "Q 1AAA  ");
  LineBuffer line;
  EXPECT_EQ(ScanResult::kEnded, find("Q 1AAA", line).result);
  EXPECT_EQ("", out);
}

TEST_F(DataSearchTest, ANulIsFatalWhereTheWindowIsSetUpAndQuietInTheScan) {
  std::vector<std::string> lines = call_lines(3, 20);
  lines[0] = std::string("Q 1\0AA", 6);
  testing::write_book(dir, Family::kCall, lines, 4096);
  LineBuffer line;
  EXPECT_EQ(0, status_of([&] { find("Q 1AAB", line); }));
  EXPECT_EQ("<36>\n<27>\n", take_output());

  lines = call_lines(3, 20);
  lines[2] = std::string("Q 1AAB\0", 7);
  testing::write_book(dir, Family::kCall, lines, 4096);
  EXPECT_EQ(-1, status_of([&] { EXPECT_EQ(ScanResult::kEnded, find("Q 1AAC", line).result); }));
  EXPECT_EQ("", out);
}

TEST_F(DataSearchTest, ANulWhereTheNarrowingReadsIsFatalOnlyWhileAProbeIsSought) {
  // Lines of 100 bytes from byte 15; the window [15, 4111) has its midpoint
  // 2063 in line 21, the probe is line 22, and for the key of line 5 the next
  // midpoint 1065 lies in line 11. The NUL sits just before a line's LF.
  struct Case {
    size_t nul_line;
    int status;
    const char* output;
  };
  for (const Case& c : {Case{21, 0, "<36>\n<27>\n"}, Case{22, -1, ""}, Case{11, 0, "<36>\n<27>\n"}}) {
    std::vector<std::string> lines = call_lines(50, 99);
    lines[c.nul_line][98] = '\0';
    testing::write_book(dir, Family::kCall, lines, 4096);
    LineBuffer line;
    ScanHit hit;
    EXPECT_EQ(c.status, status_of([&] { hit = find(lines[5].substr(0, 6), line); })) << c.nul_line;
    if (c.status == -1) {
      EXPECT_EQ(ScanResult::kEnded, hit.result);
    }
    EXPECT_EQ(c.output, take_output()) << c.nul_line;
  }
}

TEST_F(DataSearchTest, MissingDataFileIsAnOpenFailure) {
  EXPECT_EQ(0, status_of([&] { DataFile data(book, Family::kState); }));
  EXPECT_EQ("<27>\n", out);
}

}  // namespace
}  // namespace torvel::callbook
