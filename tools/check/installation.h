// What torvel-check learns of an installation, read by the program's own
// readers exactly as a run reads it, and the checks over it.
#pragma once

#include <string>
#include <vector>

#include "run/context.h"
#include "driver/config.h"
#include "tools/check/report.h"

namespace torvel::check {

struct Installation {
  std::string program;  // the program file, as the system will name it to the program
  RunContext run;       // what the program's readers filled in
  ProgramConfigFile config;  // the configuration found, open for the language list
  bool config_read = false;
  bool callbook_dir_found = false;
  bool host_read = false;
  std::vector<std::string> catalogues;  // by language number, as the program opens them
};

// The program, its configuration (found as the program finds it) with every
// value, the drives and paths they need, the list limit and the sysop's log.
void check_program_config(Report& report, Installation& inst);
// Every catalogue of the language list: 38 blocks, 18 lines in block 1.
void check_catalogues(Report& report, Installation& inst);
// The host's configuration lines the program takes, and INF.SYS.
void check_host(Report& report, Installation& inst);
// The eight callbook files and the white pages.
void check_callbook(Report& report, const Installation& inst, Progress& progress);
void check_whitepages(Report& report, const Installation& inst);

// Helpers shared by the checks.
enum class PathKind { kFile, kDirectory, kWritableDirectory };
// ok with the composed path and the host path it comes to, or the fault.
bool check_path(Report& report, const std::string& label, const std::string& composed,
                PathKind kind);
// "PATH" or "PATH (HOST PATH)" when the translation differs.
std::string shown_path(const std::string& composed);

}  // namespace torvel::check
