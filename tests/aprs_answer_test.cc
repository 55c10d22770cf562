#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aprs/answer.h"
#include "aprs/lookup.h"
#include "aprs/message.h"
#include "tests/callbook_support.h"

namespace torvel::aprs {
namespace {

constexpr int kYear = 2025;

const char kTensbyPia[] =
    "QD2T  ,TENSBY,JR,PIA,X,01321,19303,29064,333 OLD FORGE ROAD,KESTREL HILL,PA,17372,A,,"
    "QSL VIA BUREAU";

std::string name_line(const char* call, const char* given, const char* city) {
  return std::string(call) + ",TENSBY,," + given + ",Q,01321,19303,29064,1 MILL ROAD," + city +
         ",PA,17301,A,,";
}

// What a radio can show: every answer keeps to the message text rule.
void expect_sendable(const std::string& answer) {
  EXPECT_TRUE(is_message_text(answer)) << answer << " (" << answer.size() << ")";
}

TEST(AnswerTest, Questions) {
  struct Case {
    const char* text;
    QuestionKind kind;
    const char* call_or_surname = "";
    const char* given = "";
  };
  const Case cases[] = {
      {"QD2T", QuestionKind::kCall, "QD2T"},
      {"  qd2t ", QuestionKind::kCall, "QD2T"},
      {"QD2T-7", QuestionKind::kCall, "QD2T"},
      {"N1ABC", QuestionKind::kCall, "N1ABC"},
      {"QA1ABC", QuestionKind::kCall, "QA1ABC"},
      {"N TENSBY", QuestionKind::kName, "TENSBY"},
      {"n  tensby pia ", QuestionKind::kName, "TENSBY", "PIA"},
      {"N TENSBY MARY ANN", QuestionKind::kName, "TENSBY", "MARY ANN"},
      {"Q1ABCD", QuestionKind::kHelp},  // a suffix of four letters
      {"Q1AB-X", QuestionKind::kHelp},
      {"1QAB", QuestionKind::kHelp},
      {"QD2T QD2T", QuestionKind::kHelp},
      {"N", QuestionKind::kHelp},
      {"?", QuestionKind::kHelp},
      {"H", QuestionKind::kHelp},
      {"help", QuestionKind::kHelp},
      {"", QuestionKind::kHelp},
  };
  for (const Case& c : cases) {
    const Question q = parse_question(c.text);
    ASSERT_EQ(c.kind, q.kind) << c.text;
    if (c.kind == QuestionKind::kCall) {
      EXPECT_EQ(c.call_or_surname, q.call) << c.text;
    }
    if (c.kind == QuestionKind::kName) {
      EXPECT_EQ(c.call_or_surname, q.surname) << c.text;
      EXPECT_EQ(c.given, q.given) << c.text;
    }
  }
}

TEST(AnswerTest, AStationsLine) {
  const Station pia = station_of_line(kTensbyPia);
  EXPECT_EQ("QD2T: Pia X Tensby Jr, Kestrel Hill PA, exp 2029-03-05",
            station_answer(pia, kYear));
  EXPECT_EQ("QH0GQ now QD2T: Pia X Tensby Jr, Kestrel Hill PA, exp 2029-03-05",
            station_answer(pia, kYear, "QH0GQ"));

  Station s = pia;
  s.expiry = "";  // no date, no expiry
  s.suffix = "III";
  s.surname = "O'BRIEN-SMYTHE";
  EXPECT_EQ("QD2T: Pia X O'Brien-Smythe III, Kestrel Hill PA", station_answer(s, kYear));
  s = pia;
  s.expiry = "20001";  // lapsed
  s.city = "KESTREL|HILL~ \x80 EAST";
  EXPECT_EQ("QD2T: Pia X Tensby Jr, Kestrel Hill East PA, exp 2020-01-01",
            station_answer(s, kYear));
  s.expiry = "29999";  // a day past the year's end is no date
  s.given = s.initial = s.surname = s.suffix = s.city = s.state = "";
  EXPECT_EQ("QD2T: in the callbook", station_answer(s, kYear));
}

TEST(AnswerTest, LongFieldsAreCutAndTheLineStaysWhole) {
  Station s = station_of_line(kTensbyPia);
  s.call = "QA1ABC";
  s.given = "BARTHOLOMEW";
  s.surname = "WORTHINGTON-FEATHERSTONEHAUGH";
  s.suffix = "III";
  s.city = "NORTH KESTREL HILL JUNCTION";
  EXPECT_EQ("QA1ABC: B Worthington, North Kestrel Hill PA, exp 2029-03-05",
            station_answer(s, kYear));
  const std::string forwarded = station_answer(s, kYear, "QB1XYZ");
  EXPECT_EQ(0u, forwarded.find("QB1XYZ now QA1ABC: ")) << forwarded;
  EXPECT_NE(std::string::npos, forwarded.find(" PA, exp 2029-03-05")) << forwarded;
  expect_sendable(forwarded);

  // Fields of 80 characters: what is left is still the call, the state and
  // the expiry, in a whole line.
  s.given = s.surname = s.city = std::string(80, 'W');
  const std::string longest = station_answer(s, kYear, "QB1XYZ");
  expect_sendable(longest);
  EXPECT_EQ(kMaxTextChars, longest.size()) << longest;
  EXPECT_EQ(0u, longest.find("QB1XYZ now QA1ABC: W Www")) << longest;
  EXPECT_EQ(longest.size() - 19, longest.find(" PA, exp 2029-03-05")) << longest;
}

TEST(AnswerTest, NotFoundNameAndHelpLines) {
  EXPECT_EQ("Q0ZZ: not in the callbook", not_found_answer("Q0ZZ"));
  EXPECT_EQ("Q1FW now Q0ZZ: not in the callbook", not_found_answer("Q1FW", "q0zz"));

  const Question tensby = parse_question("N TENSBY PIA");
  const Station pia = station_of_line(kTensbyPia);
  EXPECT_EQ("TENSBY PIA: QD2T Kestrel Hill PA", name_answer(tensby, {pia}, 1, false));
  EXPECT_EQ("TENSBY PIA: QD2T Kestrel Hill PA, +2 more", name_answer(tensby, {pia}, 3, false));
  EXPECT_EQ("TENSBY PIA: QD2T Kestrel Hill PA, QD2T Kestrel Hill PA, +many more",
            name_answer(tensby, {pia, pia, pia}, 999, true));
  EXPECT_EQ("TENSBY PIA: not in the callbook", name_answer(tensby, {}, 0, false));

  // A long name asked and a long city: one station, its city cut.
  Station far = pia;
  far.city = std::string(60, 'K');
  const std::string cut = name_answer(parse_question("N " + std::string(40, 'T')), {far, pia},
                                      5, false);
  expect_sendable(cut);
  EXPECT_EQ(0u, cut.find(std::string(30, 'T') + ": QD2T Kkk")) << cut;
  EXPECT_EQ(cut.size() - 12, cut.find(" PA, +4 more")) << cut;

  expect_sendable(help_answer());
  expect_sendable(unavailable_answer());
}

class AnswerLookupTest : public testing::CallbookFixture {
 protected:
  void SetUp() override {
    CallbookFixture::SetUp();
    // In call-sign order: suffix, digit, prefix.
    testing::write_book(dir, callbook::Family::kCall,
                        {testing::kFirstLine, "Q 1FW ,Q0ZZ", "QH0GQ ,QD2T", kTensbyPia}, 64);
    testing::write_book(dir, callbook::Family::kName,
                        {testing::kFirstLine, name_line("QF9FPP", "EDDA", "OTTERMEAD"),
                         name_line("Q 7JW ", "HUGO", "KESTREL HILL"),
                         name_line("Q5PZO ", "KAI", "BRINDLEFORD"), kTensbyPia,
                         name_line("Q8FIA ", "UTA", "BRINDLEFORD"),
                         "Q 1ZZ ,WALLACE,,ZED,,01321,19303,29064,1 ROAD,TOWN,PA,17301,A,,"},
                        64);
  }

  std::string answer(const char* text) {
    return run([&] { return answer_question(book, parse_question(text), kYear); });
  }
};

TEST_F(AnswerLookupTest, AnswersFromTheCallbookAndPrintsNothing) {
  EXPECT_EQ("QD2T: Pia X Tensby Jr, Kestrel Hill PA, exp 2029-03-05", answer(" qd2t "));
  EXPECT_EQ("QH0GQ now QD2T: Pia X Tensby Jr, Kestrel Hill PA, exp 2029-03-05", answer("QH0GQ"));
  EXPECT_EQ("Q0ZZ: not in the callbook", answer("Q0ZZ"));
  EXPECT_EQ("Q1FW now Q0ZZ: not in the callbook", answer("Q1FW"));
  EXPECT_EQ("TENSBY: QF9FPP Ottermead PA, Q7JW Kestrel Hill PA, +3 more", answer("N TENSBY"));
  EXPECT_EQ("TENSBY PIA: QD2T Kestrel Hill PA", answer("n tensby pia"));
  EXPECT_EQ("TENSBY ZOE: not in the callbook", answer("N TENSBY ZOE"));
  EXPECT_EQ("WALLACE: Q1ZZ Town PA", answer("N WALLACE"));
  EXPECT_EQ("NOBODY: not in the callbook", answer("N NOBODY"));
  EXPECT_EQ(help_answer(), answer("HELP"));
  EXPECT_EQ("", take_output());
}

TEST_F(AnswerLookupTest, NameMatchesCountToTheirBound) {
  const NameMatches all =
      run([&] { return find_name_matches(book, "TENSBY", "", 2, kNameCountLimit); });
  EXPECT_EQ(ScanResult::kFound, all.result);
  EXPECT_EQ(5u, all.count);
  EXPECT_FALSE(all.count_capped);
  ASSERT_EQ(2u, all.lines.size());
  EXPECT_EQ(name_line("QF9FPP", "EDDA", "OTTERMEAD"), all.lines[0]);

  const NameMatches capped = run([&] { return find_name_matches(book, "TENSBY", "", 9, 3); });
  EXPECT_EQ(3u, capped.count);
  EXPECT_TRUE(capped.count_capped);
  EXPECT_EQ(3u, capped.lines.size());
}

TEST_F(AnswerLookupTest, ALineThatCannotBeReadGivesTheUnavailableLine) {
  testing::write_book(dir, callbook::Family::kCall,
                      {testing::kFirstLine, std::string("QD2T  ,TENS\0BY", 14)}, 64);
  EXPECT_EQ(unavailable_answer(), answer("QD2T"));
}

}  // namespace
}  // namespace torvel::aprs
