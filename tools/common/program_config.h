// Why a tool that finds the installation as the program does (read_installation)
// has no program configuration to go on, worded alike in every such tool.
#pragma once

#include <limits.h>
#include <unistd.h>

#include <string>

#include "install/installation.h"
#include "run/context.h"

namespace torvel::tools {

// "" when the program configuration was read; else where it was looked for,
// or which of its lines is too long.
inline std::string program_config_problem(const InstallationRead& read, const RunContext& run) {
  switch (read.config.values.result) {
    case ConfigRead::Result::kRead:
      return "";
    case ConfigRead::Result::kCannotOpen: {
      char here[PATH_MAX];
      return std::string("no program configuration: neither ") + read.looked_for.beside + " nor " +
             read.looked_for.bare + " in " + (getcwd(here, sizeof here) ? here : ".") +
             " or along PATH";
    }
    case ConfigRead::Result::kLineTooLong:
      break;
  }
  return std::string(run.config_path()) + " line " + std::to_string(read.config.values.line) +
         " is too long";
}

}  // namespace torvel::tools
