// The program's configuration and the host's, from the same bytes: values 1
// to 5, the language list for a few languages, the host's numbered lines, and
// the configuration name a program path gives.
#include <cstring>

#include "base/text.h"
#include "driver/config.h"
#include "fuzz/support.h"

using namespace torvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RunContext run;
  fuzz::begin_run(run);
  const std::string path = fuzz::put_file("torvel.CFG", data, size);

  copy_text(run.config_path, path.c_str());
  fuzz::require(read_program_values(), "the configuration was not read");
  fuzz::require(run.old_layout == 0 || run.old_layout == 1, "the layout is neither");
  for (char* value : {run.host_config_path, run.dialogue_dir, run.callbook_dir}) {
    fuzz::require(strlen(value) <= kLongestPathValue, "a value is longer than a path may be");
    fuzz::require(strpbrk(value, "\n;#") == nullptr, "a value kept its comment");
  }
  for (int language : {0, 1, 2, 7, -1, 127, -128}) {
    char catalogue[kPathField];
    fuzz::guarded([&] { choose_catalogue(language, catalogue, sizeof catalogue); });
  }

  copy_text(run.host_config_path, path.c_str());
  const HostConfigRead host = read_host_config();
  fuzz::require(host.result != HostConfigRead::Result::kCannotOpen,
                "the host configuration was not read");
  for (const char* line : {run.station_name, run.host_dir, run.node_name, run.node_location}) {
    fuzz::require(strpbrk(line, "\n;#") == nullptr, "a host line kept its comment");
  }

  // The same bytes as a program path (argument 0) name a configuration.
  std::string argv0(reinterpret_cast<const char*>(data), size);
  char name[kPathField];
  config_name_for(argv0.c_str(), name, sizeof name);
  if (argv0.size() + 4 < sizeof name) {
    fuzz::require(strlen(name) >= 4 && strcmp(name + strlen(name) - 4, ".CFG") == 0,
                  "a configuration name without .CFG");
  }
  return 0;
}
