// The callbook builder's contract: the bytes of the files it writes, the order
// of their lines, and the input it refuses.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "callbook/format.h"
#include "platform/bytes.h"
#include "tests/callbook_support.h"
#include "tools/mkbook/build.h"
#include "tools/mkbook/cli.h"
#include "tools/mkbook/records.h"
#include "tools/mkbook/whitepages_build.h"

namespace torvel::mkbook {
namespace {

using callbook::Family;
using testing::TempDir;

// Checks the builder from the outside: records text goes in, and the test compares the files'
// exact bytes or the exact messages that come back. MkbookTest holds a scratch directory and one
// Diagnostics, and its build() reads the text, stops if that failed, and then writes the callbook
// there. Tests that concern reading alone call read_records_text or read_whitepages_text directly
// and look at the Records or pages in memory. Warnings leave a build successful and errors make it
// fail, so the two lists are checked separately.
const std::string kFirst(kFirstLine);

using testing::family_record;

// Cuts the text after each eol and leaves the eol out. "a\nb\n" gives "a" and "b" and ends with at
// == 4, the text's size; "a\nb" would leave at == 2 and fail the check, because a last line
// without its end is never added to the result. An empty text gives no lines and passes.
std::vector<std::string> lines_of(const std::string& text, const std::string& eol = "\n") {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find(eol, at)) != std::string::npos; at = end + eol.size()) {
    lines.push_back(text.substr(at, end - at));
  }
  EXPECT_EQ(at, text.size()) << "the file ends inside a line";
  return lines;
}

// gtest makes a new fixture for each test, so no files or messages pass between tests. Within one
// test both stay: a second build() writes into the same directory and adds to the same diag.
class MkbookTest : public ::testing::Test {
 protected:
  // Reads the records text and builds the callbook into dir; the outcome.
  bool build(const std::string& text, const Options& options = {}) {
    // The records are local, so a second call starts with none of the first call's, whereas diag
    // keeps its messages. A test that counts warnings over two builds has to reset diag in
    // between.
    Records records;
    Progress quiet;
    read_records_text(text, records, diag, quiet);
    if (diag.failed()) return false;
    return build_callbook(records, dir.path(), options, diag, quiet);
  }

  std::string file(Family family, bool index = false) const {
    const callbook::FamilyFiles& f = callbook::family_files(family);
    return dir.read(index ? f.index_name : f.data_name);
  }

  // Puts one message on each line, for the failure output of ASSERT_TRUE(build(...)).
  std::string errors() const {
    std::string all;
    for (const std::string& e : diag.errors()) all += e + "\n";
    return all;
  }

  TempDir dir;
  Diagnostics diag;
};

// Three call-sign records of 10 characters each behind the 20-character first
// line, so the line starts are known: 0, 21, 32, 43 with LF ends and 0, 22,
// 34, 46 with CR LF. Each block size puts a block boundary exactly on the
// second record, which therefore is not the entry of that block.
TEST_F(MkbookTest, TinyIndexInBothLayouts) {
  // Given out of order, so that the expected A, B, C also shows the sort.
  const std::string input = "Q1B,S,G\nQ1C,S,G\nQ1A,S,G\n";
  // The lengths are needed: without them the string would stop at the first NUL and the entries
  // would be six bytes instead of eight. An entry here is the six-character key form of the call
  // sign, filled up with NULs.
  const std::string entry_a("Q 1A  \0\0", 8), entry_c("Q 1C  \0\0", 8);
  struct Case {
    Layout layout;
    int32_t block;
    std::string eol;
  } cases[] = {{Layout::kCurrent, 16, "\n"}, {Layout::kOld, 17, "\r\n"}};
  for (const Case& c : cases) {
    // The trace prints 1 for the LF case and 2 for the CR LF case.
    SCOPED_TRACE(c.eol.size());
    Options options;
    options.layout = c.layout;
    options.block_size = c.block;
    ASSERT_TRUE(build(input, options)) << errors();

    EXPECT_EQ(file(Family::kCall),
              kFirst + c.eol + "Q 1A  ,S,G" + c.eol + "Q 1B  ,S,G" + c.eol + "Q 1C  ,S,G" + c.eol);
    // Entries for blocks 0 and 1 (both before the first record) and block 2.
    std::string index = file(Family::kCall, true);
    // An entry is the first record that starts strictly after its block does. With blocks of 16
    // these start at 0, 16 and 32: the next record after 0 and after 16 is A at 21, and after 32
    // it is C at 43, as B starts on 32 itself. The block at 48 has no record start after it and
    // gets no entry. With blocks of 17 and CR LF the block at 34 passes over B in the same way and
    // takes C at 46.
    std::string entries = entry_a + entry_a + entry_c;
    if (c.layout == Layout::kCurrent) {
      // This layout has a 48-byte header whose numbers are decimal text filled with NULs: block
      // size at 16, number of entries at 24, entry size at 32.
      ASSERT_EQ(index.size(), 48u + entries.size());
      EXPECT_EQ(index.substr(16, 8), std::string("16\0\0\0\0\0\0", 8));
      EXPECT_EQ(index.substr(24, 8), std::string("3\0\0\0\0\0\0\0", 8));
      EXPECT_EQ(index.substr(32, 16), std::string("8") + std::string(15, '\0'));
      EXPECT_EQ(index.substr(48), entries);
    } else {
      // The old layout has a 22-byte header and keeps the same three numbers in binary, 16 bits
      // each, at 14, 18 and 20. That width is what limits its block size.
      ASSERT_EQ(index.size(), 22u + entries.size());
      const auto* h = reinterpret_cast<const uint8_t*>(index.data());
      EXPECT_EQ(platform::GetFixed16(h + 14), 17);
      EXPECT_EQ(platform::GetFixed16(h + 18), 3);
      EXPECT_EQ(platform::GetFixed16(h + 20), 8);
      EXPECT_EQ(index.substr(22), entries);
    }
  }
}

TEST_F(MkbookTest, EntriesHoldEachFamilysKeyForm) {
  Options options;
  // Ten bytes leave room for ROOKALMA with two NULs, but not for the eleven characters of
  // ROOKSBYALMA, so one size shows both the filled and the cut entry.
  options.entry_size[static_cast<int>(Family::kName)] = 10;
  ASSERT_TRUE(build(family_record("Q1ABC", "ROOKSBY", "ALMA", "OTTERMEAD", "PA", "17345") + "\n" +
                        family_record("Q1ABD", "ROOK", "ALMA", "ASHCOMBE", "PA", "17360"),
                    options))
      << errors();
  // Entry 0 is the first record in each family's order.
  EXPECT_EQ(file(Family::kName, true).substr(48), std::string("ROOKALMA\0\0", 10));
  // State and city are joined without a separator. The entry comes from the second input record,
  // as ASHCOMBE sorts before OTTERMEAD; the entry size is 10 + 32 = 42 bytes.
  EXPECT_EQ(file(Family::kState, true).substr(48), "PAASHCOMBE" + std::string(32, '\0'));
  EXPECT_EQ(file(Family::kZip, true).substr(48), std::string("17345\0", 6));

  // A name key longer than the entry is cut, with no terminator.
  ASSERT_TRUE(build(family_record("Q1ABC", "ROOKSBY", "ALMA"), options)) << errors();
  EXPECT_EQ(file(Family::kName, true).substr(48), "ROOKSBYALM");
}

// Every data file: the first line that no search finds, then the records in the
// family's order, equal keys in input order, and forwarding lines only among
// the call signs.
TEST_F(MkbookTest, DataFilesAreSortedByTheReadersOrders) {
  // Chosen so that each order has ties. Q1ABD and q3zz share name, state and city, and Q1AB has
  // their ZIP 17301 too. In the ZIP file Q1ABD comes before Q1AB although its call sign sorts
  // later, which only input order explains.
  std::vector<std::string> input = {
      family_record("Q2XY", "ZOLA", "ANNA", "OTTERMEAD", "PA", "17345"),
      family_record("QA1ABC", "ROOKSBY", "BEN", "ASHCOMBE", "VT", "05620"),
      family_record("Q1ABD", "ROOKSBY", "ANNA", "ASHCOMBE", "PA", "17301"),
      "Q7OLD,Q2XY",
      family_record("Q1AB", "ROOK", "ZED", "OTTERMEAD", "PA", "17301"),
      family_record("q3zz", "ROOKSBY", "ANNA", "ASHCOMBE", "PA", "17301"),
  };
  std::string text;
  for (const std::string& line : input) text += line + "\n";
  ASSERT_TRUE(build(text)) << errors();

  // Leaves out the fixed first line and keeps the six characters of the call sign's key form,
  // which is enough to tell the records apart.
  auto calls = [](const std::vector<std::string>& lines) {
    std::vector<std::string> c;
    for (size_t i = 1; i < lines.size(); ++i) c.push_back(lines[i].substr(0, 6));
    return c;
  };
  struct Case {
    Family family;
    std::vector<std::string> calls;
  } cases[] = {
      // Suffix first, then digit, then prefix.
      {Family::kCall, {"Q 1AB ", "QA1ABC", "Q 1ABD", "Q 7OLD", "Q 2XY ", "Q 3ZZ "}},
      {Family::kName, {"Q 1AB ", "Q 1ABD", "Q 3ZZ ", "QA1ABC", "Q 2XY "}},
      {Family::kState, {"Q 1ABD", "Q 3ZZ ", "Q 2XY ", "Q 1AB ", "QA1ABC"}},
      {Family::kZip, {"QA1ABC", "Q 1ABD", "Q 1AB ", "Q 3ZZ ", "Q 2XY "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(callbook::family_files(c.family).data_name);
    std::vector<std::string> lines = lines_of(file(c.family));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], kFirst);
    EXPECT_EQ(calls(lines), c.calls);
    // Starts with the pair of first line and first record, so the fixed line too must not sort
    // after the records. lines_of took the line ends off, and they are put back for the
    // comparison.
    for (size_t i = 1; i < lines.size(); ++i) {
      EXPECT_LE(callbook::compare_record_lines(c.family, (lines[i - 1] + "\n").c_str(),
                                               (lines[i] + "\n").c_str()),
                0)
          << lines[i - 1] << " / " << lines[i];
    }
  }
  // The record stays as given apart from the call sign's key form.
  EXPECT_EQ(lines_of(file(Family::kCall))[5], "Q 2XY " + input[0].substr(4));
  // Only the forwarding line's own call sign is put in key form; the target stays as it was
  // written.
  EXPECT_EQ(lines_of(file(Family::kCall))[4], "Q 7OLD,Q2XY");
}

// Blank lines are not records, so this input is valid and empty. The data file then holds the
// first line alone, and the index still gets one entry, all NULs, instead of none.
TEST_F(MkbookTest, NoRecordsStillMakeIndexesTheReaderCanOpen) {
  ASSERT_TRUE(build("\n\n")) << errors();
  EXPECT_EQ(file(Family::kZip), kFirst + "\n");
  // One entry, and an empty key sorts before every search key.
  std::string index = file(Family::kZip, true);
  ASSERT_EQ(index.size(), 48u + 6);
  EXPECT_EQ(index.substr(24, 2), std::string("1\0", 2));
  EXPECT_EQ(index.substr(48), std::string(6, '\0'));
}

TEST_F(MkbookTest, RefusesWhatTheReaderCannotServe) {
  const std::string good = family_record("Q1ABC", "ROOKSBY", "ALMA");
  // A call sign of four characters grows by two in key form.
  const std::string fill_to = ",ROOKSBY,,ALMA,Q,,,,,,,,,,";
  // Makes a line of exactly this many characters. 509 become 511 in key form and are taken; 510
  // become 512 and are refused.
  auto line_of = [&](size_t chars) {
    return "Q2XY" + fill_to + std::string(chars - 4 - fill_to.size(), 'X');
  };
  // Messages number the fields from 0, the call sign being field 0: in
  // "Q1ABC,ROOKSBY,,ALMA,,85123" the date is field 5. The limit of 15 is a count, so the last
  // field is 14. Columns are counted from 1, which puts the byte after "Q1ABC," in column 7. Day
  // 366 depends on the year: 24366 is taken and 25366 is not. A CR is accepted at the end of a
  // line, as part of a CR LF, but not inside one.
  struct Case {
    std::string line;
    std::string error;  // "" when the line is taken
  } cases[] = {
      {"1ABC,ROOKSBY,,ALMA", "\"1ABC\" is not a call sign"},
      {"Q12AB,ROOKSBY,,ALMA", "\"Q12AB\" is not a call sign"},
      {"Q1AB/P,ROOKSBY,,ALMA", "\"Q1AB/P\" is not a call sign"},
      // Taken by the key reader as Q1ABC and W3ABC, and shown so.
      {"Q1ABC-7,ROOKSBY,,ALMA", "\"Q1ABC-7\" is not a call sign"},
      {"W3ABCD,ROOKSBY,,ALMA", "\"W3ABCD\" is not a call sign"},
      {"Q1ABC,ROOKSBY,,ALMA,,85123,,24366", ""},
      {"Q1ABC,ROOKSBY,,ALMA,,2020-01-01", "field 5: \"2020-01-01\" is no date YYDDD"},
      {"Q1ABC,ROOKSBY,,ALMA,,,85400", "field 6: \"85400\": day 400 is outside 001 to 365"},
      {"Q1ABC,ROOKSBY,,ALMA,,,,3", "field 7: \"3\" is no date YYDDD"},
      {"Q1ABC,ROOKSBY,,ALMA,,25366", "field 5: \"25366\": day 366 is outside 001 to 365"},
      {"Q1ABC,ROOKSBY,,ALMA,,85000", "field 5: \"85000\": day 0 is outside 001 to 365"},
      {"Q1ABC,ROOKSBY,,ALMA,,+8512", "field 5: \"+8512\" is no date YYDDD"},
      {"Q1ABC,ROOKSBY,,ALMA,,,,,,OTTERMEAD,PA,17345-1234", "field 11: \"17345-1234\" is no ZIP"},
      {"Q1ABC,ROOKSBY,,ALMA,,,,,,OTTERMEAD,PA,1734", "field 11: \"1734\" is no ZIP"},
      {"Q1ABC,ROOKSBY,,ALMA,,,,,,OTTERMEAD,PA,1734 ", "field 11: \"1734 \" is no ZIP"},
      {"Q1ABC,ROOKSBY,,ALMA,,,,,,OTTERMEAD,PEN,17345", "field 10: \"PEN\" is no state code"},
      {"Q1ABC,ROOKSBY,,ALMA,,,,,,OTTERMEAD,P1,17345", "field 10: \"P1\" is no state code"},
      {"Q1ABC,\xC3\x89TIENNE,,ALMA", "holds the non-ASCII byte 0xC3 at column 7"},
      {good + ",EXTRA", "16 fields; a record has at most 15"},
      {line_of(509), ""},
      {line_of(510), "512 characters with the call sign in key form"},
      {"Q1ABC,ROOK\x1aSBY,,ALMA", "holds a Ctrl-Z byte"},
      {std::string("Q1ABC,ROOK\0SBY,,ALMA", 20), "holds a NUL byte"},
      {"Q1ABC,ROOK\rSBY,,ALMA", "holds a CR byte"},
      {"Q1ABC,Q2XY\r", ""},
      {"Q1ABC,Q2", "forwarding target \"Q2\" is not a call sign"},
      {"Q1ABC, Q2XY", "forwarding target \" Q2XY\" is not a call sign"},
      {"Q1ABC,QA2XYZ-7", "forwarding target \"QA2XYZ-7\" is not a call sign"},
      {"Q1ABC,W3ABCD", "forwarding target \"W3ABCD\" is not a call sign"},
      {"Q1ABC,q2xy", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Records records;
    // Each case has its own Diagnostics, as the fixture's would carry one case's error into the
    // next and spoil the count.
    Diagnostics d;
    Progress quiet;
    read_records_text(good + "\n\n" + c.line + "\n", records, d, quiet);
    if (c.error.empty()) {
      EXPECT_FALSE(d.failed()) << d.errors()[0];
      EXPECT_EQ(records.lines.size(), 2u);
    } else {
      ASSERT_EQ(d.error_count(), 1u);
      // rfind with position 0 can match only at the start, so this tests a prefix; the message may
      // go on after it.
      EXPECT_EQ(d.errors()[0].rfind("line 3: " + c.error, 0), 0u) << d.errors()[0];
      // The refused line is not kept, while the good record before it is.
      EXPECT_EQ(records.lines.size(), 1u);
    }
  }
}

TEST_F(MkbookTest, RefusesIndexesBeyondTheirLimits) {
  std::string text;
  // Makes 676 call signs from Q1AAA to Q1AZZ; i = 27 gives Q1ABB.
  for (int i = 0; i < 26 * 26; ++i) {
    text += family_record(std::string("Q1A") + static_cast<char>('A' + i / 26) +
                       static_cast<char>('A' + i % 26),
                   "ROOKSBY", "ALMA") +
            "\n";
  }
  Options options;
  options.block_size = 1;  // about 50000 bytes: one entry a byte is too many
  EXPECT_FALSE(build(text, options));
  EXPECT_NE(errors().find("callbkc.idx would need"), std::string::npos) << errors();
  EXPECT_NE(errors().find("use a block size of at least 2"), std::string::npos) << errors();
  // The limit is checked before anything is put in place, so a refused build leaves no data file
  // without its index.
  EXPECT_FALSE(dir.exists("callbkc.dat"));

  // The block sizes sit on either side of what the headers can hold: 65535 is the largest 16-bit
  // number, and 9999999 has seven digits, which leaves a NUL in the eight-byte text field where
  // 10000000 would fill it. The other rows go outside the entry sizes allowed for a family: 6 is
  // enough for a call sign and 5 is not, 5 is enough for a ZIP and 4 is not.
  struct Case {
    Layout layout;
    int32_t block;
    Family family;
    int entry_size;
    bool ok;
  } cases[] = {
      {Layout::kOld, 65535, Family::kCall, 6, true},
      {Layout::kOld, 65536, Family::kCall, 8, false},
      {Layout::kCurrent, 9999999, Family::kZip, 5, true},
      {Layout::kCurrent, 10000000, Family::kZip, 6, false},
      {Layout::kCurrent, 0, Family::kZip, 6, false},
      {Layout::kCurrent, 4096, Family::kCall, 5, false},
      {Layout::kCurrent, 4096, Family::kName, 19, false},
      {Layout::kCurrent, 4096, Family::kState, 40, false},
      {Layout::kCurrent, 4096, Family::kZip, 4, false},
  };
  for (const Case& c : cases) {
    Options o;
    o.layout = c.layout;
    o.block_size = c.block;
    o.entry_size[static_cast<int>(c.family)] = c.entry_size;
    // check_options answers with the text of the complaint, so empty means accepted. Families that
    // a case doesn't name keep their default entry size.
    EXPECT_EQ(check_options(o).empty(), c.ok) << c.block << " " << c.entry_size;
  }
}

TEST_F(MkbookTest, WarnsAboutCallSignsTheReaderFindsOnlyOnce) {
  ASSERT_TRUE(build(family_record("Q1ABC", "ROOKSBY", "ALMA") + "\n" + "Q4AAA,Q4BBB\n" + "Q4BBB,Q4AAA\n" +
                    "q1abc,Q2XY\n"))
      << errors();
  ASSERT_EQ(diag.warnings().size(), 4u);
  EXPECT_EQ(diag.warnings()[0], "line 2: forwarding from Q4AAA leads round in a loop");
  EXPECT_EQ(diag.warnings()[1], "line 3: forwarding from Q4BBB leads round in a loop");
  EXPECT_EQ(diag.warnings()[2],
            "line 4: forwarding from Q1ABC to Q2XY, which is not in the callbook");
  EXPECT_EQ(diag.warnings()[3],
            "line 4: call sign Q1ABC is also on line 1; a search by call sign finds only that one");
}

// A user who asks for any call sign on a loop, or on a chain into one, meets
// the loop: each such line is named once, in line order, whichever line the
// input gives first.
TEST(MkbookLoops, NameEveryLineThatLeadsRound) {
  const std::string station = family_record("Q1EE", "ROOKSBY", "ALMA") + "\n";
  struct Case {
    std::string records;
    std::vector<uint32_t> lines;  // warned about
  } cases[] = {
      {"Q1AA,Q1BB\nQ1BB,Q1AA\n", {1, 2}},
      {"Q1AA,Q1AA\n", {1}},
      {"Q1AA,Q1CC\nQ1BB,Q1AA\nQ1CC,Q1BB\n", {1, 2, 3}},
      {"Q1CC,Q1AA\nQ1AA,Q1BB\nQ1BB,Q1AA\nQ1DD,Q1CC\n", {1, 2, 3, 4}},  // chains both sides
      {"Q1AA,Q1BB\nQ1BB,Q1AA\nQ1CC,Q1AA\n", {1, 2, 3}},
      {station + "Q1FF,Q1EE\nQ1GG,Q1FF\n", {}},                           // a chain that ends
      {family_record("Q1BB", "X", "Y") + "\nQ1AA,Q1BB\nQ1BB,Q1AA\n", {}},       // the first Q1BB ends it
  };
  for (const Case& c : cases) {
    Records records;
    Diagnostics diag;
    Progress quiet;
    read_records_text(c.records, records, diag, quiet);
    ASSERT_FALSE(diag.failed()) << c.records;
    std::vector<std::string> expected;
    for (uint32_t n : c.lines) {
      // Line n is records.lines[n - 1] because these texts have no blank lines and reading keeps
      // the input order. The first six characters are the key form, which written_call turns back
      // into the form the messages use.
      expected.push_back("line " + std::to_string(n) + ": forwarding from " +
                         written_call(std::string(records.line(records.lines[n - 1]), 6)) +
                         " leads round in a loop");
    }
    std::vector<std::string> loops;
    for (const std::string& w : diag.warnings()) {
      // Picks out the loop warnings, so that others, such as one for the call sign given twice in
      // the last case, don't disturb the comparison. Comparing whole vectors then also checks the
      // order and that no line is named twice.
      if (w.find("loop") != std::string::npos) loops.push_back(w);
    }
    EXPECT_EQ(loops, expected) << c.records;
  }
}

// The dialogue raises every typed key, so a key field in lower case would
// never match: its letters are raised, and only its.
TEST_F(MkbookTest, RaisesTheFieldsUsersSearchByToUpperCase) {
  Records records;
  Progress quiet;
  read_records_text("q1abc,Rooksby,jr,Alma,q,85123,,,1 mill road,Otter mead,pa,a1b2c,e,q2xy,cw\n" +
                        family_record("Q1ABD", "ROOKSBY", "ALMA") + "\nq4aaa,q1abc\n",
                    records, diag, quiet);
  ASSERT_FALSE(diag.failed()) << errors();
  ASSERT_EQ(records.lines.size(), 3u);
  // Raised are the call sign, both names, the initial, city, state and ZIP. The suffix "jr", the
  // street and the last three fields stay in lower case.
  EXPECT_EQ(std::string(records.line(records.lines[0])),
            "Q 1ABC,ROOKSBY,jr,ALMA,Q,85123,,,1 mill road,OTTER MEAD,PA,A1B2C,e,q2xy,cw\n");
  EXPECT_EQ(std::string(records.line(records.lines[2])), "Q 4AAA,q1abc\n");
  // The third line had a lower-case call sign too but isn't counted: putting a call sign in key
  // form is not a raised field. Only the first line had other fields changed.
  EXPECT_EQ(records.raised_lines, 1u);
}

// The call-sign menu takes a line of three characters as a command, so such a
// station is found by no one: one warning names every one of them.
TEST_F(MkbookTest, WarnsAboutCallSignsTheMenuTakesAsCommands) {
  ASSERT_TRUE(build(family_record("Q7N", "ROOKSBY", "ALMA") + "\n" + family_record("Q1ABC", "X", "Y") +
                    "\nM5U,Q1ABC\nq2xy,Q7N\n"))
      << errors();
  ASSERT_EQ(diag.warnings().size(), 1u);
  EXPECT_EQ(diag.warnings()[0],
            "2 call signs have three characters, which the call-sign menu takes as a command, so"
            " users cannot look them up: Q7N (line 1), M5U (line 3)");

  // A national file has hundreds: the warning stays one line of ten names.
  std::string many;
  for (char c = 'A'; c <= 'L'; ++c) many += family_record(std::string("Q7") + c, "ROOKSBY", "ALMA") + "\n";
  // Drops the first build's warning, which would otherwise make the count below 2.
  diag = Diagnostics();
  ASSERT_TRUE(build(many)) << errors();
  ASSERT_EQ(diag.warnings().size(), 1u);
  EXPECT_NE(diag.warnings()[0].find("Q7J (line 10) and 2 more"), std::string::npos)
      << diag.warnings()[0];
}

// A damaged records file can hold a line of megabytes; its message may not.
TEST_F(MkbookTest, MessagesQuoteAtMost80CharactersOfALine) {
  // The limit applies to the part that is quoted, not to the line: the first case has no comma, so
  // all of it is the call sign, while the second quotes only its forwarding target and gives that
  // part's length, 300.
  struct Case {
    std::string line;
    std::string quoted;  // what the message quotes of it
  } cases[] = {
      {std::string(10'000'000, 'Q'), "\"" + std::string(80, 'Q') + "...\" (10000000 characters)"},
      {"Q1ABC," + std::string(300, 'Z'), "\"" + std::string(80, 'Z') + "...\" (300 characters)"},
  };
  for (const Case& c : cases) {
    Records records;
    Diagnostics d;
    Progress quiet;
    read_records_text(c.line + "\n", records, d, quiet);
    ASSERT_EQ(d.errors().size(), 1u);
    EXPECT_LT(d.errors()[0].size(), 300u);
    EXPECT_NE(d.errors()[0].find(c.quoted), std::string::npos) << d.errors()[0];
  }
  std::vector<WhitePage> pages;
  Diagnostics d;
  // The white-pages reader has the same limit on its quotes.
  read_whitepages_text(std::string(100000, '7') + " text\n", pages, d);
  ASSERT_EQ(d.errors().size(), 1u);
  EXPECT_EQ(d.errors()[0], "line 1: \"" + std::string(80, '7') +
                               "...\" (100000 characters) is not a call sign");
}

// The sample's marker goes in with the files and keeps the shrink guard off
// that callbook; only a regular file marks it, and a build of the node's own
// data into the same directory takes the mark away.
TEST_F(MkbookTest, TheSamplesMarkerKeepsTheShrinkGuardOff) {
  std::string ten;
  for (int i = 0; i < 10; ++i) {
    ten += family_record("Q1A" + std::string(1, char('A' + i)), "ROOKSBY", "ALMA") + "\n";
  }
  Options sample;
  sample.sample = true;
  ASSERT_TRUE(build(ten, sample)) << errors();
  EXPECT_EQ(dir.read(kSampleMarker), std::string(kSampleMarkerText));
  EXPECT_EQ(shrink_problem(dir.path(), 4, "--allow-shrink"), "");

  ASSERT_TRUE(build(ten)) << errors();
  EXPECT_FALSE(dir.exists(kSampleMarker));
  EXPECT_EQ(shrink_problem(dir.path(), 4, "--allow-shrink"),
            "this build keeps 4 stations of the 10 in " + dir.path() +
                ", under half; nothing written (--allow-shrink builds it all the same)");
  std::filesystem::create_directories(dir.file("elsewhere"));
  dir.write("elsewhere/SAMPLE", "");
  for (auto plant : {+[](const std::string& at) { std::filesystem::create_directories(at); },
                     +[](const std::string& at) {
                       std::filesystem::create_symlink("elsewhere/SAMPLE", at);
                     }}) {
    plant(dir.file(kSampleMarker));
    EXPECT_NE(shrink_problem(dir.path(), 4, "--allow-shrink"), "");
    std::filesystem::remove(dir.file(kSampleMarker));
  }
}

// Temporaries are named after their build's process; one whose process is
// gone can only be the leftover of a build killed before its renames.
TEST_F(MkbookTest, RemovesTemporariesOfBuildsThatDidNotFinish) {
  // A child that has ended and been waited for gives a process number that was real and now
  // belongs to no running process.
  pid_t gone = fork();
  // _exit leaves at once, without running the test program's exit handlers or flushing its copied
  // output buffers a second time.
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  // Until it is waited for, an ended child remains as a zombie and its number still counts as an
  // existing process.
  waitpid(gone, nullptr, 0);
  const std::string dead = ".tmp" + std::to_string(gone);
  // The parent is certain to be another process than this one. The test's own number would not do,
  // as the build names its own temporaries with it.
  const std::string live = ".tmp" + std::to_string(getppid());
  const std::vector<std::string> stale = {"callbkc.idx" + dead, "callbkz.dat" + dead};
  // Each is kept for a different reason: its process still exists, it isn't a callbook file, or
  // its ending has no process number.
  const std::vector<std::string> kept = {"callbkn.dat" + live, "notes.txt" + dead,
                                         "callbks.idx.tmpX"};
  for (const std::vector<std::string>* names : {&stale, &kept}) {
    for (const std::string& name : *names) dir.write(name, "left over");
  }
  ASSERT_TRUE(build(family_record("Q1ABC", "ROOKSBY", "ALMA") + "\n")) << errors();
  for (const std::string& name : stale) EXPECT_FALSE(dir.exists(name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(dir.exists(name)) << name;
  ASSERT_EQ(diag.warnings().size(), 2u);
  for (const std::string& w : diag.warnings()) {
    EXPECT_NE(w.find(", left by a build that did not finish"), std::string::npos) << w;
  }

  // write_whitepages clears the leftovers of its own files in its own directory in the same way.
  std::vector<WhitePage> pages;
  read_whitepages_text("Q1ABC CW\n", pages, diag);
  dir.write("wp/MOLK_WP.DAT" + dead, "left over");
  ASSERT_TRUE(write_whitepages(pages, dir.file("wp"), diag));
  EXPECT_FALSE(dir.exists("wp/MOLK_WP.DAT" + dead));
}

TEST(MkbookWhitePages, FilesSortedByCallSignInTheLookupsForm) {
  const std::string long_text(161, 'T');
  std::vector<WhitePage> pages;
  Diagnostics diag;
  // Covers what the reader evens out: lower case, a CR LF end, a blank line and the "-7", which is
  // dropped here although the records reader refuses it. The text of 161 characters is the longest
  // that fits.
  read_whitepages_text("q2xy Packet BBS, evenings\r\n\nQA9Z " + long_text + "\nQ1ABC-7 CW\n", pages,
                       diag);
  ASSERT_FALSE(diag.failed());
  TempDir dir;
  ASSERT_TRUE(write_whitepages(pages, dir.file("wp"), diag));

  std::string index = dir.read("wp/MOLK_WP.NDX");
  std::string data = dir.read("wp/MOLK_WP.DAT");
  // An index entry is 7 bytes of call sign and a 4-byte record number; a data record is 32 bytes
  // of call sign and 162 of text. The longest text therefore still has one NUL after it.
  ASSERT_EQ(index.size(), 3u * 11);
  ASSERT_EQ(data.size(), 3u * 194);
  const char* calls[] = {"Q1ABC", "Q2XY", "QA9Z"};
  const std::string texts[] = {"CW", "Packet BBS, evenings", long_text};
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(calls[n]);
    std::string entry = index.substr(11 * n, 11);
    EXPECT_EQ(entry.substr(0, 7), calls[n] + std::string(7 - strlen(calls[n]), '\0'));
    // The number counts records from 0, not bytes. Both files are in call-sign order, so entry n
    // points to record n.
    EXPECT_EQ(platform::GetFixed32(reinterpret_cast<const uint8_t*>(entry.data()) + 7),
              static_cast<uint32_t>(n));
    std::string rec = data.substr(194 * n, 194);
    EXPECT_EQ(rec.substr(0, 32), calls[n] + std::string(32 - strlen(calls[n]), '\0'));
    EXPECT_EQ(rec.substr(32), texts[n] + std::string(162 - texts[n].size(), '\0'));
  }
}

TEST(MkbookWhitePages, RefusesWhatTheLookupCannotShow) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"Q2XY " + std::string(162, 'T'), "line 1: the text is 162 characters; at most 161 fit"},
      {"Q2XY", "line 1: no text after the call sign"},
      {"Q2XY/M text", "line 1: \"Q2XY/M\" is not a call sign"},
      {"2XY text", "line 1: \"2XY\" is not a call sign"},
      {"Q2XY one\nq2xy two", "line 2: call sign Q2XY is already on line 1"},
  };
  for (const Case& c : cases) {
    std::vector<WhitePage> pages;
    Diagnostics diag;
    read_whitepages_text(c.text, pages, diag);
    TempDir dir;
    // A fault may be found while reading or only when writing. If reading passed, writing has to
    // refuse; either way there must be exactly one error and no index file.
    if (!diag.failed()) {
      EXPECT_FALSE(write_whitepages(pages, dir.path(), diag));
    }
    ASSERT_EQ(diag.errors().size(), 1u) << c.text;
    EXPECT_EQ(diag.errors()[0], c.error);
    EXPECT_FALSE(dir.exists("MOLK_WP.NDX"));
  }
}

TEST(MkbookProgress, ShownWhenAskedForOrOnceTheInputIsLarge) {
  std::ostringstream quiet_out, forced_out;
  Progress quiet(&quiet_out, false), forced(&forced_out, true);
  // Both get the same calls, so the outputs differ only through the second constructor argument.
  // The forced one shows the step, but even there 99999 records are too few for a line of their
  // own.
  for (Progress* p : {&quiet, &forced}) {
    p->step("sorting");
    p->record_read(99999);
  }
  EXPECT_EQ(quiet_out.str(), "");
  EXPECT_EQ(forced_out.str(), "torvel-mkbook: sorting\n");
  // The 100000th record switches the quiet one on. It stays on for the steps that follow, and the
  // earlier "sorting" is not made up for.
  quiet.record_read(100000);
  quiet.step("writing");
  EXPECT_EQ(quiet_out.str(), "torvel-mkbook: 100000 records read\ntorvel-mkbook: writing\n");
}

}  // namespace
}  // namespace torvel::mkbook
