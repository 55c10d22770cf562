// torvel-aprs: the callbook answering APRS messages through a KISS TNC. One
// loop: poll the TNC's descriptor until a frame comes in or an answer is due
// for sending again; a TNC that goes away is reconnected with backoff, the
// answers waiting for their acks kept.
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "aprs/ax25.h"
#include "aprs/kiss.h"
#include "platform/clock.h"
#include "run/usage_log.h"
#include "tools/aprs/book.h"
#include "tools/aprs/options.h"
#include "tools/aprs/service.h"
#include "tools/aprs/tnc.h"
#include "tools/common/command_line.h"

namespace torvel::aprs_service {
namespace {

constexpr char kTool[] = "torvel-aprs";
constexpr int64_t kFirstBackoffMs = 1000;
constexpr int64_t kLongestBackoffMs = 60000;

volatile sig_atomic_t g_stop = 0;
void on_stop(int) { g_stop = 1; }

void log_line(const std::string& line) {
  fprintf(stderr, "%s: %s\n", kTool, line.c_str());
  fflush(stderr);
}

// The torvel in the same bin directory as this program.
std::string default_program(const char* argv0) {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string here = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(argv0);
  const size_t slash = here.rfind('/');
  return (slash == std::string::npos ? std::string(".") : here.substr(0, slash)) + "/torvel";
}

torvel::Question usage_kind(aprs::QuestionKind kind) {
  switch (kind) {
    case aprs::QuestionKind::kCall: return torvel::Question::kAprsCall;
    case aprs::QuestionKind::kName: return torvel::Question::kAprsName;
    case aprs::QuestionKind::kHelp: return torvel::Question::kAprsHelp;
  }
  return torvel::Question::kAprsHelp;
}

// A frame's text for the log: what came over the air may hold any byte, and
// none reaches the sysop's terminal raw.
std::string printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string sent_text(const std::vector<uint8_t>& kiss) {
  aprs::KissDecoder decoder;
  std::vector<aprs::KissFrame> frames;
  decoder.feed(kiss.data(), kiss.size(), frames);
  if (frames.empty()) return "?";
  const aprs::ParsedFrame parsed = aprs::parse_ui_frame(frames[0].data.data(), frames[0].data.size());
  return parsed.error == aprs::FrameError::kNone ? aprs::monitor_text(parsed.frame) : "?";
}

int serve(const Options& options) {
  Tnc tnc = options.device.empty() ? Tnc::tcp(options.kiss_host, options.kiss_port)
                                   : Tnc::serial(options.device, options.speed);
  Hooks hooks;
  hooks.log = log_line;
  hooks.send = [&](const std::vector<uint8_t>& kiss) {
    if (!tnc.is_open()) return;
    if (options.verbose) log_line("sent " + sent_text(kiss));
    std::string why;
    if (!tnc.write(kiss, &why)) log_line("lost the TNC at " + tnc.name() + ": " + why);
  };
  hooks.answer = [&](const Question& question) {
    return answer_from(options.program, question, platform::current_year());
  };
  if (!options.usage_log.empty()) {
    hooks.note = [&](const std::string& caller, aprs::QuestionKind kind, bool found) {
      append_usage_line(options.usage_log.c_str(), caller.c_str(), usage_kind(kind), found);
    };
  }
  Service service(options.station, options.limits, hooks);

  // SIGTERM and SIGINT come in only while the loop waits, so none is lost
  // between a check of the flag and the wait.
  sigset_t stopping, waiting;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGTERM);
  sigaddset(&stopping, SIGINT);
  sigprocmask(SIG_BLOCK, &stopping, &waiting);
  sigdelset(&waiting, SIGTERM);
  sigdelset(&waiting, SIGINT);
  struct sigaction action = {};
  action.sa_handler = on_stop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  log_line("answering " + aprs::address_text(options.station.call) + " through " + tnc.name() +
           ", the callbook of " + options.program);
  aprs::KissDecoder decoder;
  int64_t backoff_ms = kFirstBackoffMs;
  int64_t reconnect_at = 0;
  std::string last_why;
  std::vector<aprs::KissFrame> frames;
  uint8_t buffer[4096];
  while (!g_stop) {
    int64_t now = platform::monotonic_ms();
    if (!tnc.is_open() && now >= reconnect_at) {
      std::string why;
      if (tnc.open(&why)) {
        log_line("connected to the TNC at " + tnc.name());
        decoder = aprs::KissDecoder();
        backoff_ms = kFirstBackoffMs;
        last_why.clear();
        // What waited while the TNC was away goes out now.
        service.send_due(now);
      } else {
        if (why != last_why) log_line("cannot reach the TNC at " + tnc.name() + ": " + why);
        last_why = why;
        reconnect_at = now + backoff_ms;
        backoff_ms = std::min(backoff_ms * 2, kLongestBackoffMs);
      }
    }
    int64_t wake = tnc.is_open() ? now + kLongestBackoffMs : reconnect_at;
    if (tnc.is_open()) {
      if (const std::optional<int64_t> due = service.next_due()) wake = std::min(wake, *due);
    }
    const int64_t wait_ms = std::max<int64_t>(0, wake - now);
    timespec timeout = {static_cast<time_t>(wait_ms / 1000),
                        static_cast<long>(wait_ms % 1000) * 1000000L};
    pollfd p = {tnc.fd(), POLLIN, 0};
    const int ready = ppoll(&p, tnc.is_open() ? 1 : 0, &timeout, &waiting);
    if (g_stop) break;
    now = platform::monotonic_ms();
    if (ready > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
      std::string why;
      const long n = tnc.read(buffer, sizeof buffer, &why);
      if (n == 0) {
        log_line("lost the TNC at " + tnc.name() + ": " + why);
        reconnect_at = now + backoff_ms;
      } else if (n > 0) {
        frames.clear();
        decoder.feed(buffer, static_cast<size_t>(n), frames);
        for (const aprs::KissFrame& frame : frames) {
          if (options.verbose) {
            const aprs::ParsedFrame parsed = aprs::parse_ui_frame(frame.data.data(), frame.data.size());
            log_line("heard " + (parsed.error == aprs::FrameError::kNone
                                     ? printable(aprs::monitor_text(parsed.frame))
                                     : std::string("a frame that is no UI frame")));
          }
          service.heard(frame, now);
        }
      }
    }
    if (tnc.is_open()) service.send_due(now);
  }
  const Counts& c = service.counts();
  log_line("ending: " + std::to_string(c.questions) + " answered, " + std::to_string(c.copies) +
           " copies, " + std::to_string(c.over_limit) + " over a limit, " +
           std::to_string(c.acked) + " acknowledged, " + std::to_string(c.given_up) +
           " never acknowledged, " + std::to_string(service.pending()) + " still waiting");
  return 0;
}

}  // namespace
}  // namespace torvel::aprs_service

int main(int argc, char** argv) {
  using namespace torvel::aprs_service;
  const std::vector<std::string> args(argv + 1, argv + argc);
  ParsedOptions parsed = parse_options(args);
  switch (parsed.result) {
    case ParsedOptions::Result::kHelp:
      fputs(kUsage, stdout);
      fputs(kHelp, stdout);
      return 0;
    case ParsedOptions::Result::kVersion:
      return torvel::tools::print_version("torvel-aprs");
    case ParsedOptions::Result::kBad:
      return torvel::tools::usage_error("torvel-aprs", kUsage, parsed.problem);
    case ParsedOptions::Result::kRun:
      break;
  }
  if (parsed.options.program.empty()) parsed.options.program = default_program(argv[0]);
  return serve(parsed.options);
}
