#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callbook/call_lookup.h"
#include "present/display.h"
#include "tests/callbook_support.h"

namespace torvel::callbook {
namespace {

using testing::book_record;

class CallLookupTest : public testing::CallbookFixture {
 protected:
  void SetUp() override {
    CallbookFixture::SetUp();
    // In call-sign order: suffix, digit, prefix.
    lines_ = {
        testing::kFirstLine,
        book_record("Q 1AB ", "ADAMS"),
        "Q 2AB ,Q1XYZ",  // forwards to Q1XYZ
        "Q 1AC ,QA1LOP",
        "Q 2AC ,Q1AB-X",  // forwards to a call sign that is no call sign
        "Q 1BBB,SOLO,",   // two commas: an ordinary record
        "Q 1CCC NOCOMMA",
        "Q 1LOP,Q1LOQ",   // Q1LOP -> Q1LOQ -> Q1LOP ...
        "QA1LOP,Q1LOP",
        "Q 1LOQ,QA1LOP",
        book_record("Q 1XYZ", "BAKER"),
        book_record("Q 1ZZZ", "LAST"),
    };
    testing::write_book(dir, Family::kCall, lines_, 4096);
  }

  // What a record shown in full prints for the record line.
  std::string displayed(const std::string& line) {
    return printed_by(in_full(), {line}, 0, 1);
  }

  std::string lookup(const char* text) {
    EXPECT_EQ(-1, status_of([&] { call_sign_lookup(book, text); })) << text;
    return take_output();
  }

  std::vector<std::string> lines_;
};

TEST_F(CallLookupTest, ShowsTheRecordOrSaysItIsNotThere) {
  EXPECT_EQ(displayed(lines_[1]), lookup("q1ab"));
  EXPECT_EQ(displayed(lines_[10]), lookup("Q1XYZ"));
  EXPECT_EQ(displayed(lines_[5]), lookup("Q1BBB"));  // two commas
  EXPECT_EQ(displayed(lines_[6]), lookup("Q1CCC"));  // no comma
  EXPECT_EQ("<30>\n", lookup("Q1XYA"));            // between two records
  EXPECT_EQ("<30>\n", lookup("Q1AB-7"));           // rejected: no search
  EXPECT_EQ("<30>\n", lookup("1QAB"));
  EXPECT_EQ(displayed(lines_[11]), lookup("Q1ZZZZ"));  // the tail is ignored
  EXPECT_EQ("<30>\n", lookup("Q9ZZZ"));                  // after the last record
}

TEST_F(CallLookupTest, FollowsForwardingRecords) {
  EXPECT_EQ("<31>\n" + displayed(lines_[10]), lookup("Q2AB"));
  EXPECT_EQ("<31>\n<30>\n", lookup("Q2AC"));  // the new call sign is rejected
  // Q1AC -> QA1LOP -> Q1LOP -> Q1LOQ -> QA1LOP again.
  EXPECT_EQ("<31>\n<31>\n<31>\n<31>\n<30>\n", lookup("Q1AC"));
}

TEST_F(CallLookupTest, ALongChainStopsAfterSixteenHops) {
  // Q 1AAA -> Q1AAB -> ... -> Q1AAZ: 25 forwarding records in a row.
  std::vector<std::string> lines = {testing::kFirstLine};
  for (char c = 'A'; c <= 'Z'; ++c) {
    std::string line = std::string("Q 1AA") + c;
    lines.push_back(c < 'Z' ? line + ",Q1AA" + static_cast<char>(c + 1) : book_record(line, "END"));
  }
  testing::write_book(dir, Family::kCall, lines, 4096);
  std::string expected;
  for (int i = 0; i <= 16; ++i) expected += "<31>\n";
  EXPECT_EQ(expected + "<30>\n", lookup("Q1AAA"));
  // Nine hops from Q1AAQ reach the record.
  expected.clear();
  for (int i = 0; i < 9; ++i) expected += "<31>\n";
  EXPECT_EQ(expected + displayed(lines.back()), lookup("Q1AAQ"));
}

}  // namespace
}  // namespace torvel::callbook
