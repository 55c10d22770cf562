#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/path.h"
#include "base/text.h"
#include "platform/bytes.h"
#include "tests/support/test_support.h"
#include "whitepages/whitepages.h"

namespace torvel::whitepages {
namespace {

// Replacing as many bytes as the call has keeps the entry at kEntrySize with NULs after the call.
// A record of -1 is stored as 0xFFFFFFFF.
std::string index_entry(const std::string& call, int32_t record) {
  std::string e(kEntrySize, '\0');
  e.replace(0, call.size(), call);
  platform::PutFixed32(reinterpret_cast<uint8_t*>(e.data()) + kEntryRecordOffset,
                       static_cast<uint32_t>(record));
  return e;
}

// The text fills the record from byte 32; shorter texts are NUL-padded.
std::string data_record(const std::string& call, const std::string& text) {
  std::string r(kRecordSize, '\0');
  r.replace(0, call.size(), call);
  r.replace(kRecordTextOffset, text.size(), text);
  // A text longer than its field makes the string grow; the cut restores kRecordSize, so the
  // records after it stay aligned.
  return r.substr(0, kRecordSize);
}

class WhitePagesTest : public testing::RunFixture {
 protected:
  // The host directory the lookup is handed: the fixture's own by default.
  std::string host_dir = dir.path() + "/";

  void write_files(const std::string& index, const std::string& data,
                   const std::string& subdir = "wp/") {
    dir.write(subdir + "MOLK_WP.NDX", index);
    dir.write(subdir + "MOLK_WP.DAT", data);
  }

  std::string look_up(const std::string& call) {
    // The lookup rewrites its argument, so it gets a copy and the caller's string stays as given.
    char text[kPathField];
    snprintf(text, sizeof text, "%s", call.c_str());
    out.clear();
    lookup(host_dir.c_str(), text);
    return take_output();
  }
};

// Entry i names record count - 1 - i, so a lookup that used the entry's place
// in place of its record number would print the wrong text.
TEST_F(WhitePagesTest, EveryEntryIsFoundAndNothingBetween) {
  for (int count : {0, 1, 2, 3, 4, 7, 10}) {
    std::vector<std::string> calls;
    std::string index, data;
    for (int i = 0; i < count; ++i) {
      // Every second letter is used, B1X, D1X, F1X and so on, which keeps the entries sorted and
      // leaves C1X or E1X free as a call between two of them.
      calls.push_back(std::string(1, static_cast<char>('B' + 2 * i)) + "1X");
      index += index_entry(calls[i], count - 1 - i);
    }
    // Walking backwards puts calls[r] at record count - 1 - r. With three entries the data holds
    // F1X, D1X, B1X, and entry 0 (B1X) names record 2.
    for (int r = count - 1; r >= 0; --r) data += data_record(calls[r], "text of " + calls[r]);
    write_files(index, data);

    for (const std::string& call : calls) {
      EXPECT_EQ(look_up(call), "[18] text of " + call + "\n") << count << " entries";
    }
    // The empty call and A1X sort before the first entry, Z9Z after the last. With a count of 0
    // these three are the whole test.
    std::vector<std::string> missing = {"", "A1X", "Z9Z"};
    for (const std::string& call : calls) {
      missing.push_back(call + "A");  // just after the entry
      missing.push_back(std::string(1, static_cast<char>(call[0] + 1)) + "1X");  // between two
    }
    for (const std::string& call : missing) {
      EXPECT_EQ(look_up(call), "<37>\n") << call << " in " << count << " entries";
    }
  }
}

// An entry's call sign fills all seven bytes with no terminator: it names
// exactly those seven characters, and a longer call sign sorts after it.
TEST_F(WhitePagesTest, SevenCharacterEntryEndsAtItsField) {
  std::string data = data_record("Q1ABCDE", "seven") + data_record("Q1ABCDEF", "eight") +
                     data_record("Q1ABCDF", "next");
  write_files(index_entry("Q1ABCDE", 0) + index_entry("Q1ABCDF", 2), data);
  EXPECT_EQ(look_up("Q1ABCDE"), "[18] seven\n");
  EXPECT_EQ(look_up("Q1ABCDF"), "[18] next\n");
  for (const char* call : {"Q1ABCDEF", "Q1ABCD", "Q1ABCDEA"}) {
    EXPECT_EQ(look_up(call), "<37>\n") << call;
  }
}

TEST_F(WhitePagesTest, ShortTailOfIndexCountsForNothing) {
  std::string data = data_record("Q1ABC", "one") + data_record("Q2XY", "two");
  // The cut takes one byte off the entry's end, so the call itself is still in the file and only
  // the incomplete length can rule it out.
  write_files(index_entry("Q1ABC", 0).substr(0, kEntrySize - 1), data);
  EXPECT_EQ(look_up("Q1ABC"), "<37>\n");
  write_files(index_entry("Q1ABC", 0) + index_entry("Q2XY", 1).substr(0, kEntrySize - 1), data);
  EXPECT_EQ(look_up("Q1ABC"), "[18] one\n");
  EXPECT_EQ(look_up("Q2XY"), "<37>\n");
}

TEST_F(WhitePagesTest, EveryFailurePrintsOnlyMessage37) {
  // Record 0 is Q0Z's and record 1 is Q1ABC's: an entry for Q1ABC naming 0 reaches a whole record
  // of the wrong call, and one naming 2 points just past the end.
  std::string two = data_record("Q0Z", "zero") + data_record("Q1ABC", "one");
  struct Case {
    const char* what;
    std::string index;
    std::string data;
    const char* index_dir;
    const char* data_dir;
  } cases[] = {
      {"record past the end", index_entry("Q1ABC", 2) + index_entry("Q2XY", 1), two, "wp/", "wp/"},
      {"record cut short", index_entry("Q1ABC", 1), two.substr(0, two.size() - 1), "wp/", "wp/"},
      {"negative record", index_entry("Q1ABC", -1) + index_entry("Q2XY", 1), two, "wp/", "wp/"},
      {"record of another call", index_entry("Q1ABC", 0), two, "wp/", "wp/"},
      {"record call longer", index_entry("Q1ABC", 0), data_record("Q1ABCD", "x"), "wp/", "wp/"},
      {"no data file", index_entry("Q1ABC", 1), two, "wp/", "elsewhere/"},
      {"no directory", index_entry("Q1ABC", 1), two, "elsewhere/", "elsewhere/"},
  };
  for (const Case& c : cases) {
    // Each case needs its own directory, or files left by an earlier case would supply the ones
    // this case leaves out.
    testing::TempDir fresh;
    host_dir = fresh.path() + "/";
    fresh.write(std::string(c.index_dir) + "MOLK_WP.NDX", c.index);
    fresh.write(std::string(c.data_dir) + "MOLK_WP.DAT", c.data);
    EXPECT_EQ(look_up("Q1ABC"), "<37>\n") << c.what;
  }
}

TEST_F(WhitePagesTest, CallIsLookedUpAndLeftInItsNormalForm) {
  // The empty call has an entry of its own, so an input reduced to nothing shows up as a hit and
  // not as a plain failure.
  write_files(index_entry("", 0) + index_entry("Q1ABC", 1) + index_entry("Q2XY", 2),
              data_record("", "empty") + data_record("Q1ABC", "one") + data_record("Q2XY", "two"));
  // Leading blanks are dropped, then the call ends at the first blank, '/' or '-': "  Q2XY-7 x"
  // gives "Q2XY", while "/Q1ABC" gives the empty call.
  struct Case {
    const char* given;
    const char* normal;
    const char* printed;
  } cases[] = {
      {"Q2XY  ", "Q2XY", "[18] two\n"},
      {" Q1ABC", "Q1ABC", "[18] one\n"},
      {"Q2XY/M", "Q2XY", "[18] two\n"},
      {"  Q2XY-7 x", "Q2XY", "[18] two\n"},
      {"", "", "[18] empty\n"},
      {"   ", "", "[18] empty\n"},
      {"/Q1ABC", "", "[18] empty\n"},
  };
  for (const Case& c : cases) {
    char call[16];
    copy_text(call, c.given);
    lookup(host_dir.c_str(), call);
    EXPECT_STREQ(call, c.normal) << '"' << c.given << '"';
    EXPECT_EQ(take_output(), c.printed) << '"' << c.given << '"';
  }
}

TEST_F(WhitePagesTest, TextEndsAtItsTerminatorOrTheRecordsLastByte) {
  std::string longest(kRecordSize - kRecordTextOffset - 1, 'a');
  // This text leaves no room for a NUL, so reading on past the record would print the start of
  // Q3Z's.
  std::string unterminated(kRecordSize - kRecordTextOffset, 'b');
  write_files(index_entry("Q1ABC", 0) + index_entry("Q2XY", 1),
              data_record("Q1ABC", longest) + data_record("Q2XY", unterminated) +
                  data_record("Q3Z", "next record"));
  EXPECT_EQ(look_up("Q1ABC"), "[18] " + longest + "\n");
  EXPECT_EQ(look_up("Q2XY"), "[18] " + unterminated + "\n");
}

// A path that does not fit its field must not be cut to a shorter name that
// opens some other file.
TEST_F(WhitePagesTest, HostDirectoryTooLongForThePathIsNotCut) {
  std::string index = index_entry("Q1ABC", 0);
  std::string data = data_record("Q1ABC", "one");
  write_files(index, data);
  // These are the names left when the last character is cut off. Their contents are valid, so a
  // cut path would print "one" and be noticed.
  dir.write("wp/MOLK_WP.ND", index);
  dir.write("wp/MOLK_WP.DA", data);
  std::string base = dir.path() + "/";
  // One byte of the field is kept for the NUL.
  size_t longest_dir = kPathField - 1 - strlen(kDirectory) - strlen(kIndexName);
  ASSERT_LT(base.size(), longest_dir);

  // Repeated slashes lengthen the path without changing the directory it names, so the two lookups
  // differ only in one byte of length.
  host_dir = base + std::string(longest_dir - base.size(), '/');
  EXPECT_EQ(look_up("Q1ABC"), "[18] one\n");
  host_dir = base + std::string(longest_dir + 1 - base.size(), '/');
  EXPECT_EQ(look_up("Q1ABC"), "<37>\n");
}

}  // namespace
}  // namespace torvel::whitepages
