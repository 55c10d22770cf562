// torvel-aprs's command line.
#pragma once

#include <string>
#include <vector>

#include "aprs/exchange.h"
#include "tools/aprs/service.h"

namespace torvel::aprs_service {

inline constexpr char kDefaultKiss[] = "127.0.0.1:8001";
inline constexpr char kDefaultPath[] = "WIDE2-1";
inline constexpr int kDefaultSpeed = 9600;

struct Options {
  std::string kiss_host = "127.0.0.1";
  std::string kiss_port = "8001";
  std::string device;        // --kiss-device: a serial TNC or a pseudo-terminal
  int speed = kDefaultSpeed;  // the serial line's bits per second
  ServiceStation station;
  std::string program;  // "" until main fills in the torvel beside it
  std::string usage_log;
  Limits limits;
  bool verbose = false;
};

struct ParsedOptions {
  enum class Result { kRun, kHelp, kVersion, kBad };
  Result result = Result::kBad;
  Options options;
  std::string problem;  // kBad: what is wrong, in the user's terms
};

ParsedOptions parse_options(const std::vector<std::string>& args);

extern const char* const kUsage;
extern const char* const kHelp;

}  // namespace torvel::aprs_service
