// What the checks share of paths: a composed path as the sysop wrote it and
// the host path it comes to, and the check of one path.
#pragma once

#include <string>

#include "tools/check/report.h"

namespace torvel::check {

// The drive letter of a path "X:...", upper case, or '\0'.
char drive_of(const std::string& path);
// The environment variable of a drive: "TORVEL_DRIVE_X".
std::string drive_variable(char drive);
bool ends_with_separator(const std::string& path);

enum class PathKind { kFile, kDirectory, kWritableDirectory };
// ok with the composed path and the host path it comes to, or the fault.
bool check_path(Report& report, const std::string& label, const std::string& composed,
                PathKind kind);
// "PATH" or "PATH (HOST PATH)" when the translation differs.
std::string shown_path(const std::string& composed);

}  // namespace torvel::check
