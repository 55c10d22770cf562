#include "tools/mkbook/records.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <unordered_map>

#include "callbook/format.h"
#include "record/record.h"
#include "tools/mkbook/lines.h"

namespace torvel::mkbook {
namespace {

using callbook::kCallKeySize;
using record::kCallSignChars;
using record::kForwardTargetChars;

// Lines of this many characters or fewer are commands in the call-sign menu.
constexpr size_t kMenuCommandChars = 3;

bool call_key_of(std::string_view text, char (&key)[kCallKeySize]) {
  char plain[64] = {};
  if (text.size() >= sizeof plain) text = text.substr(0, sizeof plain - 1);
  memcpy(plain, text.data(), text.size());
  return callbook::make_call_key(plain, key);
}

// Bytes the data-file reader cannot carry inside a line: a NUL fails the read,
// a Ctrl-Z ends the file, and a CR is dropped and shifts every later position.
const char* unservable_byte(std::string_view line) {
  for (char c : line) {
    if (c == '\0') return "a NUL byte";
    if (c == '\x1a') return "a Ctrl-Z byte";
    if (c == '\r') return "a CR byte";
  }
  return nullptr;
}

bool forwarding_target(const Records& records, const Records::Line& l, std::string& target) {
  char key[kCallKeySize];
  std::string_view rest(records.line(l) + record::kForwardTargetOffset,
                        l.length - record::kForwardTargetOffset);
  if (!call_key_of(rest.substr(0, kForwardTargetChars), key)) return false;
  target = key;
  return true;
}

// Forwarding lines that lead back to a call sign already on the way would be
// followed without end. The reader finds the first line of a call sign, so
// only first lines count, and only call signs that forwarding lines name.
void warn_about_loops(const Records& records, Diagnostics& diag) {
  std::unordered_map<std::string, bool> named;  // key -> whether its first line is seen
  std::string target;
  for (const Records::Line& l : records.lines) {
    if (!l.forwarding) continue;
    named.emplace(std::string(records.line(l), kCallSignChars), false);
    if (forwarding_target(records, l, target)) named.emplace(target, false);
  }
  if (named.empty()) return;
  struct Hop {
    std::string target;  // empty: the first line is a record
    uint32_t number;
  };
  std::unordered_map<std::string, Hop> first;
  std::vector<std::string> starts;
  for (const Records::Line& l : records.lines) {
    std::string key(records.line(l), kCallSignChars);
    auto it = named.find(key);
    if (it == named.end() || it->second) continue;
    it->second = true;
    Hop hop{"", l.number};
    if (l.forwarding && forwarding_target(records, l, hop.target)) starts.push_back(key);
    first.emplace(key, hop);
  }
  // 1: on the current walk, 2: known to end.
  std::unordered_map<std::string, int> state;
  for (const std::string& start : starts) {
    std::vector<std::string> walk;
    std::string at = start;
    for (;;) {
      auto it = first.find(at);
      if (it == first.end() || it->second.target.empty() || state[at] == 2) break;
      if (state[at] == 1) {
        diag.warning(first[start].number,
                     "forwarding from " + written_call(start) + " leads round in a loop");
        break;
      }
      state[at] = 1;
      walk.push_back(at);
      at = it->second.target;
    }
    for (const std::string& k : walk) state[k] = 2;
  }
}

// The call-sign menu takes every line of three characters or fewer as a
// command, so a station whose call sign has three (the fewest a call sign
// has) can never be looked up by it. One warning names them all.
void warn_about_short_calls(const Records& records, Diagnostics& diag) {
  std::string names;
  size_t count = 0;
  for (const Records::Line& l : records.lines) {
    std::string call = written_call(std::string(records.line(l), 6));
    if (call.size() > kMenuCommandChars) continue;
    names += (count++ == 0 ? "" : ", ") + call + " (line " + std::to_string(l.number) + ")";
  }
  if (count == 0) return;
  diag.warning(0, std::to_string(count) + (count == 1 ? " call sign has" : " call signs have") +
                      " three characters, which the call-sign menu takes as a command, so" +
                      " users cannot look " + (count == 1 ? "it" : "them") + " up: " + names);
}

void check_records(const Records& records, Diagnostics& diag) {
  warn_about_loops(records, diag);
  warn_about_short_calls(records, diag);
}

}  // namespace

std::string written_call(const std::string& key) {
  std::string call;
  for (char c : key) {
    if (c != ' ') call += c;
  }
  return call;
}

size_t Records::forwarding_count() const {
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [](const Line& l) { return l.forwarding; }));
}

void add_record_line(std::string_view raw, uint32_t number, Records& records, Diagnostics& diag) {
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  if (raw.empty()) return;
  if (const char* what = unservable_byte(raw)) {
    diag.error(number, std::string("holds ") + what + ", which a callbook line cannot carry");
    return;
  }
  size_t commas = static_cast<size_t>(std::count(raw.begin(), raw.end(), ','));
  if (commas + 1 > kMaxFields) {
    diag.error(number, std::to_string(commas + 1) + " fields; a record has at most " +
                           std::to_string(kMaxFields) + " (a comma inside a field?)");
    return;
  }
  std::string_view call = raw.substr(0, raw.find(','));
  char key[kCallKeySize];
  if (!call_key_of(call, key)) {
    diag.error(number, quoted(call) +
                           " is not a call sign (one or two prefix letters, a digit, one to"
                           " three suffix letters)");
    return;
  }
  bool forwarding = commas == 1;
  if (forwarding) {
    std::string_view target = raw.substr(call.size() + 1);
    char target_key[kCallKeySize];
    if (!call_key_of(target.substr(0, kForwardTargetChars), target_key)) {
      diag.error(number, "forwarding target " + quoted(target) + " is not a call sign");
      return;
    }
  }
  size_t length = kCallSignChars + raw.size() - call.size();
  if (length > callbook::kMaxLineChars) {
    diag.error(number, std::to_string(length) + " characters with the call sign in key form;" +
                           " a callbook line holds at most " +
                           std::to_string(callbook::kMaxLineChars));
    return;
  }
  // Positions in the data files are signed 32-bit.
  if (records.text.size() + length + 2 > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    diag.error(number, "the input is too large for one callbook");
    return;
  }
  Records::Line line;
  line.offset = static_cast<uint32_t>(records.text.size());
  line.length = static_cast<uint32_t>(length);
  line.number = number;
  line.forwarding = forwarding;
  records.text.append(key, kCallSignChars);
  records.text.append(raw.substr(call.size()));
  records.text.append("\n\0", 2);
  records.lines.push_back(line);
}

namespace {

// Takes one line and tells the progress of the records kept.
auto record_taker(Records& records, Diagnostics& diag, Progress& progress) {
  return [&records, &diag, &progress](std::string_view raw, uint32_t number) {
    size_t before = records.lines.size();
    add_record_line(raw, number, records, diag);
    if (records.lines.size() != before) progress.record_read(records.lines.size());
  };
}

}  // namespace

void read_records_text(std::string_view text, Records& records, Diagnostics& diag,
                       Progress& progress) {
  for_each_line(text, record_taker(records, diag, progress));
  check_records(records, diag);
}

bool read_records_file(const std::string& path, Records& records, Diagnostics& diag,
                       Progress& progress) {
  // The stored form grows by at most a few bytes a line; a callbook holds
  // at most what 32-bit positions reach.
  std::error_code ec;
  uintmax_t size = std::filesystem::file_size(path, ec);
  constexpr uintmax_t kMost = std::numeric_limits<int32_t>::max();
  if (!ec && size > 0) {
    records.text.reserve(static_cast<size_t>(std::min(size + size / 8 + 64, kMost)));
  }
  if (!for_each_file_line(path, record_taker(records, diag, progress))) return false;
  check_records(records, diag);
  return true;
}

}  // namespace torvel::mkbook
