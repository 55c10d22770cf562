#include "tools/mkbook/records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <limits>
#include <system_error>
#include <unordered_map>

#include "base/text.h"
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
constexpr size_t kNamedShortCalls = 10;
using record::Field;

bool call_key_of(std::string_view text, char (&key)[kCallKeySize]) {
  char plain[64] = {};
  if (text.size() >= sizeof plain) text = text.substr(0, sizeof plain - 1);
  memcpy(plain, text.data(), text.size());
  return callbook::make_call_key(plain, key);
}

// The key reader ignores whatever follows a three-letter suffix, so "W3ABCD"
// would be stored and shown as W3ABC: only a text that is a call sign and
// nothing more is taken.
bool exact_call_key(std::string_view text, char (&key)[kCallKeySize]) {
  return call_key_of(text, key) && written_call(std::string(key, kCallSignChars)).size() == text.size();
}

// Bytes the data-file reader cannot carry inside a line: a NUL fails the read,
// a Ctrl-Z ends the file, and a CR is dropped and shifts every later position.
// Bytes of 128 and more are neither raised nor matched by the program, which
// upper-cases ASCII only, and the users' terminals show them as they please.
std::string unservable_byte(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == '\0') return "a NUL byte, which a callbook line cannot carry";
    if (c == 0x1a) return "a Ctrl-Z byte, which a callbook line cannot carry";
    if (c == '\r') return "a CR byte, which a callbook line cannot carry";
    if (c >= 0x80) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", c);
      return std::string("the non-ASCII byte ") + hex + " at column " + std::to_string(i + 1) +
             "; callbook texts are ASCII";
    }
  }
  return "";
}

// The fields users search by, as the dialogue hands them over: upper case.
constexpr Field kKeyFields[] = {Field::kSurname, Field::kGivenName, Field::kInitial,
                                Field::kCity,    Field::kState,     Field::kZip};
constexpr Field kDateFields[] = {Field::kFirstDate, Field::kSecondDate, Field::kThirdDate};

template <size_t N>
bool is_one_of(Field field, const Field (&fields)[N]) {
  return std::find(std::begin(fields), std::end(fields), field) != std::end(fields);
}

bool is_ascii_letter_or_digit(unsigned char c) { return is_ascii_letter(c) || is_ascii_digit(c); }

bool all_of_class(std::string_view text, bool (*is_class)(unsigned char)) {
  return std::all_of(text.begin(), text.end(),
                     [&](char c) { return is_class(static_cast<unsigned char>(c)); });
}

// A date as the display decodes it: two-digit year, day of that year. The
// display's leap years are the two-digit years divisible by 4; a day past the
// year prints a label in the month's place.
std::string date_problem(std::string_view date) {
  if (date.empty()) return "";
  if (date.size() != 5 || !all_of_class(date, is_ascii_digit)) {
    return quoted(date) + " is no date YYDDD (two-digit year, day of the year 001 to 366)";
  }
  int year = (date[0] - '0') * 10 + (date[1] - '0');
  int day = std::stoi(std::string(date.substr(2)));
  int days = year % 4 == 0 ? 366 : 365;
  if (day < 1 || day > days) {
    return quoted(date) + ": day " + std::to_string(day) + " is outside 001 to " +
           std::to_string(days) + " of its year";
  }
  return "";
}

// Checks an ordinary record's fields from field 1 on (text from `from` on:
// the comma after the call sign and the rest of the line) and raises the key
// fields' letters. The reason it is refused, or "".
std::string check_fields(std::string& text, size_t from, bool& raised) {
  raised = false;
  int n = 0;
  size_t start = from + 1;
  while (start <= text.size()) {
    ++n;
    size_t end = std::min(text.find(',', start), text.size());
    std::string_view field(text.data() + start, end - start);
    Field f = static_cast<Field>(n);
    if (is_one_of(f, kKeyFields)) {
      for (size_t i = start; i < end; ++i) {
        char upper = to_upper_ascii(text[i]);
        raised = raised || upper != text[i];
        text[i] = upper;
      }
    }
    std::string problem = field_problem(f, field);
    if (!problem.empty()) return "field " + std::to_string(n) + ": " + problem;
    start = end + 1;
  }
  return "";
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
  // 1: on the current walk, 2: known to end, 3: known to go round. A user who
  // asks for any call sign on the way meets the loop, so each one's line is
  // named, once, whichever line the walk began at.
  std::unordered_map<std::string, int> state;
  std::vector<std::pair<uint32_t, std::string>> round;  // line, call sign
  for (const std::string& start : starts) {
    std::vector<std::string> walk;
    std::string at = start;
    int end = 2;
    for (;;) {
      auto it = first.find(at);
      if (it == first.end() || it->second.target.empty()) break;
      int& seen = state[at];
      if (seen != 0) {
        end = seen == 2 ? 2 : 3;
        break;
      }
      seen = 1;
      walk.push_back(at);
      at = it->second.target;
    }
    for (const std::string& k : walk) {
      state[k] = end;
      if (end == 3) round.emplace_back(first[k].number, k);
    }
  }
  std::sort(round.begin(), round.end());
  for (const auto& [number, key] : round) {
    diag.warning(number, "forwarding from " + written_call(key) + " leads round in a loop");
  }
}

// The call-sign menu takes every line of three characters or fewer as a
// command, so a station whose call sign has three (the fewest a call sign
// has) can never be looked up by it. One warning names the first of them.
void warn_about_short_calls(const Records& records, Diagnostics& diag) {
  std::string names;
  size_t count = 0;
  for (const Records::Line& l : records.lines) {
    std::string call = written_call(std::string(records.line(l), 6));
    if (call.size() > kMenuCommandChars) continue;
    if (count < kNamedShortCalls) {
      names += (count == 0 ? "" : ", ") + call + " (line " + std::to_string(l.number) + ")";
    }
    ++count;
  }
  if (count == 0) return;
  if (count > kNamedShortCalls) {
    names += " and " + std::to_string(count - kNamedShortCalls) + " more";
  }
  diag.warning(0, std::to_string(count) + (count == 1 ? " call sign has" : " call signs have") +
                      " three characters, which the call-sign menu takes as a command, so" +
                      " users cannot look " + (count == 1 ? "it" : "them") + " up: " + names);
}

// A user who asks for the old call sign is told that it changed and then
// that the new one is not in the callbook.
void warn_about_missing_targets(const Records& records, Diagnostics& diag) {
  // The targets only, so that a national file costs no set of every call.
  std::unordered_map<std::string, bool> held;  // target -> whether a line holds it
  std::string target;
  for (const Records::Line& l : records.lines) {
    if (l.forwarding && forwarding_target(records, l, target)) held.emplace(target, false);
  }
  if (held.empty()) return;
  std::string call;
  for (const Records::Line& l : records.lines) {
    call.assign(records.line(l), kCallSignChars);
    auto it = held.find(call);
    if (it != held.end()) it->second = true;
  }
  for (const Records::Line& l : records.lines) {
    if (!l.forwarding || !forwarding_target(records, l, target) || held[target]) continue;
    diag.warning(l.number, "forwarding from " + written_call(std::string(records.line(l), 6)) +
                               " to " + written_call(target) +
                               ", which is not in the callbook");
  }
}

void check_records(const Records& records, Diagnostics& diag) {
  warn_about_loops(records, diag);
  warn_about_missing_targets(records, diag);
  warn_about_short_calls(records, diag);
}

}  // namespace

std::string field_problem(Field field, std::string_view text) {
  if (is_one_of(field, kDateFields)) return date_problem(text);
  if (field == Field::kState && !text.empty() &&
      (text.size() != record::kStateChars || !all_of_class(text, is_ascii_letter))) {
    return quoted(text) + " is no state code of two letters";
  }
  if (field == Field::kZip && !text.empty() &&
      (text.size() != record::kZipChars || !all_of_class(text, is_ascii_letter_or_digit))) {
    return quoted(text) + " is no ZIP code of five characters (the ZIP menu takes five;" +
           " a ZIP+4 is given as its five digits)";
  }
  return "";
}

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
  std::string what = unservable_byte(raw);
  if (!what.empty()) {
    diag.error(number, "holds " + what);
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
  if (!exact_call_key(call, key)) {
    diag.error(number, quoted(call) +
                           " is not a call sign (one or two prefix letters, a digit, one to"
                           " three suffix letters)");
    return;
  }
  bool forwarding = commas == 1;
  if (forwarding) {
    std::string_view target = raw.substr(call.size() + 1);
    char target_key[kCallKeySize];
    if (!exact_call_key(target, target_key)) {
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
  // The fields are checked and raised where they are stored.
  bool raised = false;
  if (!forwarding) {
    std::string problem = check_fields(records.text, line.offset + kCallSignChars, raised);
    if (!problem.empty()) {
      records.text.resize(line.offset);
      diag.error(number, problem);
      return;
    }
  }
  if (raised) ++records.raised_lines;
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
