// The settings file of the weekly update (default /etc/torvel/update.conf):
// key=value lines, read and never run. Blanks around the value are dropped,
// lines that begin with # and empty lines skipped, each key at most once.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace torvel::update {

inline constexpr char kDefaultSettingsFile[] = "/etc/torvel/update.conf";

struct Settings {
  std::map<std::string, std::string> values;  // by key, as written
  std::string problem;  // the first fault of the file, or ""

  // The value of `key`, or "" when it is not set.
  std::string get(const std::string& key) const;
  // The value of `key` as a whole number of at least `least`, or `fallback`
  // when it is not set. A value of another form is a problem (the first one
  // is kept), and gives `fallback`.
  uint64_t number(const std::string& key, uint64_t fallback, uint64_t least);
  // As number(), for a size in bytes: a whole number with an optional K, M or
  // G (1024, 1024², 1024³).
  uint64_t bytes(const std::string& key, uint64_t fallback);
};

// Reads the settings at `path`. A file that cannot be read, a line of no
// key=value form, an unknown key and a key given twice are problems.
Settings read_settings(const std::string& path);

}  // namespace torvel::update
