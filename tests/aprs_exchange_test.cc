#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aprs/copies.h"
#include "aprs/exchange.h"

namespace torvel::aprs {
namespace {

Address address(const char* text) { return parse_address(text).value_or(Address{}); }

ServiceStation station() { return {address("Q9BBS-5"), {address("WIDE2-1")}}; }

// A frame as the TNC passes it on: from `source`, through WIDE1-1 (repeated).
KissFrame heard_frame(const std::string& info, const char* source = "Q1USR-7", int port = 0) {
  UiFrame frame;
  frame.destination = address("APDR16");
  frame.source = address(source);
  frame.path = {address("WIDE1-1")};
  frame.path[0].repeated = true;
  frame.info = info;
  return {port, build_ui_frame(frame)};
}

// The monitor line of KISS bytes the station sends.
std::string sent(const std::vector<uint8_t>& kiss) {
  KissDecoder decoder;
  std::vector<KissFrame> frames;
  decoder.feed(kiss.data(), kiss.size(), frames);
  if (frames.size() != 1) return "not one frame";
  const ParsedFrame parsed = parse_ui_frame(frames[0].data.data(), frames[0].data.size());
  if (parsed.error != FrameError::kNone) return "no UI frame";
  return "[" + std::to_string(frames[0].port) + "] " + monitor_text(parsed.frame);
}

TEST(ExchangeTest, WhatAFrameAsks) {
  struct Case {
    KissFrame frame;
    Heard kind;
  };
  KissFrame garbage{0, {0x01, 0x02, 0x03}};
  const std::vector<Case> cases = {
      {heard_frame(":Q9BBS-5  :QD2T{12"), Heard::kQuestion},
      {heard_frame(":q9bbs-5  :qd2t"), Heard::kQuestion},
      {heard_frame(":Q9BBS-5  :ack01"), Heard::kAck},
      {heard_frame(":Q9BBS-5  :rej01"), Heard::kRej},
      {heard_frame(":Q9BBS-50 :QD2T{12"), Heard::kNotForUs},
      {heard_frame(":Q9BBS    :QD2T{12"), Heard::kNotForUs},
      {heard_frame(":BLN1     :QD2T"), Heard::kIgnored},
      {heard_frame(":Q9BBS-5  :PARM.A,B"), Heard::kIgnored},
      {heard_frame("}Q1USR-7>APRS,TCPIP::Q9BBS-5  :QD2T{12"), Heard::kIgnored},
      {heard_frame("!4903.50N/07201.75W-"), Heard::kIgnored},
      {heard_frame(":Q9BBS-5  :QD2T{12", "Q9BBS-5"), Heard::kIgnored},  // its own, echoed
      {garbage, Heard::kIgnored},
  };
  for (const Case& c : cases) {
    const HeardFrame heard = hear(c.frame, station());
    EXPECT_EQ(c.kind, heard.kind) << std::string(c.frame.data.begin(), c.frame.data.end());
    if (c.kind == Heard::kIgnored) {
      EXPECT_STRNE("", heard.why);
    }
  }
  const HeardFrame question = hear(heard_frame(":Q9BBS-5  :QD2T{MM}AA", "Q1USR-7", 2), station());
  EXPECT_EQ(2, question.port);
  EXPECT_EQ("Q1USR-7", address_text(question.sender));
  EXPECT_FALSE(question.sender.repeated);
  EXPECT_EQ("AA", question.message.replied_id);
}

TEST(ExchangeTest, TheFramesThatAnswer) {
  struct Case {
    const char* info;
    std::vector<std::string> frames;
  };
  const std::vector<Case> cases = {
      {":Q9BBS-5  :QD2T{12",
       {"[1] Q9BBS-5>APZTVL,WIDE2-1::Q1USR-7  :ack12",
        "[1] Q9BBS-5>APZTVL,WIDE2-1::Q1USR-7  :QD2T: Pia{0A"}},
      {":Q9BBS-5  :QD2T{MM}",
       {"[1] Q9BBS-5>APZTVL,WIDE2-1::Q1USR-7  :ackMM",
        "[1] Q9BBS-5>APZTVL,WIDE2-1::Q1USR-7  :QD2T: Pia{0A}MM"}},
      {":Q9BBS-5  :QD2T{MM}AA",
       {"[1] Q9BBS-5>APZTVL,WIDE2-1::Q1USR-7  :ackMM",
        "[1] Q9BBS-5>APZTVL,WIDE2-1::Q1USR-7  :QD2T: Pia{0A}MM"}},
      {":Q9BBS-5  :QD2T", {"[1] Q9BBS-5>APZTVL,WIDE2-1::Q1USR-7  :QD2T: Pia"}},
  };
  for (const Case& c : cases) {
    const HeardFrame heard = hear(heard_frame(c.info, "Q1USR-7", 1), station());
    ASSERT_EQ(Heard::kQuestion, heard.kind) << c.info;
    std::vector<std::string> frames;
    for (const Message& m : replies_to(heard, "QD2T: Pia", answer_id(10))) {
      frames.push_back(sent(frame_to_send(station(), heard.port, m)));
    }
    EXPECT_EQ(c.frames, frames) << c.info;
  }
  EXPECT_TRUE(frame_to_send(station(), 0, text_message("Q1USR-7", "a|b")).empty());
  EXPECT_TRUE(frame_to_send(station(), 16, text_message("Q1USR-7", "ab")).empty());
}

TEST(ExchangeTest, AnswerIdsAreTwoCharactersAndGoRound) {
  EXPECT_EQ("00", answer_id(0));
  EXPECT_EQ("0Z", answer_id(35));
  EXPECT_EQ("10", answer_id(36));
  EXPECT_EQ("ZZ", answer_id(36 * 36 - 1));
  EXPECT_EQ("00", answer_id(36 * 36));
}

TEST(CopyTest, CopiesWithinTheWindowFromTheLastCopy) {
  CopyTable table(16, 60);
  EXPECT_FALSE(table.seen("Q1USR-7", "12", "QD2T", 0));
  EXPECT_TRUE(table.seen("q1usr-7", "12", "QD2T", 50));   // a retry
  EXPECT_TRUE(table.seen("Q1USR-7", "12", "QD2T", 110));  // 60 s after the last copy
  EXPECT_FALSE(table.seen("Q1USR-7", "13", "QD2T", 110));  // another id
  EXPECT_FALSE(table.seen("Q1USR-8", "12", "QD2T", 110));  // another sender
  EXPECT_FALSE(table.seen("Q1USR-7", "12", "QD2U", 110));  // another text
  EXPECT_FALSE(table.seen("Q1USR-7", "", "QD2T", 120));    // unnumbered: a message of its own
  EXPECT_TRUE(table.seen("Q1USR-7", "", "QD2T", 130));
  EXPECT_FALSE(table.seen("Q1USR-7", "12", "QD2T", 171));  // the window has passed
}

TEST(CopyTest, TheOldestGoWhenFull) {
  CopyTable table(2, 600);
  EXPECT_FALSE(table.seen("Q1A", "1", "x", 0));
  EXPECT_FALSE(table.seen("Q1B", "1", "x", 1));
  EXPECT_TRUE(table.seen("Q1A", "1", "x", 2));   // now Q1B is the oldest
  EXPECT_FALSE(table.seen("Q1C", "1", "x", 3));  // Q1B goes
  EXPECT_EQ(2u, table.size());
  EXPECT_TRUE(table.seen("Q1A", "1", "x", 4));
  EXPECT_FALSE(table.seen("Q1B", "1", "x", 5));
}

}  // namespace
}  // namespace torvel::aprs
