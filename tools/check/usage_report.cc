#include "tools/check/usage_report.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/text.h"
#include "run/fatal.h"

namespace torvel::check {
namespace {

constexpr int kNamedBadLines = 3;
constexpr size_t kShownChars = 72;  // of a bad line, escaped

// The fields of a line, apart by one blank each.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t at = 0;;) {
    const size_t blank = line.find(' ', at);
    fields.push_back(line.substr(at, blank == std::string_view::npos ? blank : blank - at));
    if (blank == std::string_view::npos) return fields;
    at = blank + 1;
  }
}

// Digits where the shape has '9', the other bytes as in the shape.
bool has_shape(std::string_view text, std::string_view shape) {
  if (text.size() != shape.size()) return false;
  for (size_t k = 0; k < shape.size(); ++k) {
    const auto c = static_cast<unsigned char>(text[k]);
    if (shape[k] == '9' ? !is_ascii_digit(c) : text[k] != shape[k]) return false;
  }
  return true;
}

int64_t percent(int64_t part, int64_t whole) {
  return whole > 0 ? (100 * part + whole / 2) / whole : 0;
}

std::string counted(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string escaped(std::string_view text) {
  char out[kShownChars + 16];
  escape_quoted(text.data(), text.size(), out, sizeof out);
  return out;
}

}  // namespace

bool parse_usage_line(std::string_view line, UsageLine* out) {
  const std::vector<std::string_view> f = fields_of(line);
  if (f.size() != 5 || !has_shape(f[0], "9999-99-99") || !has_shape(f[1], "99:99:99Z") ||
      f[2].empty()) {
    return false;
  }
  const int hour = (f[1][0] - '0') * 10 + (f[1][1] - '0');
  if (hour > 23 || (f[4] != "found" && f[4] != "not-found")) return false;
  for (size_t k = 0; k < kQuestionKindCount; ++k) {
    if (f[3] == question_name(kQuestionKinds[k])) {
      *out = {f[0], hour, f[2], k, f[4] == "found"};
      return true;
    }
  }
  return false;
}

void UsageReport::add_bad(int64_t number, const std::string& why) {
  if (++bad_ <= kNamedBadLines) {
    bad_named_ += "  line " + std::to_string(number) + ": " + why + "\n";
  }
}

void UsageReport::add_line(std::string_view line, int64_t number) {
  UsageLine u;
  if (!parse_usage_line(line, &u)) return add_bad(number, escaped(line));
  for (Day* d : {&days_[std::string(u.day)], &total_}) {
    ++d->asked[u.kind];
    ++d->all;
    if (!u.found) ++d->not_found;
  }
  ++hours_[static_cast<size_t>(u.hour)];
  callers_.insert(std::string(u.caller));
}

void UsageReport::add_too_long(int64_t number) {
  add_bad(number, "longer than " + std::to_string(kLongestUsageLine) + " bytes, not read");
}

void UsageReport::print(const std::string& name, FILE* out) const {
  const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    return c > ' ' && c < 0x7f && c != '"' && c != '\\';
  });
  const std::string shown_name = plain ? name : escaped(name);
  if (total_.all == 0) {
    fprintf(out, "usage of %s: no questions\n", shown_name.c_str());
  } else {
    fprintf(out, "usage of %s: %s from %s to %s by %s, %lld %% found nothing\n",
            shown_name.c_str(), counted(total_.all, "question", "questions").c_str(),
            days_.begin()->first.c_str(), days_.rbegin()->first.c_str(),
            counted(static_cast<int64_t>(callers_.size()), "caller", "callers").c_str(),
            static_cast<long long>(percent(total_.not_found, total_.all)));
    size_t shown_kinds = kDialogueKindCount;
    for (size_t k = kDialogueKindCount; k < kQuestionKindCount; ++k) {
      if (total_.asked[k] > 0) shown_kinds = kQuestionKindCount;
    }
    fprintf(out, "%-10s", "day");
    for (size_t k = 0; k < shown_kinds; ++k) fprintf(out, " %10s", question_name(kQuestionKinds[k]));
    fprintf(out, " %6s %10s\n", "all", "not found");
    auto row = [&](const std::string& label, const Day& d) {
      fprintf(out, "%-10s", label.c_str());
      for (size_t k = 0; k < shown_kinds; ++k) {
        fprintf(out, " %10lld", static_cast<long long>(d.asked[k]));
      }
      fprintf(out, " %6lld %8lld %%\n", static_cast<long long>(d.all),
              static_cast<long long>(percent(d.not_found, d.all)));
    };
    for (const auto& [day, d] : days_) row(day, d);
    row("all", total_);
    std::vector<int> order(24);
    for (int h = 0; h < 24; ++h) order[static_cast<size_t>(h)] = h;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      return hours_[static_cast<size_t>(a)] > hours_[static_cast<size_t>(b)];
    });
    fprintf(out, "busiest hours (UTC):");
    for (size_t i = 0; i < 3 && hours_[static_cast<size_t>(order[i])] > 0; ++i) {
      fprintf(out, "%s %02d:00 (%lld)", i ? "," : "", order[i],
              static_cast<long long>(hours_[static_cast<size_t>(order[i])]));
    }
    fprintf(out, "\n");
  }
  if (bad_ > 0) {
    fprintf(out, "%s no usage line and %s left out%s\n",
            counted(bad_, "line was", "lines were").c_str(), bad_ == 1 ? "is" : "are",
            bad_ > kNamedBadLines ? ", the first of them:" : ":");
    fputs(bad_named_.c_str(), out);
  }
}

int64_t report_usage(platform::File& file, const std::string& name, FILE* out) {
  UsageReport report;
  std::string line;  // at most kLongestUsageLine bytes
  bool too_long = false;
  int64_t number = 0;
  const unsigned char* bytes = nullptr;
  long got;
  while ((got = file.peek(&bytes)) > 0) {
    const auto size = static_cast<size_t>(got);
    const auto* lf = static_cast<const unsigned char*>(memchr(bytes, '\n', size));
    const size_t piece = lf ? static_cast<size_t>(lf - bytes) : size;
    if (!too_long && line.size() + piece > kLongestUsageLine) {
      too_long = true;
      line.clear();
      line.shrink_to_fit();
    }
    if (!too_long) line.append(reinterpret_cast<const char*>(bytes), piece);
    file.skip(lf ? piece + 1 : piece);
    if (!lf) continue;
    ++number;
    if (too_long) {
      report.add_too_long(number);
    } else {
      report.add_line(line, number);
    }
    line.clear();
    too_long = false;
  }
  if (got < 0) {
    fprintf(out, "usage of %s: a read error after line %lld\n", escaped(name).c_str(),
            static_cast<long long>(number));
    return -1;
  }
  // A last line without its line feed: one the program was writing, or cut.
  if (too_long || !line.empty()) {
    ++number;
    if (too_long) {
      report.add_too_long(number);
    } else {
      report.add_line(line, number);
    }
  }
  report.print(name, out);
  return report.bad_lines();
}

}  // namespace torvel::check
