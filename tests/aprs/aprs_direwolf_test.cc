// torvel-aprs through the real soft TNC direwolf: queries made as 1200-baud
// audio by gen_packets go in on direwolf's standard input, direwolf hands
// the frames to torvel-aprs over KISS TCP, and what direwolf transmitted (to
// an ALSA file device in a HOME of the test's own) is decoded by atest. In a
// network namespace of the test's own (only lo), so the KISS port is the
// test's; nothing of the machine's sound or TNC set-up is read or touched.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "aprs/airtime.h"
#include "tests/aprs/aprs_support.h"
#include "tests/support/host_process.h"
#include "tests/support/test_support.h"

namespace torvel {
namespace {

using aprs_testing::Child;
using testing::Clock;
using testing::deadline;
using testing::find_program;

const std::string kService = std::string(TORVEL_BIN_DIR) + "/torvel-aprs";
const std::string kProgram = std::string(TORVEL_BIN_DIR) + "/torvel";  // the sample installation
constexpr int kRate = 44100;
constexpr double kWait = 20;       // direwolf hands a frame over within a fraction of a second
constexpr double kQuiet = 3;       // how long "nothing sent" is watched for
constexpr int kRetryGap = 6;       // torvel-aprs's retry gaps in this test, seconds
constexpr int kTxDelayMs = 300;    // direwolf's defaults: TXDELAY 30, TXTAIL 10 (10 ms units)
constexpr int kTxTailMs = 100;

std::string wav_of(const std::string& samples) {
  auto le = [](uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  const uint32_t n = static_cast<uint32_t>(samples.size());
  return "RIFF" + le(36 + n, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(kRate, 4) +
         le(kRate * 2, 4) + le(2, 2) + le(16, 2) + "data" + le(n, 4) + samples;
}

class Direwolf : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { skip_ = bring_up(); }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << "APRS test skipped: " << skip_;
    ASSERT_TRUE(failure_.empty()) << failure_;
    dir_.write("home/.asoundrc", "pcm.OUT { type file; slave.pcm \"null\"; file \"" +
                                     dir_.file("out.raw") + "\"; format \"raw\" }\n");
    dir_.write("direwolf.conf",
               "ADEVICE stdin OUT\nARATE 44100\nACHANNELS 1\nCHANNEL 0\nMYCALL Q9BBS-5\n"
               "MODEM 1200\nKISSPORT 8001\nAGWPORT 0\n");
    int in[2];
    ASSERT_EQ(0, pipe2(in, O_CLOEXEC));
    ASSERT_TRUE(tnc_.start({direwolf_, "-t", "0", "-c", dir_.file("direwolf.conf"), "-"},
                           dir_.file("direwolf.log"), {"HOME=" + dir_.file("home")}, in[0]));
    close(in[0]);
    audio_ = in[1];
    ASSERT_TRUE(until([&] { return log("direwolf.log").find("on port 8001") != std::string::npos; }))
        << log("direwolf.log");
    ASSERT_TRUE(service_.start({kService, "--call", "Q9BBS-5", "--program", kProgram,
                                "--retry-gaps", std::to_string(kRetryGap) + "," +
                                                    std::to_string(kRetryGap) + "," +
                                                    std::to_string(kRetryGap),
                                "--per-caller", "100", "--per-minute", "100", "--verbose"},
                               dir_.file("service.log"), {"TORVEL_CLOCK_YEAR=2025"}));
    ASSERT_TRUE(until([&] { return log("service.log").find("connected") != std::string::npos; }))
        << log("service.log");
  }

  void TearDown() override {
    if (audio_ >= 0) close(audio_);
    service_.kill_now();
    tnc_.kill_now();
    // In the sanitizer build, torvel-aprs's reports go to its log.
    for (const char* report : {"Sanitizer", "runtime error:"}) {
      EXPECT_EQ(std::string::npos, log("service.log").find(report)) << "a sanitizer report";
    }
    if (HasFailure()) {
      std::cerr << "torvel-aprs:\n" << log("service.log") << "direwolf:\n" << log("direwolf.log");
    }
  }

  std::string log(const std::string& name) const {
    return dir_.exists(name) ? dir_.read(name) : "";
  }

  static bool until(const std::function<bool()>& done, double seconds = kWait) {
    return testing::wait_until(done, seconds);
  }

  // The frame in monitor form as a user's radio sends it, as audio, a second
  // of silence before and after it.
  void transmit(const std::string& monitor) {
    const std::string wav = dir_.file("q.wav");
    testing::ProgramResult r =
        testing::run_program_for(20, {gen_packets_, "-r", std::to_string(kRate), "-o", wav, "-"},
                                 "", {}, monitor);
    ASSERT_EQ(0, r.status) << r.err;
    const std::string samples = testing::read_file(wav).substr(44);
    const std::string silence(kRate * 2, '\0');
    write_all(silence + samples + silence);
  }
  void write_all(const std::string& bytes) {
    size_t done = 0;
    const auto end = deadline(kWait);
    while (done < bytes.size() && Clock::now() < end) {
      const ssize_t n = write(audio_, bytes.data() + done, bytes.size() - done);
      if (n > 0) done += static_cast<size_t>(n);
      else if (n < 0 && errno != EINTR) break;
    }
    ASSERT_EQ(bytes.size(), done) << "direwolf stopped reading its audio";
  }

  // The frames torvel-aprs has handed to direwolf so far.
  std::vector<std::string> handed() const {
    std::vector<std::string> frames;
    std::istringstream lines(log("service.log"));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("torvel-aprs: sent ", 0) == 0) frames.push_back(line.substr(18));
    }
    return frames;
  }

  // Ends direwolf once its transmitter has been quiet a while: its input
  // ended, it exits. Then atest's decoding of what it sent.
  std::vector<std::string> decoded_transmissions(double* seconds) {
    size_t size = 0;
    until([&] {
      const size_t now = log("out.raw").size();
      const bool quiet = now == size && now > 0;
      size = now;
      if (!quiet) poll(nullptr, 0, 1500);
      return quiet;
    });
    close(audio_);
    audio_ = -1;
    EXPECT_EQ(0, service_.stop());
    tnc_.wait(kWait);
    const std::string raw = log("out.raw");
    *seconds = static_cast<double>(raw.size()) / (2.0 * kRate);
    dir_.write("out.wav", wav_of(raw));
    const testing::ProgramResult r = testing::run_program_for(60, {atest_, dir_.file("out.wav")});
    std::vector<std::string> frames;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      // atest colours its lines with terminal escapes.
      std::string plain;
      for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\x1b') {
          while (i < line.size() && line[i] != 'm') ++i;
        } else {
          plain += line[i];
        }
      }
      if (plain.rfind("[0] ", 0) == 0) frames.push_back(plain.substr(4));
    }
    return frames;
  }

  testing::TempDir dir_;
  Child tnc_, service_;
  int audio_ = -1;

  static std::string skip_, failure_;
  static std::string direwolf_, gen_packets_, atest_;

 private:
  static std::string bring_up() {
    signal(SIGPIPE, SIG_IGN);
    direwolf_ = find_program("direwolf");
    gen_packets_ = find_program("gen_packets");
    atest_ = find_program("atest");
    if (direwolf_.empty() || gen_packets_.empty() || atest_.empty()) {
      return "direwolf, gen_packets and atest (Debian package direwolf) are not installed";
    }
    const testing::Refusal refusal = testing::enter_namespaces("network namespace", false);
    failure_ = refusal.failure;
    return refusal.skip;
  }
};

std::string Direwolf::skip_, Direwolf::failure_;
std::string Direwolf::direwolf_, Direwolf::gen_packets_, Direwolf::atest_;

const char kQD2T[] = "QD2T: Pia X Tensby Jr, Kestrel Hill PA, exp 2029-03-05";

std::string from_user(const std::string& addressee_and_text) {
  return "Q1USR-7>APDR16,WIDE1-1::" + addressee_and_text;
}
std::string to_user(const std::string& text) { return "Q9BBS-5>APZTVL,WIDE2-1::Q1USR-7  :" + text; }

TEST_F(Direwolf, AnswersEveryCaseOnTheAir) {
  struct Case {
    const char* name;
    std::vector<std::string> heard;  // what the user's radio sends, in turn
    std::vector<std::string> sent;   // what the station transmits in answer
    std::string user_ack;            // the user's radio acks the answer, as it does
    bool retry_before_ack = false;   // wait for one retry before the user's ack
  };
  const std::string qd2t = kQD2T;
  const Case cases[] = {
      {"a call found", {"Q9BBS-5  :QD2T{1"}, {to_user("ack1"), to_user(qd2t + "{00")}, "00"},
      {"a forwarded call",
       {"Q9BBS-5  :QH0GQ{2"},
       {to_user("ack2"), to_user("QH0GQ now " + qd2t + "{01")},
       "01"},
      {"a call not found",
       {"Q9BBS-5  :Q0ZZ{3"},
       {to_user("ack3"), to_user("Q0ZZ: not in the callbook{02")},
       "02"},
      {"lower case with blanks",
       {"q9bbs-5  :  qd2t {4"},
       {to_user("ack4"), to_user(qd2t + "{03")},
       "03"},
      {"a name",
       {"Q9BBS-5  :N TENSBY PIA{5"},
       {to_user("ack5"), to_user("TENSBY PIA: QD2T Kestrel Hill PA{04")},
       "04"},
      {"help",
       {"Q9BBS-5  :?{6"},
       {to_user("ack6"), to_user("Callbook: send a call sign, or N SURNAME [GIVEN] for a name{05")},
       "05"},
      {"a duplicate: two acks, one answer",
       {"Q9BBS-5  :QD2T{7", "Q9BBS-5  :QD2T{7"},
       {to_user("ack7"), to_user(qd2t + "{06"), to_user("ack7")},
       "06"},
      {"the user's ack ends the retries",
       {"Q9BBS-5  :QD2T{8"},
       {to_user("ack8"), to_user(qd2t + "{07"), to_user(qd2t + "{07")},
       "07",
       true},
      {"a reply-ack query",
       {"Q9BBS-5  :QD2T{AB}"},
       {to_user("ackAB"), to_user(qd2t + "{08}AB")},
       "08"},
      {"an unnumbered query", {"Q9BBS-5  :QD2T"}, {to_user(qd2t)}, ""},
      {"a message to another station", {"Q9BBS-6  :QD2T{11"}, {}, ""},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = handed().size();
    for (const std::string& h : c.heard) transmit(from_user(h));
    const size_t want = before + c.sent.size();
    if (c.sent.empty()) {
      poll(nullptr, 0, static_cast<int>(kQuiet * 1000));
    } else {
      EXPECT_TRUE(until([&] { return handed().size() >= want; }, kWait + kRetryGap));
    }
    if (!c.user_ack.empty()) transmit(from_user("Q9BBS-5  :ack" + c.user_ack));
    // After the ack nothing more comes for this case: no retry.
    poll(nullptr, 0, (kRetryGap + 1) * 1000 * (c.retry_before_ack ? 1 : 0));
    const std::vector<std::string> now = handed();
    EXPECT_EQ(c.sent, std::vector<std::string>(now.begin() + static_cast<long>(std::min(before, now.size())), now.end()));
    expected.insert(expected.end(), c.sent.begin(), c.sent.end());
  }
  // Long enough for any answer not acknowledged to come again.
  poll(nullptr, 0, (kRetryGap + 1) * 1000);
  EXPECT_EQ(expected, handed()) << "torvel-aprs sent more than the cases asked for";

  double seconds = 0;
  const std::vector<std::string> on_air = decoded_transmissions(&seconds);
  EXPECT_EQ(expected, on_air);
  // The air time the benchmark figures: every frame's bits at 1200 baud, and
  // each transmission's TXDELAY and TXTAIL, once per frame at the most.
  double frames_s = 0;
  for (const std::string& f : on_air) {
    std::cout << "atest: " << f << "\n";
    frames_s += aprs::monitor_air_seconds(f);
  }
  std::cout << "direwolf sent " << on_air.size() << " frames in " << seconds << " s of audio; "
            << "their bits take " << frames_s << " s at 1200 baud\n";
  EXPECT_GE(seconds, frames_s + (kTxDelayMs + kTxTailMs) / 1000.0 - 0.05);
  EXPECT_LE(seconds, frames_s + static_cast<double>(on_air.size()) * (kTxDelayMs + kTxTailMs) / 1000.0 + 0.2);
}

}  // namespace
}  // namespace torvel
