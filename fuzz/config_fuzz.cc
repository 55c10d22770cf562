// The program's configuration and the host's, from the same bytes: values 1
// to 5, the language list for a few languages, the sysop's log setting, the
// host's numbered lines, and the configuration name a program path gives.
// The same bytes are also a text for the sysop's log, which must stay one
// line there.
#include <cstring>

#include "run/sysop_log.h"
#include "base/text.h"
#include "install/config_place.h"
#include "install/host_config.h"
#include "fuzz/support.h"

using namespace torvel;

namespace {

// A refusal names a line of the file: there is no line 0, and the reading
// tells the user nothing (each caller words it).
void refused(int line) {
  fuzz::require(line >= 1, "a refusal that names no line");
  fuzz::require(fuzz::output().empty(), "a reading of the installation printed something");
}

// The log setting a configuration gives: none, or a path without the blanks
// around it.
void check_log_setting(const char* config_path) {
  const LogSetting setting = find_log_setting(config_path);
  fuzz::require(setting.line >= 0, "a log setting on a line before the first");
  if (setting.line == 0) {
    fuzz::require(setting.path[0] == '\0', "no log setting, yet a path");
    return;
  }
  if (setting.too_long) {
    fuzz::require(setting.path[0] == '\0', "a log path too long, yet kept cut");
    return;
  }
  const size_t n = strlen(setting.path);
  fuzz::require(n > 0, "a log setting without its path");
  for (char end : {setting.path[0], setting.path[n - 1]}) {
    fuzz::require(end != ' ' && end != '\t' && end != '\n', "a log path kept its blanks");
  }
}

// A text for the sysop's log, into a log file of the fuzz directory: one
// line, its control bytes shown as "?".
void check_log_line(const std::string& text) {
  static const std::string log = fuzz::work_dir() + "sysop.log";
  static const std::string config = fuzz::put_file("log.CFG", ";log=" + log + "\n");
  fuzz::put_file("sysop.log", "");
  fuzz::require(write_sysop_line(config.c_str(), "torvel", text.c_str()),
                "the log file did not take the line");
  const std::string written = fuzz::read_file(log);
  fuzz::require(!written.empty() && written.back() == '\n', "a log line without its line feed");
  for (size_t i = 0; i + 1 < written.size(); ++i) {
    const auto c = static_cast<unsigned char>(written[i]);
    fuzz::require(c >= 0x20 && c != 0x7f, "a control byte inside a log line");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RunContext run;
  fuzz::begin_run(run);
  const std::string path = fuzz::put_file("torvel.CFG", data, size);

  run.paths.set(RunPaths::kConfigPath, path.c_str());
  ProgramConfigFile values;
  const ConfigRead read = read_program_values(values, run);
  fuzz::require(read.result != ConfigRead::Result::kCannotOpen, "the configuration was not read");
  if (!read.read()) {
    refused(read.line);
  } else {
    fuzz::require(run.old_layout == 0 || run.old_layout == 1, "the layout is neither");
    for (const char* value : {run.host_config_path(), run.dialogue_dir(), run.callbook_dir()}) {
      fuzz::require(strlen(value) <= kLongestPathValue, "a path value longer than a path may be");
      fuzz::require(strpbrk(value, "\n;#") == nullptr, "a value kept its comment");
    }
  }
  using Choice = CatalogueChoice::Result;
  for (int language : {0, 1, 2, 7, -1, 127, -128}) {
    char catalogue[kPathField] = {};
    // A configuration read afresh for each language, as each run reads it.
    ProgramConfigFile fresh;
    CatalogueChoice chosen{Choice::kCannotRead};
    if (read_program_values(fresh, run).read()) {
      chosen = choose_catalogue(fresh, language, catalogue, sizeof catalogue);
    }
    fuzz::require(read.read() || chosen.result == Choice::kCannotRead,
                  "a language chosen from a configuration whose values were refused");
    if (chosen.result == Choice::kLineTooLong) {
      refused(chosen.line);
    } else if (chosen.result != Choice::kCannotRead) {
      fuzz::require(strlen(catalogue) <= kLongestPathValue,
                    "a catalogue path longer than a path may be");
      fuzz::require(strpbrk(catalogue, "\n;#") == nullptr, "a catalogue path kept its comment");
    }
    // The list read on again in the one file, for each language: the same choice.
    if (!read.read()) continue;
    char read_on[kPathField] = {};
    const CatalogueChoice chosen_on = choose_catalogue(values, language, read_on, sizeof read_on);
    fuzz::require(chosen_on.result == chosen.result && chosen_on.line == chosen.line,
                  "reading on ended otherwise than reading afresh");
    fuzz::require(strcmp(read_on, catalogue) == 0, "reading on chose another catalogue");
  }

  check_log_setting(path.c_str());
  check_log_line(std::string(reinterpret_cast<const char*>(data), size));

  run.paths.set(RunPaths::kHostConfigPath, path.c_str());
  const ConfigRead host = read_host_config(run);
  fuzz::require(host.result != ConfigRead::Result::kCannotOpen,
                "the host configuration was not read");
  if (!host.read()) refused(host.line);
  const char* const host_lines[] = {run.station_name, run.host_dir(), run.node_name,
                                    run.node_location};
  for (const char* line : host_lines) {
    fuzz::require(strpbrk(line, "\n;#") == nullptr, "a host line kept its comment");
    if (!host.read()) {
      fuzz::require(line[0] == '\0', "a refused host configuration left a line filled");
    }
  }
  fuzz::require(strlen(run.host_dir()) <= kLongestPathValue,
                "a host directory longer than a path may be");

  // The same bytes as a program path (argument 0) name a configuration, and
  // its bare name is a file name of its own.
  std::string argv0(reinterpret_cast<const char*>(data), size);
  char name[kPathField];
  config_name_for(argv0.c_str(), name, sizeof name);
  if (argv0.size() + 4 < sizeof name) {
    fuzz::require(strlen(name) >= 4 && strcmp(name + strlen(name) - 4, ".CFG") == 0,
                  "a configuration name without .CFG");
  }
  char bare[kPathField];
  bare_config_name_for(argv0.c_str(), bare, sizeof bare);
  fuzz::require(strpbrk(bare, "/\\:") == nullptr, "a bare name with a directory or drive");
  return 0;
}
