#include "driver/config.h"

#include "install/config_place.h"
#include "run/context.h"
#include "run/fatal.h"
#include "run/text_lines.h"

namespace torvel {

void read_program_config(const char* argv0, ProgramConfigFile& config) {
  RunContext& run = context();
  char program[kPathField];
  running_program_file(argv0, program);
  const ConfigFound found = find_program_config(program, run, config);
  switch (found.values.result) {
    case ConfigRead::Result::kRead: return;
    case ConfigRead::Result::kCannotOpen: fail_unavailable(Failure::kCannotOpen, run.config_path());
    case ConfigRead::Result::kLineTooLong: refuse_long_line(run.config_path(), found.values.line);
  }
}

void choose_run_catalogue(ProgramConfigFile& config, int language, char* dst, size_t dst_size) {
  const char* path = context().config_path();
  const CatalogueChoice choice = choose_catalogue(config, language, dst, dst_size);
  switch (choice.result) {
    case CatalogueChoice::Result::kOwnLanguage:
    case CatalogueChoice::Result::kFallback: return;
    case CatalogueChoice::Result::kCannotRead: fail_unavailable(Failure::kCannotOpen, path);
    case CatalogueChoice::Result::kLineTooLong: refuse_long_line(path, choice.line);
  }
}

void report_host_config(const ConfigRead& read) {
  const char* path = context().host_config_path();
  if (read.result == ConfigRead::Result::kCannotOpen) fail_open(path);
  fail_refused(Failure::kLineTooLong, path, read.line);
}

}  // namespace torvel
