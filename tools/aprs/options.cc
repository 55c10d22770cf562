#include "tools/aprs/options.h"

#include <termios.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "aprs/ax25.h"

namespace torvel::aprs_service {

const char* const kUsage =
    "Usage: torvel-aprs --call CALL-SSID [--kiss HOST:PORT | --kiss-device PATH]\n"
    "                   [options]\n";

const char* const kHelp =
    "Answers callbook questions sent as APRS messages to CALL-SSID, through a KISS\n"
    "TNC: a call sign gives the station's name, city and licence expiry, N SURNAME\n"
    "[GIVEN] the stations of a name, anything else one help line. Every numbered\n"
    "message is acknowledged; an answer is sent again until it is acknowledged.\n"
    "The callbook is the one the program's configuration names, read afresh for\n"
    "every question.\n"
    "\n"
    "  --call CALL-SSID     the station's call, SSID 0 to 15 (required)\n"
    "  --kiss HOST:PORT     the TNC's KISS TCP port (default 127.0.0.1:8001)\n"
    "  --kiss-device PATH   instead: a serial TNC or a pseudo-terminal\n"
    "  --speed BPS          the serial line's speed (default 9600)\n"
    "  --program PATH       the callbook program whose configuration names the\n"
    "                       callbook (default: torvel beside torvel-aprs)\n"
    "  --path LIST          the digipeater path, comma-separated, \"\" for none\n"
    "                       (default WIDE2-1)\n"
    "  --retry-gaps LIST    seconds before each sending again of an answer not\n"
    "                       acknowledged (default 30,60,120,240)\n"
    "  --per-caller N       answers to one caller per minute (default 3)\n"
    "  --per-minute N       answers to everyone per minute (default 12)\n"
    "  --pending N          answers waiting for their ack at most (default 32)\n"
    "  --copy-window SECS   a numbered message again within this long is a copy,\n"
    "                       acknowledged but not answered again (default 600)\n"
    "  --usage-log PATH     a line per question: time, caller, kind, found or not\n"
    "  --verbose            log every frame heard and sent\n"
    "  --help, --version\n"
    "\n"
    "Logs on standard error. Ends on SIGTERM or SIGINT with status 0; 64 for a bad\n"
    "command line.\n";

namespace {

bool number_in(const std::string& text, long low, long high, long* out) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  *out = std::strtol(text.c_str(), nullptr, 10);
  return *out >= low && *out <= high;
}

bool known_speed(long bps) {
  for (long s : {1200L, 2400L, 4800L, 9600L, 19200L, 38400L, 57600L, 115200L}) {
    if (s == bps) return true;
  }
  return false;
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  if (text.back() == ',') parts.emplace_back();
  return parts;
}

}  // namespace

ParsedOptions parse_options(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  o.station.path = {*aprs::parse_address(kDefaultPath)};
  bool have_call = false, have_kiss = false;
  const auto bad = [&](const std::string& what) {
    parsed.result = ParsedOptions::Result::kBad;
    parsed.problem = what;
    return parsed;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool inline_value = false;
    if (name.rfind("--", 0) == 0 && name.find('=') != std::string::npos) {
      value = name.substr(name.find('=') + 1);
      name = name.substr(0, name.find('='));
      inline_value = true;
    }
    if (name == "--help") {
      parsed.result = ParsedOptions::Result::kHelp;
      return parsed;
    }
    if (name == "--version") {
      parsed.result = ParsedOptions::Result::kVersion;
      return parsed;
    }
    if (name == "--verbose") {
      o.verbose = true;
      continue;
    }
    static const char* const kValued[] = {"--call",      "--kiss",       "--kiss-device",
                                          "--speed",     "--program",    "--path",
                                          "--retry-gaps", "--per-caller", "--per-minute",
                                          "--pending",   "--copy-window", "--usage-log"};
    bool valued = false;
    for (const char* v : kValued) valued = valued || name == v;
    if (!valued) return bad("unknown option '" + args[i] + "'");
    if (!inline_value) {
      if (i + 1 == args.size()) return bad(name + " needs a value");
      value = args[++i];
    }
    long n = 0;
    if (name == "--call") {
      const std::optional<aprs::Address> call = aprs::parse_address(value);
      if (!call || !aprs::is_station_call(call->call)) {
        return bad("--call '" + value + "' is no station's CALL-SSID (SSID 0 to 15)");
      }
      o.station.call = *call;
      have_call = true;
    } else if (name == "--kiss") {
      const size_t colon = value.rfind(':');
      if (colon == std::string::npos || colon == 0 ||
          !number_in(value.substr(colon + 1), 1, 65535, &n)) {
        return bad("--kiss '" + value + "' is no HOST:PORT");
      }
      o.kiss_host = value.substr(0, colon);
      o.kiss_port = value.substr(colon + 1);
      have_kiss = true;
    } else if (name == "--kiss-device") {
      if (value.empty()) return bad("--kiss-device needs a path");
      o.device = value;
    } else if (name == "--speed") {
      if (!number_in(value, 1, 10000000, &n) || !known_speed(n)) {
        return bad("--speed '" + value + "' is none of 1200, 2400, 4800, 9600, 19200, 38400, "
                   "57600, 115200");
      }
      o.speed = static_cast<int>(n);
    } else if (name == "--program") {
      o.program = value;
    } else if (name == "--path") {
      o.station.path.clear();
      for (const std::string& hop : split(value)) {
        const std::optional<aprs::Address> a = aprs::parse_address(hop);
        if (!a) return bad("--path '" + value + "': '" + hop + "' is no CALL or CALL-SSID");
        o.station.path.push_back(*a);
      }
      if (o.station.path.size() > aprs::kMaxDigipeaters) {
        return bad("--path '" + value + "' has more than 8 digipeaters");
      }
    } else if (name == "--retry-gaps") {
      o.limits.retry_gaps_ms.clear();
      for (const std::string& gap : split(value)) {
        if (!number_in(gap, 1, 3600, &n)) {
          return bad("--retry-gaps '" + value + "': each gap is 1 to 3600 seconds");
        }
        o.limits.retry_gaps_ms.push_back(n * 1000);
      }
      if (o.limits.retry_gaps_ms.size() > 10) return bad("--retry-gaps: at most 10 retries");
    } else if (name == "--per-caller" || name == "--per-minute") {
      if (!number_in(value, 1, 1000, &n)) return bad(name + " '" + value + "' is no 1 to 1000");
      (name == "--per-caller" ? o.limits.per_caller_per_minute : o.limits.per_minute) =
          static_cast<int>(n);
    } else if (name == "--pending") {
      if (!number_in(value, 1, 1000, &n)) return bad("--pending '" + value + "' is no 1 to 1000");
      o.limits.pending = static_cast<size_t>(n);
    } else if (name == "--copy-window") {
      if (!number_in(value, 1, 86400, &n)) {
        return bad("--copy-window '" + value + "' is no 1 to 86400 seconds");
      }
      o.limits.copy_window_s = n;
    } else if (name == "--usage-log") {
      if (value.empty()) return bad("--usage-log needs a path");
      o.usage_log = value;
    }
  }
  if (!have_call) return bad("--call CALL-SSID is required");
  if (have_kiss && !o.device.empty()) return bad("--kiss and --kiss-device exclude each other");
  parsed.result = ParsedOptions::Result::kRun;
  return parsed;
}

}  // namespace torvel::aprs_service
