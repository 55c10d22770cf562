// torvel-check: verifies an installation as the program will see it, before
// a user does. One line a check on standard output; exit status 0 only when
// every check holds.
#include <getopt.h>
#include <pwd.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/common/command_line.h"
#include "platform/file.h"
#include "platform/host_path.h"
#include "run/banner.h"
#include "tools/check/account.h"
#include "tools/check/book_check.h"
#include "tools/check/config_check.h"
#include "tools/check/installation.h"
#include "tools/check/mailbox_languages.h"
#include "tools/check/report.h"
#include "tools/check/usage_report.h"

namespace torvel::check {
namespace {

// Kept apart from the 64 of usage_error, so that a script can tell a faulty installation from a
// run that never got as far as checking.
constexpr int kStatusFaults = 1;

constexpr const char* kUsage =
    "Usage: torvel-check [options] [PROGRAM]\n"
    "       torvel-check [--user NAME] --usage LOG\n";

constexpr const char* kHelp =
    "Verifies a Torvel installation as the program will see it, before a user\n"
    "meets its faults: the program's configuration (found as the program finds\n"
    "it: PROGRAM.CFG beside the program, else in the current directory and along\n"
    "PATH) with each value, the drive variables TORVEL_DRIVE_X its paths need,\n"
    "every path (case-blind), the list limit, the sysop's log, each message\n"
    "catalogue, the host's configuration lines, INF.SYS, the eight callbook\n"
    "files (order, line length, index against data) and the white pages.\n"
    "Run it as the host runs the program: same directory and environment. It\n"
    "checks, and reads a usage log, as the user the service runs the program as:\n"
    "--user, else (run as root) the User= of an installed torvel@.service, else\n"
    "the user column of the torvel-host line in /etc/ax25/ax25d.conf, else that\n"
    "of /etc/inetd.conf; run by another user, as that user. It never reads as root.\n"
    "\n"
    "  PROGRAM, --program PROGRAM  the program the host starts (default:\n"
    "                  torvel beside torvel-check)\n"
    "  --dir DIR       the directory the program runs in (default: the current one)\n"
    "  --usage LOG     instead: sum up a usage log (;usage-log=): questions per\n"
    "                  day and kind, the share not found, the busiest hours\n"
    "  --mailbox DIR   under the packet mailbox: its configuration folder (or its\n"
    "                  langue.sys); the language list must hold its languages\n"
    "                  in its order, one catalogue each\n"
    "  --user NAME     check as this user (root may name any but root; under the\n"
    "                  mailbox host, the user the mailbox runs as)\n"
    "  --progress      progress on standard error for every callbook file (shown\n"
    "                  anyway for files of 64 MB or more)\n"
    "  --help, --version\n"
    "\n"
    "Prints one line a check, \"ok\" or \"FAULT\" with what and where, then a\n"
    "summary. Exit status: 0 when every check holds, 1 when one does not, 64 for\n"
    "a bad command line, a user it cannot check as, or a log or directory it\n"
    "cannot read.\n";

struct Options {
  std::string program;
  std::string dir;
  std::string user;
  std::string usage;
  std::string mailbox;
  bool progress = false;
};

int usage_error(const std::string& what) {
  return torvel::tools::usage_error("torvel-check", kUsage, what);
}

// A sound command line that cannot be carried out: the reason alone.
int refusal(const std::string& what) {
  fprintf(stderr, "torvel-check: %s\n", what.c_str());
  return torvel::tools::kStatusUsage;
}

// torvel lies in the same bin directory as this tool.
std::string default_program(const char* argv0) {
  char self[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length.
  // /usr/bin/torvel-check gives /usr/bin/torvel; if the link cannot be read, argv[0] stands in,
  // and without a slash in it the result is ./torvel.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string here = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(argv0);
  size_t slash = here.rfind('/');
  return (slash == std::string::npos ? std::string(".") : here.substr(0, slash)) + "/torvel";
}

// The program's path as the system tells it to the running program: links
// resolved. A path that names nothing is kept, made absolute.
std::string as_the_program_sees_it(const std::string& path) {
  char resolved[PATH_MAX];
  // realpath fails when a part of the path does not exist. The path is then kept so that it can
  // still be named: bin/torvel, seen from /srv, becomes /srv/bin/torvel.
  if (realpath(path.c_str(), resolved)) return resolved;
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

// -1 to go on, else the status to exit with.
int parse_options(int argc, char** argv, Options* options) {
  enum { kDir = 1, kProgram, kProgress, kUser, kUsageLog, kMailbox, kHelpOpt, kVersionOpt };
  static const option kLong[] = {
      {"dir", required_argument, nullptr, kDir},
      {"usage", required_argument, nullptr, kUsageLog},
      {"user", required_argument, nullptr, kUser},
      {"mailbox", required_argument, nullptr, kMailbox},
      {"program", required_argument, nullptr, kProgram},
      {"progress", no_argument, nullptr, kProgress},
      {"help", no_argument, nullptr, kHelpOpt},
      {"version", no_argument, nullptr, kVersionOpt},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;
  int opt;
  while ((opt = getopt_long(argc, argv, ":", kLong, nullptr)) != -1) {
    switch (opt) {
      case kDir: options->dir = optarg; break;
      case kProgram: options->program = optarg; break;
      case kProgress: options->progress = true; break;
      case kUser: options->user = optarg; break;
      case kMailbox: options->mailbox = optarg; break;
      case kUsageLog: options->usage = optarg; break;
      case kHelpOpt:
        fputs(kUsage, stdout);
        fputs(kHelp, stdout);
        return 0;
      case kVersionOpt: return torvel::tools::print_version("torvel-check");
      default: return usage_error(torvel::tools::option_problem(opt, argv, optind));
    }
  }
  if (optind < argc && options->program.empty()) options->program = argv[optind++];
  if (optind < argc)
    return usage_error(std::string("one program only, not '") + argv[optind] + "'");
  return -1;
}

// Whether the program is the one a build tree makes, beside its sample.
bool in_build_tree(const std::string& program) {
  const size_t slash = program.rfind('/');
  const std::string bin = slash == std::string::npos ? "." : program.substr(0, slash);
  // For /b/bin/torvel this tests /b/bin/../CMakeCache.txt, that is /b/CMakeCache.txt. main
  // resolves links first, so a link from elsewhere still leads to the tree the program lies in.
  return access((bin + "/../CMakeCache.txt").c_str(), F_OK) == 0;
}

}  // namespace
}  // namespace torvel::check

int main(int argc, char** argv) {
  using namespace torvel::check;
  Options options;
  int status = parse_options(argc, argv, &options);
  if (status >= 0) return status;

  // The user the service runs as: what it cannot read or write is a fault
  // its users would meet. Nothing a configuration or the command line names
  // is opened before this process is that user.
  ServiceUser user{options.user, "--user"};
  if (user.name.empty() && geteuid() == 0) {
    user = service_user();
    if (user.name.empty()) {
      return refusal(
          "run as root, and no set-up names the user the service runs the program as (no "
          "User= in a torvel@.service, no torvel-host line in /etc/ax25/ax25d.conf or "
          "/etc/inetd.conf): name it with --user NAME (under the mailbox host, the user the "
          "mailbox runs as); nothing is read as root");
    }
  }
  std::string why;
  if (!user.name.empty() && !become_user(user.name, &why)) {
    return refusal(why + (user.where == "--user" ? "" : " (named by " + user.where + ")"));
  }

  if (!options.usage.empty()) {
    torvel::platform::File log;
    if (!log.open(options.usage.c_str(), torvel::platform::File::kWholeFile)) {
      torvel::platform::OpenFailure failure;
      torvel::platform::describe_open_failure(options.usage.c_str(), failure);
      return refusal("cannot read " + options.usage +
                         (failure.reason[0] ? std::string(": ") + failure.reason : ""));
    }
    return report_usage(log, options.usage, stdout) < 0 ? kStatusFaults : 0;
  }
  if (options.program.empty()) options.program = default_program(argv[0]);
  options.program = as_the_program_sees_it(options.program);
  if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) {
    return refusal("cannot enter directory " + options.dir + ": " + strerror(errno));
  }

  const passwd* me = getpwuid(geteuid());
  printf("torvel-check: the installation of %s%s, checked as user %s%s\n",
         options.program.c_str(), in_build_tree(options.program) ? " (the build tree's sample)" : "",
         me ? me->pw_name : std::to_string(geteuid()).c_str(),
         user.name.empty() ? "" : (" (" + user.where + ")").c_str());

  Report report(stdout);
  Progress progress(options.progress);
  Installation inst;
  inst.program = options.program;
  check_program_config(report, inst);
  check_catalogues(report, inst);
  if (!options.mailbox.empty()) check_mailbox_languages(report, inst, options.mailbox);
  check_host(report, inst);
  check_callbook(report, inst, progress);
  check_whitepages(report, inst);
  if (report.faults() == 0) {
    printf("torvel-check: all %d checks hold\n", report.checks());
    return 0;
  }
  printf("torvel-check: %d of %d checks FAULT\n", report.faults(), report.checks());
  return kStatusFaults;
}
