// The service's exchanges over virtual time: acks, copies, retries, the
// reply-ack form and the limits, with a lookup that answers from a table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aprs/ax25.h"
#include "aprs/kiss.h"
#include "tests/aprs/heard_frames.h"
#include "tools/aprs/options.h"
#include "tools/aprs/service.h"

namespace torvel::aprs_service {
namespace {

using aprs_testing::address;
using aprs_testing::heard_from;
using aprs_testing::monitor_form;

// A question to the station from Q1USR-7.
aprs::KissFrame asked(const std::string& text_and_id) {
  return heard_from("Q1USR-7", ":Q9BBS-5  :" + text_and_id);
}

std::string monitor(const std::vector<uint8_t>& kiss) {
  aprs::KissDecoder decoder;
  std::vector<aprs::KissFrame> frames;
  decoder.feed(kiss.data(), kiss.size(), frames);
  if (frames.size() != 1) return "not one frame";
  return monitor_form(frames[0]);
}

constexpr char kOut[] = "[0] Q9BBS-5>APZTVL,WIDE2-1::";

class ServiceTest : public ::testing::Test {
 protected:
  void make(Limits limits = Limits()) {
    sent.clear();
    logged.clear();
    noted.clear();
    lookups = 0;
    Hooks hooks;
    hooks.send = [this](const std::vector<uint8_t>& kiss) { sent.push_back(monitor(kiss)); };
    hooks.answer = [this](const aprs::Question& q) {
      ++lookups;
      Answer a;
      a.text = q.kind == aprs::QuestionKind::kCall ? q.call + ": found" : "help";
      a.found = q.kind == aprs::QuestionKind::kCall;
      return a;
    };
    hooks.log = [this](const std::string& line) { logged.push_back(line); };
    hooks.note = [this](const std::string& caller, aprs::QuestionKind, bool found) {
      noted.push_back(caller + (found ? " found" : " not-found"));
    };
    service = std::make_unique<Service>(
        aprs::ServiceStation{address("Q9BBS-5"), {address("WIDE2-1")}}, limits, hooks);
  }
  // What was sent since the last call.
  std::vector<std::string> take() {
    std::vector<std::string> s;
    s.swap(sent);
    return s;
  }
  // Runs the retry timer from `from_ms` to `to_ms` a second at a time, as the
  // loop would, and gives the times at which something went out.
  std::vector<int64_t> run_timer(int64_t from_ms, int64_t to_ms) {
    std::vector<int64_t> at;
    for (int64_t t = from_ms; t <= to_ms; t += 1000) {
      const size_t before = sent.size();
      service->send_due(t);
      if (sent.size() != before) at.push_back(t);
    }
    return at;
  }

  std::unique_ptr<Service> service;
  std::vector<std::string> sent, logged, noted;
  int lookups = 0;
};

TEST_F(ServiceTest, NumberedQuestionIsAckedAnsweredAndSentAgainUntilAcked) {
  Limits limits;
  limits.retry_gaps_ms = {10000, 20000, 40000};
  make(limits);
  service->heard(asked("qd2t{12"), 0);
  EXPECT_EQ((std::vector<std::string>{std::string(kOut) + "Q1USR-7  :ack12",
                                      std::string(kOut) + "Q1USR-7  :QD2T: found{00"}),
            take());
  EXPECT_EQ((std::vector<std::string>{"Q1USR-7 found"}), noted);
  // Growing gaps, then nothing more: three retries after 10, 30 and 70 s.
  EXPECT_EQ((std::vector<int64_t>{10000, 30000, 70000}), run_timer(1000, 200000));
  EXPECT_EQ((std::vector<std::string>(3, std::string(kOut) + "Q1USR-7  :QD2T: found{00")), take());
  EXPECT_EQ(0u, service->pending());
  EXPECT_EQ(1u, service->counts().given_up);
  EXPECT_FALSE(service->next_due().has_value());
}

TEST_F(ServiceTest, AckRejOrReplyAckEndsTheRetries) {
  struct Case {
    const char* name;
    std::string frame_info;  // what the caller sends after the answer 00
    const char* source = "Q1USR-7";
    bool ends = true;
  };
  const Case cases[] = {
      {"ack", ":Q9BBS-5  :ack00"},
      {"ack with blanks after it", ":Q9BBS-5  :ack00  "},
      {"rej", ":Q9BBS-5  :rej00"},
      {"another question carrying AA", ":Q9BBS-5  :N TENSBY{AB}00"},
      {"an ack of another id", ":Q9BBS-5  :ack01", "Q1USR-7", false},
      {"an ack from another station", ":Q9BBS-5  :ack00", "Q1USR-8", false},
      {"an ack to another station", ":Q9BBS-6  :ack00", "Q1USR-7", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    service->heard(asked("QD2T{12"), 0);
    take();
    service->heard(heard_from(c.source, c.frame_info), 5000);
    take();
    EXPECT_EQ(c.ends ? std::vector<int64_t>{} : std::vector<int64_t>{30000},
              run_timer(6000, 30000));
  }
}

TEST_F(ServiceTest, CopiesAreAckedEveryTimeAndAnsweredOnce) {
  make();
  service->heard(asked("QD2T{12"), 0);
  service->heard(asked("QD2T{12 "), 2000);  // a digipeater's blank
  service->heard(asked("QD2T{12"), 61000);  // the radio's retry
  EXPECT_EQ((std::vector<std::string>{std::string(kOut) + "Q1USR-7  :ack12",
                                      std::string(kOut) + "Q1USR-7  :QD2T: found{00",
                                      std::string(kOut) + "Q1USR-7  :ack12",
                                      std::string(kOut) + "Q1USR-7  :ack12"}),
            take());
  EXPECT_EQ(1, lookups);
  EXPECT_EQ(2u, service->counts().copies);
  // A new id is a new question, and long after the window the same id is too.
  service->heard(asked("QD2T{13"), 62000);
  service->heard(asked("QD2T{12"), 62000 + 601000);
  EXPECT_EQ(3, lookups);
}

TEST_F(ServiceTest, ReplyAckAndUnnumberedQuestions) {
  make();
  service->heard(asked("QD2T{AB}"), 0);
  EXPECT_EQ((std::vector<std::string>{std::string(kOut) + "Q1USR-7  :ackAB",
                                      std::string(kOut) + "Q1USR-7  :QD2T: found{00}AB"}),
            take());
  service->heard(asked("?"), 1000);
  EXPECT_EQ((std::vector<std::string>{std::string(kOut) + "Q1USR-7  :help"}), take());
  // Only the numbered answer waits for an ack.
  EXPECT_EQ(1u, service->pending());
  // The unnumbered question's copy seconds later is a digipeater's; the same
  // text a minute on is asked again.
  service->heard(asked("?"), 3000);
  EXPECT_TRUE(take().empty());
  service->heard(asked("?"), 61000);
  EXPECT_EQ((std::vector<std::string>{std::string(kOut) + "Q1USR-7  :help"}), take());
}

TEST_F(ServiceTest, WhatAsksNothingSendsNothing) {
  const char* const infos[] = {
      ":Q9BBS-6  :QD2T{1",              // another station
      ":BLN1     :QD2T",                // a bulletin
      ":Q9BBS-5  :PARM.A,B",            // a telemetry definition
      "}Q1USR-7>APRS,TCPIP::Q9BBS-5  :QD2T{1",  // third-party traffic
      "!4903.50N/07201.75W-",           // a position
      ":Q9BBS-5  :ack99",               // an ack of nothing
      "",
  };
  make();
  for (const char* info : infos) service->heard(heard_from("Q1USR-7", info), 0);
  service->heard(heard_from("WIDE2-1", ":Q9BBS-5  :QD2T{1"), 0);  // no station's call
  service->heard(heard_from("Q9BBS-5", ":Q9BBS-5  :QD2T{1"), 0);  // its own, heard back
  // Bytes that are no frame at all.
  service->heard(aprs::KissFrame{0, {0x01, 0x02, 0x03}}, 0);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(0, lookups);
}

TEST_F(ServiceTest, AnswersGoOutOnThePortTheQuestionCameIn) {
  make();
  service->heard(heard_from("Q1USR-7", ":Q9BBS-5  :QD2T{1", 3), 0);
  const std::vector<std::string> out = take();
  ASSERT_EQ(2u, out.size());
  EXPECT_EQ("[3]", out[0].substr(0, 3));
  EXPECT_EQ("[3]", out[1].substr(0, 3));
  EXPECT_EQ(std::vector<int64_t>{30000}, run_timer(1000, 30000));
  EXPECT_EQ("[3]", take().at(0).substr(0, 3));
}

TEST_F(ServiceTest, OverALimitIsAckedNotAnsweredAndLogged) {
  struct Case {
    const char* name;
    Limits limits;
    std::vector<const char*> callers;  // one numbered question each, a second apart
    int answered;
  };
  Limits per_caller;
  per_caller.per_caller_per_minute = 2;
  Limits per_minute;
  per_minute.per_minute = 3;
  Limits pending;
  pending.pending = 2;
  const Case cases[] = {
      {"per caller", per_caller, {"Q1USR-7", "Q1USR-7", "Q1USR-7", "Q2USR"}, 3},
      {"per minute", per_minute, {"Q1USR-1", "Q1USR-2", "Q1USR-3", "Q1USR-4"}, 3},
      {"pending", pending, {"Q1USR-1", "Q1USR-2", "Q1USR-3"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make(c.limits);
    logged.clear();
    int64_t t = 0;
    for (const char* caller : c.callers) {
      service->heard(heard_from(caller, ":Q9BBS-5  :QD2T{" + std::to_string(t / 1000 + 1)), t);
      t += 1000;
    }
    EXPECT_EQ(c.answered, lookups);
    const std::vector<std::string> out = take();
    size_t acks = 0;
    for (const std::string& line : out) acks += line.find(":ack") != std::string::npos;
    EXPECT_EQ(c.callers.size(), acks);
    EXPECT_EQ(static_cast<uint64_t>(c.callers.size() - static_cast<size_t>(c.answered)),
              service->counts().over_limit);
    bool told = false;
    for (const std::string& line : logged) told = told || line.find("over the limit") == 0;
    EXPECT_TRUE(told);
  }
  // A minute on, the caller is answered again.
  make(per_caller);
  for (int64_t t : {0, 1000, 2000}) service->heard(asked("QD2T{" + std::to_string(t + 1)), t);
  EXPECT_EQ(2, lookups);
  service->heard(asked("QD2T{X"), 61000);
  EXPECT_EQ(3, lookups);
}

TEST_F(ServiceTest, AnswerIdsWaitingForAnAckAreNotGivenAgain) {
  Limits limits;
  limits.per_caller_per_minute = 100000;
  limits.per_minute = 100000;
  make(limits);
  // 1296 two-character ids: the one still waiting is skipped when they come round.
  service->heard(asked("QD2T{1"), 0);
  for (uint32_t i = 1; i < 1296; ++i) {
    service->heard(asked("QD2T{" + std::to_string(i + 1)), 0);
    service->heard(heard_from("Q1USR-7", ":Q9BBS-5  :ack" + aprs::answer_id(i)), 0);
  }
  EXPECT_EQ(1u, service->pending());
  take();
  service->heard(asked("QD2T{ZZZ"), 0);
  const std::vector<std::string> out = take();
  ASSERT_EQ(2u, out.size());
  EXPECT_NE(std::string::npos, out[1].find("{01")) << out[1];
}

TEST(OptionsTest, CommandLines) {
  struct Case {
    std::vector<std::string> args;
    bool runs;
    const char* problem = "";
  };
  const Case cases[] = {
      {{"--call", "q9bbs-5"}, true},
      {{"--call=Q9BBS-15", "--kiss", "tnc.local:8001", "--path", "", "--retry-gaps", "5,10"}, true},
      {{"--call", "Q9BBS-5", "--kiss-device", "/dev/ttyUSB0", "--speed", "1200"}, true},
      {{}, false, "--call CALL-SSID is required"},
      {{"--call", "Q9BBS-16"}, false, "--call 'Q9BBS-16' is no station's CALL-SSID (SSID 0 to 15)"},
      {{"--call", "WIDE2-1"}, false, "--call 'WIDE2-1' is no station's CALL-SSID (SSID 0 to 15)"},
      {{"--call", "Q9BBS", "--kiss", "8001"}, false, "--kiss '8001' is no HOST:PORT"},
      {{"--call", "Q9BBS", "--kiss", "h:1", "--kiss-device", "/dev/x"}, false,
       "--kiss and --kiss-device exclude each other"},
      {{"--call", "Q9BBS", "--speed", "1000"}, false,
       "--speed '1000' is none of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200"},
      {{"--call", "Q9BBS", "--retry-gaps", "5,,10"}, false,
       "--retry-gaps '5,,10': each gap is 1 to 3600 seconds"},
      {{"--call", "Q9BBS", "--path", "WIDE2-1,BAD-X"}, false,
       "--path 'WIDE2-1,BAD-X': 'BAD-X' is no CALL or CALL-SSID"},
      {{"--call", "Q9BBS", "--per-minute", "0"}, false, "--per-minute '0' is no 1 to 1000"},
      {{"--call", "Q9BBS", "--pending"}, false, "--pending needs a value"},
      {{"--call", "Q9BBS", "--frobnicate"}, false, "unknown option '--frobnicate'"},
  };
  for (const Case& c : cases) {
    const ParsedOptions p = parse_options(c.args);
    EXPECT_EQ(c.runs, p.result == ParsedOptions::Result::kRun) << p.problem;
    EXPECT_EQ(c.problem, p.problem);
  }
  const ParsedOptions p = parse_options(cases[1].args);
  EXPECT_EQ("Q9BBS-15", aprs::address_text(p.options.station.call));
  EXPECT_TRUE(p.options.station.path.empty());
  EXPECT_EQ((std::vector<int64_t>{5000, 10000}), p.options.limits.retry_gaps_ms);
  EXPECT_EQ("tnc.local", p.options.kiss_host);
  EXPECT_EQ("WIDE2-1", aprs::address_text(parse_options(cases[0].args).options.station.path.at(0)));
}

}  // namespace
}  // namespace torvel::aprs_service
