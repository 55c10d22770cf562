// torvel-host: drives a callbook dialogue as the packet-radio host does. It
// starts the program once for the dialogue start and once per typed line,
// relays what the program prints, and goes on while the program exits with 1.
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/call_sign.h"
#include "tools/host/child.h"
#include "tools/host/line_reader.h"

namespace torvel::host {
namespace {

constexpr int kStatusGoesOn = 1;
constexpr int kStatusUsage = 64;
constexpr int kStatusNotStarted = 127;

constexpr const char* kHelp =
    "Usage: torvel-host [options]\n"
    "Runs a callbook dialogue the way the packet-radio host does: the program is\n"
    "started for the dialogue start and then once per line read from standard\n"
    "input, as long as it exits with status 1. Its output is relayed unbuffered,\n"
    "so standard input and output may be a terminal, a pipe or a socket.\n"
    "\n"
    "  --call CALL     the user's call sign with SSID (default Q1ABC-7): 1 to 8\n"
    "                  letters or digits, optionally \"-\" and 1 or 2 digits\n"
    "  --record N      the user's record number in INF.SYS (default 0)\n"
    "  --dir DIR       the directory the program runs in (default: the current one)\n"
    "  --program PATH  the program to start (default: torvel beside torvel-host)\n"
    "  --cr            CR line ends: output LFs are sent as CR, and typed lines may\n"
    "                  end in CR, LF or CR LF\n"
    "  --help          this text\n"
    "\n"
    "Exit status: the program's last status (0 or 2; any status but 1 ends the\n"
    "dialogue), 0 at the end of input, 128+N when the program was killed by\n"
    "signal N, 64 for a bad command line, 127 when it cannot be started.\n";

struct Options {
  std::string call = "Q1ABC-7";
  std::string record = "0";
  std::string dir;
  std::string program;
  bool cr = false;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_record_number(const std::string& text) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

int usage_error(const std::string& what) {
  fprintf(stderr, "torvel-host: %s\nTry 'torvel-host --help'.\n", what.c_str());
  return kStatusUsage;
}

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// torvel lies in the same bin directory as this harness.
std::string default_program(const char* argv0) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string here = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(argv0);
  return directory_of(here) + "/torvel";
}

std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

// Parses the command line into options. Returns -1 to go on, otherwise the
// status to exit with.
int parse_options(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool has_value = false;
    size_t eq = arg.find('=');
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
      has_value = true;
    }
    if (arg == "--help" || arg == "--cr") {
      if (has_value) return usage_error(arg + " takes no value");
      if (arg == "--cr") {
        options->cr = true;
        continue;
      }
      fputs(kHelp, stdout);
      return 0;
    }
    std::string* target = arg == "--call"      ? &options->call
                          : arg == "--record"  ? &options->record
                          : arg == "--dir"     ? &options->dir
                          : arg == "--program" ? &options->program
                                               : nullptr;
    if (!target) return usage_error("unknown option '" + arg + "'");
    if (!has_value) {
      if (i + 1 >= argc) return usage_error(arg + " needs a value");
      value = argv[++i];
    }
    *target = value;
  }
  if (!looks_like_call_sign(options->call.c_str())) {
    return usage_error("'" + options->call + "' is no call sign (1 to 8 letters or digits, " +
                       "optionally - and 1 or 2 digits)");
  }
  if (!is_record_number(options->record)) {
    return usage_error("'" + options->record + "' is no record number");
  }
  return -1;
}

int run_dialogue(const Options& options) {
  std::vector<std::string> base = {options.program, options.call, "", "0", options.record};
  LineReader reader(STDIN_FILENO, options.cr);
  for (long sequence = 0;; ++sequence) {
    std::vector<std::string> args = base;
    args[2] = std::to_string(sequence);
    if (sequence > 0) {
      std::string line;
      if (!reader.next(&line)) return 0;
      for (std::string& word : split_words(line)) args.push_back(std::move(word));
    }
    RunOutcome outcome = run_once(args, options.cr);
    // The user has gone: as with LF line ends, where the write kills us.
    if (outcome.output_gone) return 128 + SIGPIPE;
    switch (outcome.kind) {
      case RunOutcome::Kind::kNotStarted:
        fprintf(stderr, "torvel-host: cannot start %s: %s\n", options.program.c_str(),
                strerror(outcome.value));
        return kStatusNotStarted;
      case RunOutcome::Kind::kLost:
        fprintf(stderr, "torvel-host: cannot wait for %s: %s\n", options.program.c_str(),
                strerror(outcome.value));
        return kStatusNotStarted;
      case RunOutcome::Kind::kSignalled:
        fprintf(stderr, "torvel-host: %s ended by signal %d (%s)\n", options.program.c_str(),
                outcome.value, strsignal(outcome.value));
        return 128 + outcome.value;
      case RunOutcome::Kind::kExited:
        if (outcome.value != kStatusGoesOn) return outcome.value;
        break;
    }
  }
}

}  // namespace
}  // namespace torvel::host

int main(int argc, char** argv) {
  using namespace torvel::host;
  Options options;
  int status = parse_options(argc, argv, &options);
  if (status >= 0) return status;
  options.program = options.program.empty() ? default_program(argv[0]) : absolute(options.program);
  if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) {
    return usage_error("cannot enter directory " + options.dir + ": " + strerror(errno));
  }
  // A user who hangs up must not kill the harness in the middle of a relay.
  signal(SIGPIPE, SIG_IGN);
  // A launcher may hand over an ignored SIGCHLD, which would hide every exit
  // status, or a non-blocking connection, whose "try again" is no hang-up.
  signal(SIGCHLD, SIG_DFL);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return run_dialogue(options);
}
