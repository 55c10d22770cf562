// What the benchmark tools share: small file and number helpers, the
// machine's description for every table, and the questions in table order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace torvel::bench {

// Ends the tool with the reason on standard error.
[[noreturn]] void die(const std::string& what);

std::string read_file(const std::string& path);  // "" when unreadable
void write_file(const std::string& path, const std::string& bytes);  // dies on failure
std::vector<std::string> words_of(const std::string& text);

std::string with_commas(int64_t n);  // 1,234,567
std::string fixed(double v, int decimals);
std::string pad(const std::string& s, size_t width, bool left = false);

// CPUs, CPU model, kernel and distribution, on one line.
std::string machine_description();

// Linear interpolation between the nearest ranks; 0 for no samples.
double quantile(std::vector<int64_t> v, double q);

// A ratio of runs made in pairs (a[i] beside b[i], moments apart on one
// processor): the median of a[i] / b[i] over every pair, and the lowest and
// highest of the medians within each of `repeats` equal consecutive shares,
// the spread a repeated benchmark run would show. Zeros for no pairs.
struct PairedRatio {
  double median = 0, low = 0, high = 0;
};
PairedRatio paired_ratio(const std::vector<int64_t>& a, const std::vector<int64_t>& b, int repeats);

struct Question {
  const char* id;     // in the figure files
  const char* title;  // in the tables
};

inline constexpr Question kQuestions[] = {
    {"floor", "floor: one line, static C"},
    {"usage", "start-up only: usage text"},
    {"start", "dialogue start"},
    {"call-hit", "call sign, hit"},
    {"call-miss", "call sign, miss"},
    {"call-forward", "call sign, forwarded"},
    {"surname", "name: surname"},
    {"given", "name: given name"},
    {"initial", "name: initial, records"},
    {"browse", "name: surname browse page"},
    {"state-first", "state: city, first page"},
    {"state-next", "state: city, next page"},
    {"zip-first", "ZIP: first page"},
    {"zip-next", "ZIP: next page"},
};

const char* title_of(const std::string& id);

}  // namespace torvel::bench
