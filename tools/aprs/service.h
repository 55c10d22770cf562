// The APRS callbook service between its TNC and the callbook, as values: the
// frames heard go in with the time, the frames to send come out through
// `send`. It acknowledges every copy of a numbered question, answers the
// first copy once, sends a numbered answer again with growing gaps until the
// caller acknowledges it, and keeps the channel usable with limits on answers
// per caller and per minute and on what it holds in memory. No clock is read
// and no socket touched here: main.cc owns those.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "aprs/answer.h"
#include "aprs/copies.h"
#include "aprs/exchange.h"
#include "aprs/kiss.h"

namespace torvel::aprs_service {

using aprs::Question;
using aprs::ServiceStation;

struct Limits {
  // Waits before each sending again of an unacknowledged answer, in
  // milliseconds; as many retries as gaps.
  std::vector<int64_t> retry_gaps_ms = {30000, 60000, 120000, 240000};
  int per_caller_per_minute = 3;  // answers to one caller in any 60 seconds
  int per_minute = 12;            // answers to everyone in any 60 seconds
  size_t pending = 32;            // numbered answers waiting for their ack
  size_t copies = 256;            // messages remembered as heard
  int64_t copy_window_s = 600;    // a copy within this long of the last is no new question
  // The same for an unnumbered message: no radio sends one again, so a copy
  // is a digipeater's, seconds late, and the same text later is asked anew.
  int64_t unnumbered_copy_window_s = 30;
};

// What a lookup gave: the line to send, whether it found anything, and when
// the callbook could not be read, why (for the log).
struct Answer {
  std::string text;
  bool found = false;
  std::string failure;
};

struct Hooks {
  std::function<void(const std::vector<uint8_t>& kiss)> send;
  std::function<Answer(const Question&)> answer;
  std::function<void(const std::string& line)> log = [](const std::string&) {};
  // One call per question answered: the caller as CALL-SSID, what was asked.
  std::function<void(const std::string& caller, aprs::QuestionKind kind, bool found)> note =
      [](const std::string&, aprs::QuestionKind, bool) {};
};

// What became of the frames heard so far, for the log's summary and tests.
struct Counts {
  uint64_t questions = 0;   // answered
  uint64_t copies = 0;      // acknowledged again, not answered
  uint64_t over_limit = 0;  // acknowledged, not answered
  uint64_t acked = 0;       // answers whose ack (or rej, or reply-ack) came
  uint64_t given_up = 0;    // answers sent their last time without an ack
  uint64_t ignored = 0;     // frames that asked nothing of the station
};

class Service {
 public:
  Service(ServiceStation station, Limits limits, Hooks hooks);

  // A frame from the TNC, at `now_ms` on a clock that does not go back.
  void heard(const aprs::KissFrame& frame, int64_t now_ms);
  // Sends again what is due by now; forgets what has had its last sending.
  void send_due(int64_t now_ms);
  // When send_due has something to do next; nothing while no answer waits.
  [[nodiscard]] std::optional<int64_t> next_due() const;

  size_t pending() const { return pending_.size(); }
  const Counts& counts() const { return counts_; }

 private:
  struct Pending {
    aprs::Address to;
    std::string id;
    std::vector<uint8_t> kiss;
    size_t retries = 0;  // sent again so often
    int64_t due_ms = 0;
  };

  void question(const aprs::HeardFrame& heard, int64_t now_ms);
  void acknowledged(const aprs::Address& from, const std::string& id, const char* how);
  // Why the limits hold back an answer to `caller` now, or nullptr.
  const char* over_limit(const std::string& caller, int64_t now_ms, bool numbered);
  void count_answer(const std::string& caller, int64_t now_ms);
  void send_message(int port, const aprs::Message& message);
  std::string next_answer_id(const aprs::Address& to);

  ServiceStation station_;
  Limits limits_;
  Hooks hooks_;
  aprs::CopyTable copies_;
  aprs::CopyTable unnumbered_copies_;
  std::vector<Pending> pending_;
  std::deque<int64_t> answered_;                         // times of answers in the last minute
  std::map<std::string, std::deque<int64_t>> by_caller_;  // the same per caller
  uint32_t answers_ = 0;
  Counts counts_;
};

}  // namespace torvel::aprs_service
