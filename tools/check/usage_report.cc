/*
 * Reads a usage log line by line, adds each valid question to its day and to a grand total, and
 * prints the table once the input ends. parse decides what is a usage line; whatever it refuses is
 * counted and otherwise ignored. The numbers are held in memory by day, hour and caller, so the
 * log may be in any order.
 */
#include "tools/check/usage_report.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "base/usage_log.h"

namespace torvel::check {
namespace {

// The position in this list is both the index into Day::asked and the column of the table, so
// heading and counts stay in step.
constexpr Question kKinds[] = {Question::kCall,    Question::kSurname, Question::kGivenName,
                               Question::kInitial, Question::kCity,    Question::kZip};
constexpr size_t kKindCount = sizeof kKinds / sizeof kKinds[0];

struct Day {
  std::array<int, kKindCount> asked{};
  int not_found = 0;
  int all = 0;
};

// "YYYY-MM-DD HH:MM:SSZ CALL KIND found|not-found"
bool parse(const std::string& line, std::string* day, int* hour, std::string* caller,
           size_t* kind, bool* found) {
  std::istringstream words(line);
  std::string date, time, call, name, outcome, extra;
  // Exactly five words are taken; a sixth makes the line invalid.
  if (!(words >> date >> time >> call >> name >> outcome) || (words >> extra)) return false;
  if (date.size() != 10 || date[4] != '-' || date[7] != '-' || time.size() != 9 ||
      time[2] != ':' || time.back() != 'Z') {
    return false;
  }
  if (outcome != "found" && outcome != "not-found") return false;
  for (size_t k = 0; k < kKindCount; ++k) {
    if (name == question_name(kKinds[k])) {
      *day = date;
      *hour = (time[0] - '0') * 10 + (time[1] - '0');
      *caller = call;
      *kind = k;
      *found = outcome == "found";
      return *hour >= 0 && *hour < 24;
    }
  }
  return false;
}

// Adding half of the whole rounds to the nearest: 2 of 3 gives (200 + 1) / 3 = 67. A whole of 0
// gives 0 instead of a division by zero.
int percent(int part, int whole) { return whole > 0 ? (100 * part + whole / 2) / whole : 0; }

}  // namespace

int report_usage(std::istream& in, const std::string& name, FILE* out) {
  std::map<std::string, Day> days;
  std::array<int, 24> hours{};
  std::set<std::string> callers;
  int bad = 0;
  Day total;
  for (std::string line; std::getline(in, line);) {
    std::string day, caller;
    int hour = 0;
    size_t kind = 0;
    bool found = false;
    if (!parse(line, &day, &hour, &caller, &kind, &found)) {
      ++bad;
      continue;
    }
    // One pass raises the day, created at zero when first seen, and the total, so the "all" row is
    // the sum of the rows above it.
    for (Day* d : {&days[day], &total}) {
      ++d->asked[kind];
      ++d->all;
      if (!found) ++d->not_found;
    }
    ++hours[static_cast<size_t>(hour)];
    callers.insert(caller);
  }
  if (total.all == 0) {
    fprintf(out, "usage of %s: no questions\n", name.c_str());
  } else {
    // The map sorts its keys as text, and for YYYY-MM-DD that is the order of time, so its ends
    // are the first and last day.
    fprintf(out, "usage of %s: %d questions from %s to %s by %zu callers, %d %% found nothing\n",
            name.c_str(), total.all, days.begin()->first.c_str(), days.rbegin()->first.c_str(),
            callers.size(), percent(total.not_found, total.all));
    fprintf(out, "%-10s", "day");
    for (Question q : kKinds) fprintf(out, " %10s", question_name(q));
    fprintf(out, " %6s %10s\n", "all", "not found");
    auto row = [&](const std::string& label, const Day& d) {
      fprintf(out, "%-10s", label.c_str());
      for (int n : d.asked) fprintf(out, " %10d", n);
      fprintf(out, " %6d %8d %%\n", d.all, percent(d.not_found, d.all));
    };
    for (const auto& [day, d] : days) row(day, d);
    row("all", total);
    std::vector<int> order(24);
    for (int h = 0; h < 24; ++h) order[static_cast<size_t>(h)] = h;
    // Hours with equal counts keep their order in the day: with 5 questions each at 09 and 14, 09
    // comes first.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      return hours[static_cast<size_t>(a)] > hours[static_cast<size_t>(b)];
    });
    fprintf(out, "busiest hours (UTC):");
    // Stops at the first hour without questions, so a log with a single busy hour names just that
    // one.
    for (size_t i = 0; i < 3 && hours[static_cast<size_t>(order[i])] > 0; ++i) {
      fprintf(out, "%s %02d:00 (%d)", i ? "," : "", order[i], hours[static_cast<size_t>(order[i])]);
    }
    fprintf(out, "\n");
  }
  if (bad > 0) fprintf(out, "%d lines were no usage line and are left out\n", bad);
  return bad;
}

}  // namespace torvel::check
