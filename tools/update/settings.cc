#include "tools/update/settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>

namespace torvel::update {
namespace {

const std::set<std::string> kKeys = {
    "archive",       "fetch-seconds", "fetch-bytes",  "member-bytes", "unpacked-bytes",
    "program",       "config",        "dir",          "tools",        "work",
    "dialogue-days", "lock-days",
};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

std::string trimmed(const std::string& text) {
  size_t from = 0, to = text.size();
  while (from < to && blank(text[from])) ++from;
  while (to > from && blank(text[to - 1])) --to;
  return text.substr(from, to - from);
}

bool key_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

}  // namespace

std::string Settings::get(const std::string& key) const {
  auto it = values.find(key);
  return it == values.end() ? "" : it->second;
}

uint64_t Settings::number(const std::string& key, uint64_t fallback, uint64_t least) {
  const std::string value = get(key);
  if (value.empty()) return fallback;
  uint64_t n = 0;
  bool ok = value.size() <= 7;
  for (char c : value) ok = ok && c >= '0' && c <= '9';
  if (ok) n = std::stoull(value);
  if (!ok || n < least) {
    if (problem.empty()) {
      problem = "setting " + key + "=" + value + " is no whole number of at least " +
                std::to_string(least);
    }
    return fallback;
  }
  return n;
}

uint64_t Settings::bytes(const std::string& key, uint64_t fallback) {
  const std::string value = get(key);
  if (value.empty()) return fallback;
  std::string digits = value;
  uint64_t unit = 1;
  switch (digits.back()) {
    case 'K': case 'k': unit = 1ull << 10; digits.pop_back(); break;
    case 'M': case 'm': unit = 1ull << 20; digits.pop_back(); break;
    case 'G': case 'g': unit = 1ull << 30; digits.pop_back(); break;
    default: break;
  }
  // Twelve digits with their unit stay far inside 64 bits.
  bool ok = !digits.empty() && digits.size() <= 12;
  for (char c : digits) ok = ok && c >= '0' && c <= '9';
  const uint64_t n = ok ? std::stoull(digits) * unit : 0;
  if (n == 0) {
    if (problem.empty()) {
      problem = "setting " + key + "=" + value +
                " is no size in bytes of at least 1 (a whole number, K, M or G after it)";
    }
    return fallback;
  }
  return n;
}

Settings read_settings(const std::string& path) {
  Settings s;
  struct stat st;
  std::ifstream in;
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) in.open(path, std::ios::binary);
  if (!in.is_open()) {
    s.problem = "cannot read the settings file " + path;
    return s;
  }
  auto problem = [&](const std::string& text) {
    if (s.problem.empty()) s.problem = text;
  };
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string bare = trimmed(line);
    if (bare.empty() || bare[0] == '#') continue;
    const size_t equals = bare.find('=');
    const std::string key = trimmed(bare.substr(0, equals == std::string::npos ? 0 : equals));
    bool is_key = !key.empty();
    for (char c : key) is_key = is_key && key_char(c);
    if (equals == std::string::npos || !is_key) {
      problem(path + " line " + std::to_string(number) + " is no key=value line: " + line);
      continue;
    }
    if (kKeys.count(key) == 0) {
      problem(path + " line " + std::to_string(number) + ": no setting is called '" + key + "'");
    } else if (!s.values.emplace(key, trimmed(bare.substr(equals + 1))).second) {
      problem(path + " line " + std::to_string(number) + ": '" + key + "' is set twice");
    }
  }
  if (in.bad()) problem("cannot read the settings file " + path + ": " + std::strerror(errno));
  return s;
}

}  // namespace torvel::update
