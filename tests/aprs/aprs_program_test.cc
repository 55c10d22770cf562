// torvel-aprs as a station runs it, with the test in the TNC's place on a
// KISS TCP port: the answers from a real callbook, the usage log, a callbook
// switched in under it, a TNC that goes away, hostile frames, SIGTERM.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/aprs/aprs_support.h"
#include "tests/support/installation.h"

namespace torvel {
namespace {

using aprs_testing::Child;
using aprs_testing::kiss_from;
using aprs_testing::KissPeer;

const std::string kService = std::string(TORVEL_BIN_DIR) + "/torvel-aprs";
constexpr double kWait = 10;  // an answer comes within milliseconds; this bounds a fault

std::string to_user(const std::string& text) {
  return "[0] Q9BBS-5>APZTVL,WIDE2-1::Q1USR-7  :" + text;
}

std::vector<uint8_t> question(const std::string& text_and_id, const char* from = "Q1USR-7") {
  return kiss_from(from, ":Q9BBS-5  :" + text_and_id);
}

class AprsService : public testing::Installation {
 protected:
  void SetUp() override {
    Installation::SetUp();
    build_callbook(testing::source_file("sample/stations.txt"), "");
  }
  void TearDown() override {
    if (service.running()) {
      EXPECT_EQ(0, service.stop()) << log();
    }
  }
  void start(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {kService, "--call", "Q9BBS-5", "--kiss", peer.kiss_option(),
                                     "--program", program(), "--usage-log", dir.file("usage.log")};
    argv.insert(argv.end(), extra.begin(), extra.end());
    ASSERT_TRUE(service.start(argv, dir.file("service.log"), {"TORVEL_CLOCK_YEAR=2025"}));
    ASSERT_TRUE(peer.accept_within(kWait)) << log();
  }
  std::string log() const { return dir.exists("service.log") ? dir.read("service.log") : ""; }

  KissPeer peer;
  Child service;
};

TEST_F(AprsService, AnswersFromTheCallbookAndLogsEachQuestion) {
  struct Case {
    const char* sent;
    const char* answer;
  };
  const Case cases[] = {
      {"QD2T{1", "QD2T: Pia X Tensby Jr, Kestrel Hill PA, exp 2029-03-05{00"},
      {"QH0GQ{2", "QH0GQ now QD2T: Pia X Tensby Jr, Kestrel Hill PA, exp 2029-03-05{01"},
      {"Q0ZZ{3", "Q0ZZ: not in the callbook{02"},
      {"  qd2t {4", "QD2T: Pia X Tensby Jr, Kestrel Hill PA, exp 2029-03-05{03"},
      {"N TENSBY PIA{5", "TENSBY PIA: QD2T Kestrel Hill PA{04"},
      {"?{6", "Callbook: send a call sign, or N SURNAME [GIVEN] for a name{05"},
  };
  start({"--per-caller", "100", "--per-minute", "100"});
  for (const Case& c : cases) {
    ASSERT_TRUE(peer.send(question(c.sent)));
    const std::string id = std::string(c.sent).substr(std::string(c.sent).find('{') + 1);
    EXPECT_EQ((std::vector<std::string>{to_user("ack" + id), to_user(c.answer)}),
              peer.frames(kWait, 2))
        << log();
  }
  // A name with several stations: the first of them and how many more.
  ASSERT_TRUE(peer.send(question("n tensby")));
  const std::vector<std::string> name = peer.frames(kWait, 1);
  ASSERT_EQ(1u, name.size()) << log();
  EXPECT_EQ(0u, name[0].find(to_user("TENSBY: "))) << name[0];
  EXPECT_NE(std::string::npos, name[0].find(" more")) << name[0];

  // One line per question: caller, kind, found or not, nothing of the text.
  EXPECT_EQ(0, service.stop());
  std::vector<std::string> kinds;
  std::istringstream lines(dir.read("usage.log"));
  for (std::string line; std::getline(lines, line);) kinds.push_back(line.substr(21));
  EXPECT_EQ((std::vector<std::string>{"Q1USR-7 aprs-call found", "Q1USR-7 aprs-call found",
                                      "Q1USR-7 aprs-call not-found", "Q1USR-7 aprs-call found",
                                      "Q1USR-7 aprs-name found", "Q1USR-7 aprs-help found",
                                      "Q1USR-7 aprs-name found"}),
            kinds);
}

TEST_F(AprsService, FollowsACallbookSwitchAndSaysWhenItCannotBeRead) {
  // The configured directory is a link to the build in service, as a switch
  // leaves it.
  std::filesystem::rename(dir.file("callbook"), dir.file("callbook.first"));
  std::filesystem::create_directory_symlink(dir.file("callbook.first"), dir.file("callbook"));
  start();
  ASSERT_TRUE(peer.send(question("QD2T")));
  EXPECT_EQ(std::vector<std::string>{to_user("QD2T: Pia X Tensby Jr, Kestrel Hill PA, exp 2029-03-05")},
            peer.frames(kWait, 1));
  // A new callbook switched in: the next question (in other letters, so no
  // copy of the first) is answered from it.
  dir.write("new.txt", "QD2T,TENSBY,JR,PIA,X,01321,19303,29064,1 MAIN ST,OTTERMEAD,PA,17345,A,,\n");
  const testing::ProgramResult built = testing::run_program(
      {std::string(TORVEL_BIN_DIR) + "/torvel-mkbook", "--records", dir.file("new.txt"), "--out",
       dir.file("callbook"), "--switch", "--allow-shrink"});
  ASSERT_EQ(0, built.status) << built.err;
  ASSERT_TRUE(peer.send(question("qd2t")));
  EXPECT_EQ(std::vector<std::string>{to_user("QD2T: Pia X Tensby Jr, Ottermead PA, exp 2029-03-05")},
            peer.frames(kWait, 1));
  // No callbook at all: the user is told, the sysop's log says why, the
  // service goes on.
  std::filesystem::remove(dir.file("callbook"));
  ASSERT_TRUE(peer.send(question("QD2T{7")));
  EXPECT_EQ((std::vector<std::string>{to_user("ack7"),
                                      to_user("The callbook is not available now, please try later{00")}),
            peer.frames(kWait, 2));
  EXPECT_NE(std::string::npos, log().find("the callbook cannot be read: ")) << log();
  EXPECT_NE(std::string::npos, log().find(dir.file("callbook"))) << log();
  EXPECT_TRUE(service.running());
}

TEST_F(AprsService, ATncThatGoesAwayIsReconnectedAndTheAnswerSentAgain) {
  start({"--retry-gaps", "2,2"});
  ASSERT_TRUE(peer.send(question("QD2T{9")));
  ASSERT_EQ(2u, peer.frames(kWait, 2).size()) << log();
  peer.drop();
  // Back within the backoff; the unacknowledged answer goes out again there.
  ASSERT_TRUE(peer.accept_within(kWait)) << log();
  EXPECT_EQ(std::vector<std::string>{to_user("QD2T: Pia X Tensby Jr, Kestrel Hill PA, exp 2029-03-05{00")},
            peer.frames(kWait, 1))
      << log();
  ASSERT_TRUE(peer.send(question("ack00")));
  EXPECT_TRUE(peer.frames(3.5).empty()) << "sent again after its ack";
  EXPECT_NE(std::string::npos, log().find("lost the TNC")) << log();
}

TEST_F(AprsService, HostileFramesMakeItSendNothingAndTheNextQuestionIsAnswered) {
  start({"--verbose"});
  std::vector<std::vector<uint8_t>> hostile = {
      {0xC0, 0x00, 0xDB, 0x41, 0xC0},                       // a bad escape
      std::vector<uint8_t>(2000, 0x41),                     // no FEND, 2 KB
      {0xC0, 0x00, 0x01, 0x02, 0x03, 0xC0},                 // an address field cut short
      {0xC0, 0x10, 0xC0},                                   // a port and no frame
      question("QD2T" + std::string(1000, 'x') + "{1"),     // 1 KB of text
      question(std::string("QD2T\0{1", 7)),                 // a NUL
      question("QD2T\xE9\xFF{1"),                           // 8-bit bytes
      kiss_from("Q1USR-7", ":Q9BBS-5  :QD2T{1"),            // then one of the same id...
  };
  hostile.back()[1] = 0x0F;  // ...as a TNC command, no data
  std::vector<uint8_t> stream;
  for (const std::vector<uint8_t>& h : hostile) stream.insert(stream.end(), h.begin(), h.end());
  ASSERT_TRUE(peer.send(stream));
  ASSERT_TRUE(peer.send(question("QD2T{2")));
  EXPECT_EQ((std::vector<std::string>{to_user("ack2"),
                                      to_user("QD2T: Pia X Tensby Jr, Kestrel Hill PA, exp 2029-03-05{00")}),
            peer.frames(kWait, 2));
  EXPECT_TRUE(peer.frames(1).empty());
  // The frames it logs show no byte of the air raw.
  const std::string logged = log();
  EXPECT_NE(std::string::npos, logged.find("QD2T\\xE9\\xFF{1")) << logged;
  for (unsigned char c : logged) {
    EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "byte " << static_cast<int>(c);
  }
}

TEST_F(AprsService, OverTheLimitIsAckedNotAnswered) {
  start({"--per-caller", "1"});
  ASSERT_TRUE(peer.send(question("QD2T{1")));
  EXPECT_EQ(2u, peer.frames(kWait, 2).size()) << log();
  ASSERT_TRUE(peer.send(question("Q0ZZ{2")));
  ASSERT_TRUE(peer.send(question("Q0ZZ{1", "Q2USR")));  // another caller is answered
  EXPECT_EQ((std::vector<std::string>{to_user("ack2"),
                                      "[0] Q9BBS-5>APZTVL,WIDE2-1::Q2USR    :ack1",
                                      "[0] Q9BBS-5>APZTVL,WIDE2-1::Q2USR    :Q0ZZ: not in the callbook{01"}),
            peer.frames(kWait, 3));
  EXPECT_TRUE(peer.frames(1).empty());
  EXPECT_NE(std::string::npos,
            log().find("over the limit (answers per caller): not answering Q1USR-7")) << log();
}

TEST_F(AprsService, SigtermEndsItCleanly) {
  start();
  EXPECT_EQ(0, service.stop(5));
  EXPECT_NE(std::string::npos, log().find("ending: 0 answered")) << log();
}

// torvel-check --aprs: the service's settings as the unit passes them, and
// the callbook it would answer from. Run as root, it checks as nobody.
TEST_F(AprsService, CheckReadsTheSettingsAsTheServiceWould) {
  const bool root = geteuid() == 0;
  const auto check = [&](const std::string& settings) {
    dir.write("aprs.conf", settings);
    if (root) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
      }
      chmod(dir.path().c_str(), 0755);
    }
    std::vector<std::string> argv = {std::string(TORVEL_BIN_DIR) + "/torvel-check"};
    if (root) argv.insert(argv.end(), {"--user", "nobody"});
    argv.insert(argv.end(), {"--aprs", dir.file("aprs.conf"), program()});
    const testing::ProgramResult r = testing::run_program_for(60, argv, dir.path());
    std::string aprs_lines;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("APRS") != std::string::npos) aprs_lines += line + "\n";
    }
    return aprs_lines;
  };
  const std::string settings = dir.file("aprs.conf");
  EXPECT_EQ("ok     APRS settings " + settings + ": answering Q9BBS-5 through 127.0.0.1:8001\n" +
                "ok     APRS: the callbook of " + program() + " answers a call sign\n",
            check("# the station\nAPRS_CALL=q9bbs-5\nAPRS_TNC=--kiss 127.0.0.1:8001\n"
                  "APRS_PATH=WIDE2-1\nAPRS_OPTIONS=\"--per-caller 3 --retry-gaps 30,60\"\n"));
  EXPECT_EQ("FAULT  APRS settings " + settings + ": --call 'WIDE2-1' is no station's CALL-SSID (SSID 0 to 15)\n",
            check("APRS_CALL=WIDE2-1\nAPRS_PATH=WIDE2-1\n"));
  EXPECT_EQ("FAULT  APRS settings " + settings + ": APRS_CALL names no call (CALL-SSID, SSID 0 to 15)\n",
            check("APRS_CALL=\n"));
  EXPECT_EQ("FAULT  APRS settings " + settings + ": --per-minute '0' is no 1 to 1000\n",
            check("APRS_CALL=Q9BBS-5\nAPRS_PATH=WIDE2-1\nAPRS_OPTIONS=--per-minute 0\n"));
  std::filesystem::remove_all(dir.file("callbook"));
  const std::string no_book = check("APRS_CALL=Q9BBS-5\nAPRS_PATH=WIDE2-1\n");
  EXPECT_NE(std::string::npos, no_book.find("FAULT  APRS: the callbook of " + program() +
                                            " cannot answer: ")) << no_book;
}

TEST(AprsCommandLine, RefusesABadCallAndTellsHow) {
  testing::ProgramResult r = testing::run_program_for(10, {kService, "--call", "Q9BBS-16"});
  EXPECT_EQ(64, r.status);
  EXPECT_EQ(
      "torvel-aprs: --call 'Q9BBS-16' is no station's CALL-SSID (SSID 0 to 15)\n"
      "Usage: torvel-aprs --call CALL-SSID [--kiss HOST:PORT | --kiss-device PATH]\n"
      "                   [options]\n"
      "Try 'torvel-aprs --help'.\n",
      r.err);
  r = testing::run_program_for(10, {kService, "--version"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(0u, r.out.find("torvel-aprs ")) << r.out;
}

}  // namespace
}  // namespace torvel
