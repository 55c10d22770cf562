#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aprs/airtime.h"
#include "aprs/ax25.h"
#include "aprs/kiss.h"
#include "aprs/message.h"

namespace torvel::aprs {
namespace {

using Bytes = std::vector<uint8_t>;

std::vector<KissFrame> decode(KissDecoder& decoder, const Bytes& stream) {
  std::vector<KissFrame> frames;
  decoder.feed(stream.data(), stream.size(), frames);
  return frames;
}

Address address(const char* text) {
  std::optional<Address> a = parse_address(text);
  EXPECT_TRUE(a.has_value()) << text;
  return a.value_or(Address{});
}

// The query of a user's radio: Q1USR-7>APZTVL,WIDE2-1::Q9BBS-5  :QD2T{12
UiFrame query_frame() {
  UiFrame frame;
  frame.destination = address("APZTVL");
  frame.source = address("Q1USR-7");
  frame.path = {address("WIDE2-1")};
  frame.info = ":Q9BBS-5  :QD2T{12";
  return frame;
}

// --- KISS -------------------------------------------------------------------

TEST(KissTest, FramesComeWholeWhateverThePiecesAndEscapesAreUndone) {
  // Noise before the first FEND, an empty frame, port 0 with both escapes,
  // port 3, and back-to-back FENDs between them.
  const Bytes stream = {0x55, 0xAA, kFend, kFend,  0x00, 0x01, kFesc, kTfend, 0x02,
                        kFesc, kTfesc, kFend, kFend, 0x30, 0x07, kFend};
  const std::vector<Bytes> want = {{0x01, kFend, 0x02, kFesc}, {0x07}};
  for (size_t piece : {size_t{1}, size_t{3}, stream.size()}) {
    KissDecoder decoder;
    std::vector<KissFrame> frames;
    for (size_t at = 0; at < stream.size(); at += piece) {
      decoder.feed(stream.data() + at, std::min(piece, stream.size() - at), frames);
    }
    ASSERT_EQ(2u, frames.size()) << piece;
    EXPECT_EQ(0, frames[0].port);
    EXPECT_EQ(want[0], frames[0].data);
    EXPECT_EQ(3, frames[1].port);
    EXPECT_EQ(want[1], frames[1].data);
  }
}

TEST(KissTest, BadFramesAreDroppedAndTheNextOneStillComes) {
  const Bytes good = {kFend, 0x00, 0x41, 0x42, kFend};
  Bytes too_long = {kFend, 0x00};
  too_long.insert(too_long.end(), kMaxKissFrame + 1, 0x41);
  too_long.push_back(kFend);
  struct Case {
    const char* what;
    Bytes bad;
    uint64_t KissDrops::*counter;
  };
  const std::vector<Case> cases = {
      {"escape of another byte", {kFend, 0x00, 0x41, kFesc, 0x41, 0x42, kFend}, &KissDrops::bad_escape},
      {"escape closed by FEND", {kFend, 0x00, 0x41, kFesc, kFend}, &KissDrops::bad_escape},
      {"over the bound", too_long, &KissDrops::too_long},
      {"a command, not data", {kFend, 0x01, 0x32, kFend}, &KissDrops::not_data},
      {"a type byte alone", {kFend, 0x00, kFend}, &KissDrops::not_data},
  };
  for (const Case& c : cases) {
    KissDecoder decoder;
    Bytes stream = c.bad;
    stream.insert(stream.end(), good.begin(), good.end());
    const std::vector<KissFrame> frames = decode(decoder, stream);
    ASSERT_EQ(1u, frames.size()) << c.what;
    EXPECT_EQ((Bytes{0x41, 0x42}), frames[0].data) << c.what;
    EXPECT_EQ(1u, decoder.drops().*c.counter) << c.what;
  }
}

TEST(KissTest, AFrameAtTheBoundIsKept) {
  const Bytes frame(kMaxKissFrame, kFend);  // every byte escaped
  KissDecoder decoder;
  const std::vector<KissFrame> frames = decode(decoder, kiss_encode(0, frame));
  ASSERT_EQ(1u, frames.size());
  EXPECT_EQ(frame, frames[0].data);
}

TEST(KissTest, EncodesPortAndEscapes) {
  EXPECT_EQ((Bytes{kFend, 0x50, 0x01, kFesc, kTfend, kFesc, kTfesc, 0x02, kFend}),
            kiss_encode(5, Bytes{0x01, kFend, kFesc, 0x02}));
}

// --- AX.25 ------------------------------------------------------------------

TEST(Ax25Test, BuildsTheQueryByteForByteAndReadsItBack) {
  const Bytes frame = build_ui_frame(query_frame());
  const Bytes want_addresses = {
      0x82, 0xA0, 0xB4, 0xA8, 0xAC, 0x98, 0xE0,  // APZTVL, command bit, SSID 0
      0xA2, 0x62, 0xAA, 0xA6, 0xA4, 0x40, 0x6E,  // Q1USR padded, SSID 7
      0xAE, 0x92, 0x88, 0x8A, 0x64, 0x40, 0x63,  // WIDE2, SSID 1, the end bit
      0x03, 0xF0};
  ASSERT_EQ(want_addresses.size() + 18, frame.size());
  EXPECT_EQ(want_addresses, Bytes(frame.begin(), frame.begin() + 23));
  EXPECT_EQ(":Q9BBS-5  :QD2T{12", std::string(frame.begin() + 23, frame.end()));

  const ParsedFrame parsed = parse_ui_frame(frame.data(), frame.size());
  ASSERT_EQ(FrameError::kNone, parsed.error);
  EXPECT_EQ(query_frame(), parsed.frame);
  EXPECT_EQ("Q1USR-7>APZTVL,WIDE2-1::Q9BBS-5  :QD2T{12", monitor_text(parsed.frame));
}

TEST(Ax25Test, AddressTexts) {
  struct Case {
    const char* text;
    const char* call;  // nullptr: refused
    int ssid;
  };
  const Case cases[] = {
      {"WIDE2-1", "WIDE2", 1}, {"q9bbs-5", "Q9BBS", 5}, {"Q9BBS-15", "Q9BBS", 15},
      {"Q9BBS-0", "Q9BBS", 0}, {"QD2T", "QD2T", 0},     {"Q9BBS-16", nullptr, 0},
      {"Q9BBS-05", nullptr, 0}, {"Q9BBS-", nullptr, 0}, {"Q9BBSXY", nullptr, 0},
      {"", nullptr, 0},         {"-1", nullptr, 0},     {"Q9/BB", nullptr, 0},
      {"Q9BBS-1-2", nullptr, 0}};
  for (const Case& c : cases) {
    const std::optional<Address> a = parse_address(c.text);
    ASSERT_EQ(c.call != nullptr, a.has_value()) << c.text;
    if (!a) continue;
    EXPECT_EQ(c.call, a->call) << c.text;
    EXPECT_EQ(c.ssid, a->ssid) << c.text;
  }
  EXPECT_EQ("Q9BBS-5", address_text(address("q9bbs-5")));
  EXPECT_EQ("Q9BBS", address_text(address("Q9BBS-0")));
}

TEST(Ax25Test, StationCalls) {
  for (const char* call : {"Q9BBS", "QD2T", "2E0ABC", "Q1A"}) EXPECT_TRUE(is_station_call(call)) << call;
  for (const char* alias : {"WIDE2", "WIDE", "SAR1", "APZTVL", "TRACE7", "12345", "", "Q9BBSXY"}) {
    EXPECT_FALSE(is_station_call(alias)) << alias;
  }
}

TEST(Ax25Test, MonitorLinesReadBack) {
  UiFrame frame = query_frame();
  frame.path = {address("Q9DIG"), address("WIDE2-1")};
  frame.path[0].repeated = true;
  EXPECT_EQ(frame, parse_monitor_text(monitor_text(frame)));
  for (const char* bad : {"", "Q1USR-7", "Q1USR-7>:x", "Q1USR-7>APZ*:x", "Q1USR-7>APZ,BAD-16:x",
                          "Q1USR-7>APZ,A,B,C,D,E,F,G,H,I:x", ">APZ:x"}) {
    EXPECT_FALSE(parse_monitor_text(bad).has_value()) << bad;
  }
}

TEST(AirTimeTest, CheckSequenceStuffingAndFlags) {
  // The CRC's published check value over "123456789".
  const std::string check = "123456789";
  EXPECT_EQ(0x906E, frame_check(reinterpret_cast<const uint8_t*>(check.data()), check.size()));
  // No bytes: two flags and a check sequence of sixteen 0s.
  EXPECT_EQ(32u, air_bits({}));
  // Ones in a row get a 0 after every five: 0xFF 0xFF costs three more bits
  // than 0x00 0x00 before its check sequence.
  const size_t ones = air_bits({0xFF, 0xFF});
  const size_t zeros = air_bits({0x00, 0x00});
  EXPECT_GE(ones, 32u + 16u + 3u);
  EXPECT_GE(zeros, 32u + 16u);
  EXPECT_DOUBLE_EQ(static_cast<double>(air_bits(build_ui_frame(query_frame()))) / 1200,
                   monitor_air_seconds(monitor_text(query_frame())));
}

TEST(Ax25Test, EightDigipeatersAndTheRepeatedMark) {
  UiFrame frame = query_frame();
  frame.path.clear();
  for (int i = 1; i <= 8; ++i) frame.path.push_back(address(("WIDE" + std::to_string(i)).c_str()));
  frame.path[0].repeated = frame.path[1].repeated = true;
  const Bytes bytes = build_ui_frame(frame);
  EXPECT_EQ(0xE0, bytes[2 * 7 + 6]);  // WIDE1: H set, no end bit
  EXPECT_EQ(0x61, bytes[9 * 7 + 6]);  // WIDE8: the end bit
  const ParsedFrame parsed = parse_ui_frame(bytes.data(), bytes.size());
  ASSERT_EQ(FrameError::kNone, parsed.error);
  EXPECT_EQ(frame, parsed.frame);
  EXPECT_EQ("Q1USR-7>APZTVL,WIDE1,WIDE2*,WIDE3,WIDE4,WIDE5,WIDE6,WIDE7,WIDE8:" + frame.info,
            monitor_text(parsed.frame));
}

TEST(Ax25Test, RefusesWhatNoStationSends) {
  const Bytes good = build_ui_frame(query_frame());
  auto changed = [&](size_t at, uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  UiFrame nine = query_frame();
  nine.path.assign(8, address("WIDE1-1"));
  Bytes nine_digis = build_ui_frame(nine);
  nine_digis[9 * 7 + 6] &= static_cast<uint8_t>(~kSsidEndBit);  // the end bit moves on
  const Bytes eighth_address(nine_digis.begin() + 9 * 7, nine_digis.begin() + 10 * 7);
  nine_digis.insert(nine_digis.begin() + 10 * 7, eighth_address.begin(), eighth_address.end());
  nine_digis[10 * 7 + 6] |= kSsidEndBit;
  UiFrame loud = query_frame();
  loud.info.assign(kMaxInfo, 'x');
  Bytes too_long = build_ui_frame(loud);
  too_long.push_back('x');
  Bytes no_end_bit(good.begin(), good.begin() + 21);
  no_end_bit[20] = 0x62;
  UiFrame alias = query_frame();
  alias.source = address("WIDE");

  struct Case {
    const char* what;
    Bytes bytes;
    FrameError error;
  };
  const std::vector<Case> cases = {
      {"no end bit anywhere", no_end_bit, FrameError::kAddressLength},
      {"end bit on the destination", changed(6, 0xE1), FrameError::kAddressLength},
      {"nine digipeaters", nine_digis, FrameError::kAddressLength},
      {"a lower-case letter", changed(0, 'a' << 1), FrameError::kBadAddress},
      {"a call byte with its low bit", changed(0, 0x83), FrameError::kBadAddress},
      {"a blank inside the call", changed(9, 0x40), FrameError::kBadAddress},
      {"an empty call", Bytes{0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0xE0, 0xA2, 0x62, 0xAA, 0xA6,
                              0xA4, 0x40, 0x6F, 0x03, 0xF0},
       FrameError::kBadAddress},
      {"a source that is no call", build_ui_frame(alias), FrameError::kSourceNotCall},
      {"control with the poll bit", changed(21, 0x13), FrameError::kNotUi},
      {"another PID", changed(22, 0xCF), FrameError::kNotUi},
      {"no PID", Bytes(good.begin(), good.begin() + 22), FrameError::kNotUi},
      {"information over the bound", too_long, FrameError::kInfoTooLong},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error, parse_ui_frame(c.bytes.data(), c.bytes.size()).error) << c.what;
  }
  // Cut anywhere inside its addresses, control or PID, the frame is refused.
  for (size_t n = 0; n < 23; ++n) {
    EXPECT_NE(FrameError::kNone, parse_ui_frame(good.data(), n).error) << n;
  }
}

// --- APRS messages ----------------------------------------------------------

TEST(MessageTest, ReadsMessagesAcksAndWhatIsNoMessage) {
  struct Case {
    std::string info;
    InfoKind kind;
    MessageKind message_kind = MessageKind::kText;
    const char* text = "";
    const char* id = "";
    bool reply_ack = false;
    const char* replied = "";
  };
  const std::vector<Case> cases = {
      {":Q9BBS-5  :QD2T{12", InfoKind::kMessage, MessageKind::kText, "QD2T", "12"},
      {":Q9BBS-5  : qd2t   {12   ", InfoKind::kMessage, MessageKind::kText, " qd2t", "12"},
      {":Q9BBS-5  :N TENSBY", InfoKind::kMessage, MessageKind::kText, "N TENSBY"},
      {":Q9BBS-5  :QD2T{MM}", InfoKind::kMessage, MessageKind::kText, "QD2T", "MM", true},
      {":Q9BBS-5  :QD2T{MM}AA", InfoKind::kMessage, MessageKind::kText, "QD2T", "MM", true, "AA"},
      {":Q9BBS-5  :{abcde", InfoKind::kMessage, MessageKind::kText, "", "abcde"},
      {":Q9BBS-5  :ack", InfoKind::kMessage, MessageKind::kText, "ack"},
      {":Q9BBS-5  :ack12{3", InfoKind::kMessage, MessageKind::kText, "ack12", "3"},
      {":Q9BBS-5  :ack12", InfoKind::kMessage, MessageKind::kAck, "", "12"},
      {":Q9BBS-5  :ack12  ", InfoKind::kMessage, MessageKind::kAck, "", "12"},
      {":Q9BBS-5  :ackMM}", InfoKind::kMessage, MessageKind::kAck, "", "MM"},
      {":Q9BBS-5  :ackMM}AA", InfoKind::kMessage, MessageKind::kAck, "", "MM"},
      {":Q9BBS-5  :rej3", InfoKind::kMessage, MessageKind::kRej, "", "3"},
      {":" + std::string(9, 'Q') + ":" + std::string(67, 'x') + "{1", InfoKind::kMessage,
       MessageKind::kText, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "1"},
      {":BLN1     :Net tonight", InfoKind::kBulletin},
      {":Q9BBS-5  :PARM.Volts,Temp", InfoKind::kTelemetry},
      {"}Q1USR>APRS,TCPIP::Q9BBS-5  :QD2T{12", InfoKind::kThirdParty},
      {":Q9BBS-5 :QD2T{12", InfoKind::kNotMessage},    // addressee of 8
      {":Q9BBS-5  QD2T{12", InfoKind::kNotMessage},    // no second colon
      {"!4903.50N/07201.75W-", InfoKind::kNotMessage}, // a position
      {":         :QD2T", InfoKind::kNotMessage},      // no addressee
      {":Q9BBS-5  :QD2T{123456", InfoKind::kNotMessage},
      {":Q9BBS-5  :QD2T{1}2}3", InfoKind::kNotMessage},
      {":Q9BBS-5  :QD2T{", InfoKind::kNotMessage},
      {":Q9BBS-5  :QD|2T", InfoKind::kNotMessage},
      {":Q9BBS-5  :QD~2T", InfoKind::kNotMessage},
      {":Q9BBS-5  :" + std::string(68, 'x'), InfoKind::kNotMessage},
      {std::string(":Q9BBS-5  :QD\0" "2T", 15), InfoKind::kNotMessage},
      {":Q9BBS-5  :QD\xE9" "2T", InfoKind::kNotMessage},
      {":Q9\tBBS-5 :QD2T", InfoKind::kNotMessage},
  };
  for (const Case& c : cases) {
    const ParsedInfo parsed = parse_info(c.info);
    ASSERT_EQ(c.kind, parsed.kind) << c.info;
    if (c.kind != InfoKind::kMessage) continue;
    const Message& m = parsed.message;
    EXPECT_EQ(c.message_kind, m.kind) << c.info;
    EXPECT_EQ(c.text, m.text) << c.info;
    EXPECT_EQ(c.id, m.id) << c.info;
    EXPECT_EQ(c.reply_ack, m.reply_ack) << c.info;
    EXPECT_EQ(c.replied, m.replied_id) << c.info;
    // Built again, it reads back the same.
    const std::optional<std::string> built = build_info(m);
    ASSERT_TRUE(built.has_value()) << c.info;
    EXPECT_EQ(m, parse_info(*built).message) << c.info;
  }
  EXPECT_EQ("Q9BBS-5", parse_info(":Q9BBS-5  :QD2T{12").message.addressee);
}

TEST(MessageTest, BuildsWhatAServiceSends) {
  EXPECT_EQ(":Q1USR-7  :QD2T: Pia X Tensby Jr{7",
            build_info(text_message("Q1USR-7", "QD2T: Pia X Tensby Jr", "7")).value_or("refused"));
  EXPECT_EQ(":Q1USR-7  :Callbook", build_info(text_message("Q1USR-7", "Callbook")).value_or("refused"));
  EXPECT_EQ(":Q1USR-7  :ack12", build_info(ack_message("Q1USR-7", "12")).value_or("refused"));
  EXPECT_EQ(":Q1USR-7  :QD2T: ...{NN}MM",
            build_info(reply_message("Q1USR-7", "QD2T: ...", "NN", "MM")).value_or("refused"));
  const Message refused[] = {
      text_message("Q1USR-7", "a|b"),
      text_message("Q1USR-7", std::string(68, 'x')),
      text_message("Q1USR-7", "trailing "),
      text_message("Q1USR-7", "ack12"),  // would read as an ack
      text_message("Q1USR-7", "x", "123456"),
      text_message("Q1USR-7XYZ", "x"),  // addressee of 10
      text_message("", "x"),
      ack_message("Q1USR-7", ""),
      reply_message("Q1USR-7", "x", "", "MM"),
  };
  for (const Message& m : refused) EXPECT_FALSE(build_info(m).has_value()) << m.text;
}

TEST(MessageTest, TheTextRule) {
  EXPECT_TRUE(is_message_text(std::string(67, '}')));
  EXPECT_TRUE(is_message_text(" !\"#az09:}"));
  EXPECT_FALSE(is_message_text(std::string(68, 'a')));
  for (const char* bad : {"|", "~", "{", "\x7F", "\n", "\x80"}) {
    EXPECT_FALSE(is_message_text(std::string("ok") + bad)) << static_cast<int>(bad[0]);
  }
}

TEST(MessageTest, AddresseesCompareCaseBlind) {
  EXPECT_TRUE(addressee_is("q9bbs-5", "Q9BBS-5"));
  EXPECT_FALSE(addressee_is("Q9BBS-50", "Q9BBS-5"));
  EXPECT_FALSE(addressee_is("Q9BBS", "Q9BBS-5"));
}

}  // namespace
}  // namespace torvel::aprs
