/*
 * Small helpers that read and write files, format numbers for tables, describe the host and
 * condense timing samples. The functions keep no state between calls. The two statistics treat
 * order differently: quantile sorts its own copy of the samples, while paired_ratio needs them in
 * the order they were taken, because it cuts the ratios into consecutive shares and hands each
 * share to median_of.
 */
#include "bench/common.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <thread>

namespace torvel::bench {

[[noreturn]] void die(const std::string& what) {
  std::cerr << "torvel-bench: " << what << "\n";
  std::exit(1);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // A short write counts as a failure too, so a caller that gets control back knows the whole
  // string was accepted.
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    die("cannot write " + path);
  }
  close(fd);
}

std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::string with_commas(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits still to come form whole groups of three: for 12345 that
    // is at i = 2, giving 12,345. The test on i keeps a six-digit number from starting with a
    // comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

std::string fixed(double v, int decimals) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(decimals) << v;
  return s.str();
}

std::string pad(const std::string& s, size_t width, bool left) {
  if (s.size() >= width) return s;
  return left ? s + std::string(width - s.size(), ' ') : std::string(width - s.size(), ' ') + s;
}

std::string machine_description() {
  std::string model = "unknown CPU";
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) {
      // The kernel repeats this line for each logical CPU, so the first is enough. The 2 skips the
      // colon and the blank after it.
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  std::string os;
  std::ifstream release("/etc/os-release");
  for (std::string line; std::getline(release, line);) {
    if (line.rfind("PRETTY_NAME=", 0) == 0) {
      os = line.substr(12);
      os.erase(std::remove(os.begin(), os.end(), '"'), os.end());
    }
  }
  utsname u;
  uname(&u);
  return std::to_string(std::thread::hardware_concurrency()) + " CPUs (nproc), " + model +
         ", Linux " + u.release + (os.empty() ? "" : ", " + os);
}

const char* title_of(const std::string& id) {
  for (const Question& q : kQuestions) {
    if (id == q.id) return q.title;
  }
  return "?";
}

double quantile(std::vector<int64_t> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  double pos = q * static_cast<double>(v.size() - 1);
  size_t lo = static_cast<size_t>(std::floor(pos));
  // With q = 1 the position is the last index, so the upper neighbour is held inside the vector.
  // For four samples and q = 0.5, pos is 1.5 and the result is midway between v[1] and v[2].
  size_t hi = std::min(lo + 1, v.size() - 1);
  double frac = pos - static_cast<double>(lo);
  return static_cast<double>(v[lo]) * (1 - frac) + static_cast<double>(v[hi]) * frac;
}

namespace {

// Needs at least one value; paired_ratio returns before calling it with none.
double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

PairedRatio paired_ratio(const std::vector<int64_t>& a, const std::vector<int64_t>& b, int repeats) {
  PairedRatio r;
  const size_t n = std::min(a.size(), b.size());
  std::vector<double> ratios;
  for (size_t i = 0; i < n; ++i) {
    // A pair whose divisor is not positive is dropped whole, so the shares below are cut from the
    // ratios that remain, not from the original rounds.
    if (b[i] > 0) ratios.push_back(static_cast<double>(a[i]) / static_cast<double>(b[i]));
  }
  if (ratios.empty()) return r;
  r.median = median_of(ratios);
  // Ten ratios and three repeats give shares of 3: indices 0-2, 3-5 and 6-8. The tenth ratio still
  // counts in the overall median but in no share.
  const size_t share = ratios.size() / static_cast<size_t>(std::max(repeats, 1));
  if (share == 0) {
    r.low = r.high = r.median;
    return r;
  }
  r.low = r.high = median_of({ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(share)});
  for (size_t at = share; at + share <= ratios.size(); at += share) {
    const double m = median_of({ratios.begin() + static_cast<std::ptrdiff_t>(at),
                                ratios.begin() + static_cast<std::ptrdiff_t>(at + share)});
    r.low = std::min(r.low, m);
    r.high = std::max(r.high, m);
  }
  return r;
}

}  // namespace torvel::bench
