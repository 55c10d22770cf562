// torvel-bench-aprs: what each kind of APRS answer costs on a 1200-baud
// channel, beside the same question asked through the dialogue, and what the
// lookup costs in process. The frames are the ones torvel-aprs sends, their
// bits counted with CRC, bit stuffing and flags (aprs/airtime.h); the
// transmitter's TXDELAY and TXTAIL are direwolf's defaults. The dialogue's
// bytes are what the program prints for the typed lines, in I-frames of
// kPaclen bytes. Prints a table; nothing is asserted.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "aprs/airtime.h"
#include "aprs/answer.h"
#include "aprs/exchange.h"
#include "tools/aprs/book.h"
#include "tools/common/command_line.h"

namespace {

using namespace torvel;

constexpr double kTxDelayS = 0.300;  // TXDELAY 30, in 10 ms units
constexpr double kTxTailS = 0.100;   // TXTAIL 10
constexpr size_t kPaclen = 128;      // a connected user's I-frames: a common paclen
constexpr int kYear = 2025;

struct Kind {
  const char* name;
  const char* text;                   // the APRS message's text
  std::vector<const char*> dialogue;  // the lines typed from the main menu for it
};

const Kind kKinds[] = {
    {"call found", "QD2T", {"c", "qd2t"}},
    {"forwarded call", "QH0GQ", {"c", "qh0gq"}},
    {"call not found", "Q0ZZ", {"c", "q0zz"}},
    {"name", "N TENSBY PIA", {"n", "tensby", "pia", ""}},
    {"help", "?", {"h"}},
};

aprs::Address address(const char* text) { return *aprs::parse_address(text); }

// The AX.25 frame (no KISS framing) of a message from `from` to `to`.
std::vector<uint8_t> frame_of(const aprs::Address& from, const std::vector<aprs::Address>& path,
                              const char* destination, const aprs::Message& message) {
  aprs::UiFrame frame;
  frame.destination = address(destination);
  frame.source = from;
  frame.path = path;
  frame.info = aprs::build_info(message).value_or("");
  return aprs::build_ui_frame(frame);
}

// The bytes torvel prints for each typed line after a fresh greeting.
size_t dialogue_bytes(const std::string& program, const std::vector<const char*>& lines) {
  size_t total = 0;
  for (size_t step = 0; step <= lines.size(); ++step) {
    std::vector<std::string> args = {program, "Q1USR-7", std::to_string(step), "0", "0"};
    if (step > 0 && lines[step - 1][0] != '\0') args.push_back(lines[step - 1]);
    int out[2];
    if (pipe(out) != 0) return 0;
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    size_t n = 0;
    char buf[4096];
    for (ssize_t r; (r = read(out[0], buf, sizeof buf)) > 0;) n += static_cast<size_t>(r);
    close(out[0]);
    waitpid(pid, nullptr, 0);
    if (step > 0) total += n;  // the greeting is the same for every question
  }
  return total;
}

// The bits of `bytes` sent as I-frames of up to kPaclen bytes from the node.
size_t dialogue_bits(size_t bytes) {
  size_t bits = 0;
  for (size_t left = bytes; left > 0;) {
    const size_t n = std::min(left, kPaclen);
    aprs::UiFrame frame;
    frame.destination = address("Q1USR-7");
    frame.source = address("Q9BBS");
    frame.info.assign(n, 'x');
    bits += aprs::air_bits(aprs::build_ui_frame(frame));
    left -= n;
  }
  return bits;
}

}  // namespace

int main(int argc, char** argv) {
  std::string program, out;
  int runs = 2000;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--program" && i + 1 < argc) {
      program = argv[++i];
    } else if (a == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, atoi(argv[++i]));
    } else if (a == "--version") {
      return torvel::tools::print_version("torvel-bench-aprs");
    } else {
      fprintf(stderr,
              "Usage: torvel-bench-aprs --program PATH [--runs N] [--out DIR]\n"
              "  PATH: the torvel whose configuration names the callbook asked\n");
      return torvel::tools::kStatusUsage;
    }
  }
  if (program.empty()) {
    fprintf(stderr, "torvel-bench-aprs: --program is needed\n");
    return torvel::tools::kStatusUsage;
  }
  const aprs::Address station = address("Q9BBS-5");
  const aprs::Address user = address("Q1USR-7");
  const std::vector<aprs::Address> station_path = {address("WIDE2-1")};
  const std::vector<aprs::Address> user_path = {address("WIDE1-1")};

  std::string table;
  char line[512];
  snprintf(line, sizeof line,
           "| question | answer chars | query bits | ack + answer bytes | bits | reply s | "
           "retry s | lookup us | dialogue bytes | dialogue s |\n"
           "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |\n");
  table += line;
  for (const Kind& kind : kKinds) {
    const aprs::Question question = aprs::parse_question(kind.text);
    const aprs_service::Answer answer = aprs_service::answer_from(program, question, kYear);
    if (!answer.failure.empty()) {
      fprintf(stderr, "torvel-bench-aprs: %s: %s\n", kind.name, answer.failure.c_str());
      return 1;
    }
    // The lookup in process, as torvel-aprs makes it for every question.
    std::vector<double> us;
    for (int r = 0; r < runs; ++r) {
      const auto t0 = std::chrono::steady_clock::now();
      const aprs_service::Answer again = aprs_service::answer_from(program, question, kYear);
      const auto t1 = std::chrono::steady_clock::now();
      if (again.text != answer.text) return 1;
      us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(us.begin(), us.end());

    const std::vector<uint8_t> query =
        frame_of(user, user_path, "APDR16",
                 aprs::text_message(aprs::address_text(station), kind.text, "12"));
    const std::vector<uint8_t> ack =
        frame_of(station, station_path, aprs::kDestinationCall, aprs::ack_message("Q1USR-7", "12"));
    const std::vector<uint8_t> reply = frame_of(station, station_path, aprs::kDestinationCall,
                                                aprs::text_message("Q1USR-7", answer.text, "00"));
    const size_t bits = aprs::air_bits(ack) + aprs::air_bits(reply);
    // One key-up carries the ack and the answer (direwolf sends what is queued
    // together); a retry is a key-up of its own.
    const double reply_s = kTxDelayS + static_cast<double>(bits) / aprs::kChannelBaud + kTxTailS;
    const double retry_s =
        kTxDelayS + static_cast<double>(aprs::air_bits(reply)) / aprs::kChannelBaud + kTxTailS;
    const size_t dialogue = dialogue_bytes(program, kind.dialogue);
    const double dialogue_s =
        kTxDelayS + static_cast<double>(dialogue_bits(dialogue)) / aprs::kChannelBaud + kTxTailS;
    snprintf(line, sizeof line,
             "| %s | %zu | %zu | %zu | %zu | %.2f | %.2f | %.1f | %zu | %.2f |\n", kind.name,
             answer.text.size(), aprs::air_bits(query), ack.size() + reply.size(), bits, reply_s,
             retry_s, us[us.size() / 2], dialogue, dialogue_s);
    table += line;
  }
  snprintf(line, sizeof line,
           "\nAt %d baud; TXDELAY %.0f ms and TXTAIL %.0f ms per key-up; bits with flags, CRC "
           "and bit stuffing; lookup: median of %d in-process lookups; dialogue: the bytes "
           "printed for the typed lines after the greeting, in I-frames of %zu bytes, one "
           "key-up.\n",
           aprs::kChannelBaud, kTxDelayS * 1000, kTxTailS * 1000, runs, kPaclen);
  table += line;
  fputs(table.c_str(), stdout);
  if (!out.empty()) std::ofstream(out + "/aprs.txt") << table;
  return 0;
}
