// What the tools' command lines share, so that every tool words its usage
// errors, its version line and getopt_long's complaints alike.
#pragma once

#include <cstdio>
#include <string>

#include "run/banner.h"

namespace torvel::tools {

// The status of a bad command line, in every tool.
inline constexpr int kStatusUsage = 64;

// "TOOL: WHAT", the usage lines and "Try 'TOOL --help'." on standard error;
// returns the usage status.
inline int usage_error(const char* tool, const char* usage, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n%sTry '%s --help'.\n", tool, what.c_str(), usage, tool);
  return kStatusUsage;
}

// "TOOL 0.04" on standard output; returns 0.
inline int print_version(const char* tool) {
  std::printf("%s %s\n", tool, kVersion);
  return 0;
}

// What getopt_long's ':' (a value is missing) or any other error result says
// of the word it stopped at.
inline std::string option_problem(int opt, char** argv, int next) {
  const std::string word = argv[next - 1];
  return opt == ':' ? word + " needs a value" : "unknown option '" + word + "'";
}

}  // namespace torvel::tools
