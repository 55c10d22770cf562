// torvel-update: the weekly licence update of a Torvel node (job.h).
#include <curl/curl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/program.h"
#include "tools/common/command_line.h"
#include "tools/update/job.h"
#include "tools/update/settings.h"

namespace {

constexpr char kUsage[] = "Usage: torvel-update [--config FILE] [--allow-shrink]\n";

constexpr char kHelp[] =
    "\n"
    "Updates the callbook of a Torvel installation from the licence archive and\n"
    "expires old dialogue and lock files. The settings (key=value lines) are in\n"
    "FILE, by default /etc/torvel/update.conf:\n"
    "\n"
    "  archive=PATH|URL   the licence database's weekly amateur file (a zip\n"
    "                     holding EN.dat, HD.dat, AM.dat and HS.dat); a URL\n"
    "                     (http:// or https://) is fetched afresh each run\n"
    "  fetch-seconds=N    the longest a fetch may take (default 1800)\n"
    "  fetch-bytes=N      the largest archive fetched (default 2G)\n"
    "  member-bytes=N     the most one licence file may unpack to (default 2G)\n"
    "  unpacked-bytes=N   the most the licence files may unpack to together\n"
    "                     (default 4G); sizes take K, M or G after them\n"
    "  program=PATH       the torvel the host starts (default: torvel beside\n"
    "                     torvel-update)\n"
    "  config=PATH        its configuration (default: the one the program finds,\n"
    "                     else /etc/torvel/torvel.CFG)\n"
    "  dir=DIR            the directory the host runs it in (default: the\n"
    "                     directory of config)\n"
    "  tools=DIR          where torvel-import and torvel-check are (default:\n"
    "                     beside torvel-update, else along PATH)\n"
    "  work=DIR           room for the unpacked files and the records\n"
    "                     (default /var/lib/torvel/update)\n"
    "  dialogue-days=N    dialogue files not written for N days are removed\n"
    "                     (default 30)\n"
    "  lock-days=N        lock files older than N days are removed when their\n"
    "                     dialogue file is too and no process holds them\n"
    "                     (default 7)\n"
    "\n"
    "The new build is made beside the callbook link (value 3 of the\n"
    "configuration) and switched in only when torvel-check finds no fault of it\n"
    "(faults that are the installation's own are told), and not when it keeps\n"
    "under half the stations of the one in service unless --allow-shrink is\n"
    "given. One line for the sysop either way. Exit status 0 when the update\n"
    "went in, 1 when anything failed (the callbook in service then stays as it\n"
    "was), 64 for a bad command line or a run as root.\n";

int usage_error(const std::string& what) {
  return torvel::tools::usage_error("torvel-update", kUsage, what);
}

}  // namespace

int main(int argc, char** argv) {
  torvel::update::JobOptions options;
  options.settings_file = torvel::update::kDefaultSettingsFile;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--config") {
      if (k + 1 >= argc) return usage_error("--config needs a file");
      options.settings_file = argv[++k];
    } else if (arg.rfind("--config=", 0) == 0) {
      options.settings_file = arg.substr(9);
    } else if (arg == "--allow-shrink") {
      options.allow_shrink = true;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage << kHelp;
      return 0;
    } else if (arg == "--version") {
      return torvel::tools::print_version("torvel-update");
    } else {
      return usage_error("unknown argument " + arg);
    }
  }
  // The job runs as the service's user: what root makes beside the link (a
  // build, the lock) that user could then neither use nor remove.
  if (geteuid() == 0) {
    std::fprintf(stderr,
                 "torvel-update: run as root; run it as the user the service runs as "
                 "(runuser -u torvel -- torvel-update); nothing done\n");
    return 64;
  }
  char self[4096];
  if (torvel::platform::program_path(argv[0], self, sizeof self)) {
    options.self_dir = self;
    options.self_dir.erase(options.self_dir.rfind('/') == std::string::npos
                               ? 0
                               : options.self_dir.rfind('/'));
  }
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != 0) {
    std::fprintf(stderr, "torvel-update: libcurl cannot start\n");
    return 1;
  }
  torvel::update::install_stop_handlers();
  const int status = torvel::update::run_update(options, std::cout, std::cerr);
  curl_global_cleanup();
  return status;
}
