// The check of an APRS set-up: torvel-aprs's settings file (the
// EnvironmentFile of torvel-aprs.service), its options as torvel-aprs reads
// them, the call's shape, and the callbook the service will answer from.
#pragma once

#include <map>
#include <string>

#include "tools/check/report.h"

namespace torvel::check {

// The NAME=VALUE lines of a settings file as systemd reads an
// EnvironmentFile: blank lines and lines from "#" or ";" left out, a value in
// double or single quotes taken without them. Fills *why and gives false
// when the file cannot be read.
bool read_environment_file(const std::string& path, std::map<std::string, std::string>* values,
                           std::string* why);

// Checks the set-up that `settings` describes for `program` (the callbook
// program the service is given, or the one the other checks read).
void check_aprs(Report& report, const std::string& settings, const std::string& program);

}  // namespace torvel::check
