#include "tools/aprs/service.h"

#include <algorithm>
#include <strings.h>
#include <utility>

namespace torvel::aprs_service {

using aprs::Heard;
using aprs::HeardFrame;

namespace {

constexpr int64_t kMinuteMs = 60 * 1000;

void forget_before(std::deque<int64_t>& times, int64_t since) {
  while (!times.empty() && times.front() <= since) times.pop_front();
}

const char* kind_word(aprs::QuestionKind kind) {
  switch (kind) {
    case aprs::QuestionKind::kCall: return "call";
    case aprs::QuestionKind::kName: return "name";
    case aprs::QuestionKind::kHelp: return "help";
  }
  return "help";
}

}  // namespace

Service::Service(ServiceStation station, Limits limits, Hooks hooks)
    : station_(std::move(station)),
      limits_(std::move(limits)),
      hooks_(std::move(hooks)),
      copies_(limits_.copies, limits_.copy_window_s),
      unnumbered_copies_(limits_.copies, limits_.unnumbered_copy_window_s) {}

void Service::heard(const aprs::KissFrame& frame, int64_t now_ms) {
  const HeardFrame heard = aprs::hear(frame, station_);
  switch (heard.kind) {
    case Heard::kQuestion:
      question(heard, now_ms);
      return;
    case Heard::kAck:
      acknowledged(heard.sender, heard.message.id, "ack");
      return;
    case Heard::kRej:
      acknowledged(heard.sender, heard.message.id, "rej");
      return;
    case Heard::kNotForUs:
    case Heard::kIgnored:
      ++counts_.ignored;
      return;
  }
}

void Service::question(const HeardFrame& heard, int64_t now_ms) {
  const aprs::Message& asked = heard.message;
  const std::string caller = aprs::address_text(heard.sender);
  // A reply-ack id "MM}AA" acknowledges our answer AA along the way.
  if (!asked.replied_id.empty()) acknowledged(heard.sender, asked.replied_id, "reply-ack");

  const bool numbered = !asked.id.empty();
  const auto ack_only = [&] {
    if (numbered) send_message(heard.port, aprs::ack_message(caller, asked.id));
  };
  aprs::CopyTable& copies = numbered ? copies_ : unnumbered_copies_;
  if (copies.seen(caller, asked.id, asked.text, now_ms / 1000)) {
    ++counts_.copies;
    ack_only();
    return;
  }
  if (const char* limit = over_limit(caller, now_ms, numbered)) {
    ++counts_.over_limit;
    hooks_.log("over the limit (" + std::string(limit) + "): not answering " + caller);
    ack_only();
    return;
  }

  const Question question = aprs::parse_question(asked.text);
  const Answer answer = hooks_.answer(question);
  if (!answer.failure.empty()) hooks_.log("the callbook cannot be read: " + answer.failure);
  hooks_.note(caller, question.kind, answer.found);
  count_answer(caller, now_ms);
  ++counts_.questions;

  const std::string own_id = numbered ? next_answer_id(heard.sender) : std::string();
  const std::vector<aprs::Message> replies = aprs::replies_to(heard, answer.text, own_id);
  for (const aprs::Message& reply : replies) send_message(heard.port, reply);
  hooks_.log(caller + " asked (" + kind_word(question.kind) + "): " +
             (answer.found ? "found" : "not found"));
  if (!numbered || limits_.retry_gaps_ms.empty()) return;
  Pending pending;
  pending.to = heard.sender;
  pending.id = own_id;
  pending.kiss = aprs::frame_to_send(station_, heard.port, replies.back());
  pending.due_ms = now_ms + limits_.retry_gaps_ms.front();
  if (!pending.kiss.empty()) pending_.push_back(std::move(pending));
}

void Service::acknowledged(const aprs::Address& from, const std::string& id, const char* how) {
  const auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) {
    return aprs::same_station(p.to, from) && strcasecmp(p.id.c_str(), id.c_str()) == 0;
  });
  if (it == pending_.end()) return;
  ++counts_.acked;
  hooks_.log(aprs::address_text(from) + " sent " + how + " for answer " + it->id);
  pending_.erase(it);
}

const char* Service::over_limit(const std::string& caller, int64_t now_ms, bool numbered) {
  forget_before(answered_, now_ms - kMinuteMs);
  for (auto it = by_caller_.begin(); it != by_caller_.end();) {
    forget_before(it->second, now_ms - kMinuteMs);
    it = it->second.empty() ? by_caller_.erase(it) : std::next(it);
  }
  if (answered_.size() >= static_cast<size_t>(limits_.per_minute)) return "answers per minute";
  const auto mine = by_caller_.find(caller);
  if (mine != by_caller_.end() &&
      mine->second.size() >= static_cast<size_t>(limits_.per_caller_per_minute)) {
    return "answers per caller";
  }
  if (numbered && pending_.size() >= limits_.pending) return "answers waiting for an ack";
  return nullptr;
}

void Service::count_answer(const std::string& caller, int64_t now_ms) {
  answered_.push_back(now_ms);
  by_caller_[caller].push_back(now_ms);
}

void Service::send_message(int port, const aprs::Message& message) {
  const std::vector<uint8_t> kiss = aprs::frame_to_send(station_, port, message);
  if (!kiss.empty()) hooks_.send(kiss);
}

std::string Service::next_answer_id(const aprs::Address& to) {
  // An id still waiting for this caller's ack is not given twice.
  for (;;) {
    std::string id = aprs::answer_id(answers_++);
    const bool taken = std::any_of(pending_.begin(), pending_.end(), [&](const Pending& p) {
      return p.id == id && aprs::same_station(p.to, to);
    });
    if (!taken) return id;
  }
}

void Service::send_due(int64_t now_ms) {
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->due_ms > now_ms) {
      ++it;
      continue;
    }
    hooks_.send(it->kiss);
    ++it->retries;
    if (it->retries >= limits_.retry_gaps_ms.size()) {
      ++counts_.given_up;
      hooks_.log("no ack from " + aprs::address_text(it->to) + " for answer " + it->id +
                 " after " + std::to_string(it->retries) + " retries");
      it = pending_.erase(it);
      continue;
    }
    it->due_ms = now_ms + limits_.retry_gaps_ms[it->retries];
    ++it;
  }
}

std::optional<int64_t> Service::next_due() const {
  std::optional<int64_t> next;
  for (const Pending& p : pending_) {
    if (!next || p.due_ms < *next) next = p.due_ms;
  }
  return next;
}

}  // namespace torvel::aprs_service
