// What torvel-check learns of an installation, read by the program's own
// readers exactly as a run reads it (the checks: config_check.h, book_check.h).
#pragma once

#include <string>
#include <vector>

#include "run/context.h"
#include "install/program_config.h"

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

}  // namespace torvel::check
