// torvel-host: drives a callbook dialogue as the packet-radio host does. It
// starts the program once for the dialogue start and once per typed line,
// relays what the program prints, and goes on while the program exits with 1.
// A launcher of incoming connections (ax25d, inetd, a systemd socket) runs it
// with the connection as standard input and output.
#include <fcntl.h>
#include <getopt.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/common/command_line.h"
#include "run/banner.h"
#include "run/sysop_log.h"
#include "base/call_sign.h"
#include "tools/host/child.h"
#include "tools/host/line_reader.h"
#include "tools/host/lock.h"
#include "tools/host/notes.h"
#include "tools/host/users.h"

namespace torvel::host {
namespace {

constexpr int kStatusGoesOn = 1;
constexpr int kStatusLeft = 2;  // the user said B, or the sequence passed its limit
constexpr int kStatusUnserved = 1;  // the installation cannot serve, or (--users-only) no user
constexpr int kStatusNotStarted = 127;
constexpr int kDefaultIdleSeconds = 600;
// The program ends a dialogue, silently, at the first sequence number past this.
constexpr long kProgramSequenceLimit = 50;
// A record number no record has: the program takes the caller as a guest,
// with the guest language and none of any user's texts.
constexpr const char* kGuestRecord = "-1";

constexpr const char* kUsage = "Usage: torvel-host [options] [CALL]\n";

constexpr const char* kHelp =
    "Runs a callbook dialogue the way the packet-radio host does: the program is\n"
    "started for the dialogue start and then once per line read from standard\n"
    "input, as long as it exits with status 1. Its output is relayed unbuffered,\n"
    "so standard input and output may be a terminal, a pipe or a socket.\n"
    "\n"
    "  CALL, --call CALL  the user's call sign, with or without SSID, as ax25d\n"
    "                  passes it with %S: 1 to 8 letters or digits, optionally\n"
    "                  \"-\" and 1 or 2 digits, the SSID, read as a number\n"
    "                  (Q1ABC-07 is Q1ABC-7, Q1ABC-0 is Q1ABC); required unless\n"
    "                  standard input is a terminal (default there Q1ABC-7)\n"
    "  --record N      the user's record number in INF.SYS (default: the first\n"
    "                  record that holds CALL without its SSID; a caller in no\n"
    "                  record is served as a guest)\n"
    "  --users-only    turn away a caller who is in no record of INF.SYS\n"
    "  --free-ssid     give the dialogue the first free SSID of CALL, CALL-1 to\n"
    "                  CALL-99 (CALL without SSID): for links that tell no call\n"
    "                  sign, so that every connection keeps a place of its own;\n"
    "                  when every one is held, the dialogue idle longest ends\n"
    "                  and gives its place to the new caller\n"
    "  --link TYPE     the kind of link the node names (uronode's %t): ax25,\n"
    "                  netrom and rose carry the caller's call sign; over any\n"
    "                  other (inet, host) the call is typed and unchecked, and\n"
    "                  the caller is served as GUEST with --free-ssid, CALL or\n"
    "                  no CALL alike\n"
    "  --eol lf|cr|crlf  line end of the output (default lf; cr for packet\n"
    "                  terminals, crlf for TCP terminals); typed lines may end\n"
    "                  in CR, LF or CR LF in every mode; with crlf the input is\n"
    "                  taken as telnet's: its commands and option negotiation\n"
    "                  are removed, each option it offers or asks for refused\n"
    "  --cr            the same as --eol cr\n"
    "  --idle SECONDS  end the dialogue when no line comes for this long, or\n"
    "                  when nothing sent is taken for this long (default 600;\n"
    "                  0: wait for ever)\n"
    "  --dir DIR       the directory the program runs in (default: the current one)\n"
    "  --program PATH  the program to start (default: torvel beside torvel-host)\n"
    "  --help, --version\n"
    "\n"
    "INF.SYS and the dialogue directory are found through the program's\n"
    "configuration, as the program finds them. A second dialogue of the same call\n"
    "sign is told so once (a lock file CALL.SSID.LCK in the dialogue directory;\n"
    "a link or anything but a regular file in its place is not used, and the\n"
    "dialogue runs without a lock); with --free-ssid, an SSID is free while no\n"
    "process holds its lock and its lock file can be used.\n"
    "\n"
    "Exit status: 0 when the dialogue ended (B, F, M, the sequence limit, the end\n"
    "of input, the user gone or idle); 1 when the callbook cannot serve (DIR, the\n"
    "configurations or INF.SYS cannot be read, no SSID is free) or, with\n"
    "--users-only, the caller is not in INF.SYS; 64 for a bad command line; 127\n"
    "when the program cannot be started; 128+N when it was killed by signal N;\n"
    "any other status of the program as it is.\n";

// The sample's user, for a dialogue tried by hand on a terminal. A link
// always names its caller: one whose call sign got lost on the way must not
// take this user's texts and dialogue place.
constexpr const char* kTerminalCall = "Q1ABC-7";

struct Options {
  std::string call;
  std::string record;  // "" finds it in INF.SYS
  std::string dir;
  std::string program;
  LineEnd line_end = LineEnd::kLf;
  int idle_seconds = kDefaultIdleSeconds;
  bool free_ssid = false;
  bool users_only = false;
  bool link_given = false;
  std::string link;             // --link: the kind of link the node names
  std::string unchecked_call;   // the call a guest's link gave, unchecked
};

// The links whose call sign the radio protocol itself carries: the caller is
// who the link says. A node's telnet login takes any call sign typed.
bool link_checks_call(std::string link) {
  for (char& c : link) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return link == "ax25" || link == "netrom" || link == "rose";
}

// The guests' call of the TCP links, each dialogue under a free SSID of it.
constexpr const char* kGuestCall = "GUEST";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_number(const std::string& text) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

constexpr const char* kUnavailable =
    "Sorry, the callbook is not available now; please try again later.\n";

// A bad command line is the sysop's to read. Where standard error is a
// user's connection (standard input no terminal), the user hears only that
// the callbook is not available, and the system log gets the reason: the
// line that starts torvel-host is the node's, not the user's.
int usage_error(const std::string& what) {
  if (!error_is_connection() || isatty(STDIN_FILENO)) {
    return torvel::tools::usage_error("torvel-host", kUsage, what);
  }
  (void)!write(STDOUT_FILENO, kUnavailable, strlen(kUnavailable));
  (void)write_system_log_line("torvel-host", ("bad command line: " + what).c_str());
  return torvel::tools::kStatusUsage;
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
  enum {
    kCall = 1, kRecord, kUsersOnly, kFreeSsid, kDir, kProgram, kEol, kCr, kIdle, kLink,
    kHelpOpt, kVersionOpt
  };
  static const option kLong[] = {
      {"call", required_argument, nullptr, kCall},
      {"record", required_argument, nullptr, kRecord},
      {"users-only", no_argument, nullptr, kUsersOnly},
      {"free-ssid", no_argument, nullptr, kFreeSsid},
      {"dir", required_argument, nullptr, kDir},
      {"program", required_argument, nullptr, kProgram},
      {"eol", required_argument, nullptr, kEol},
      {"cr", no_argument, nullptr, kCr},
      {"idle", required_argument, nullptr, kIdle},
      {"link", required_argument, nullptr, kLink},
      {"help", no_argument, nullptr, kHelpOpt},
      {"version", no_argument, nullptr, kVersionOpt},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;
  int opt;
  // A call sign twice over is refused whichever way it came, so a dialogue
  // never runs under a call the sysop did not mean.
  bool call_given = false;
  while ((opt = getopt_long(argc, argv, ":", kLong, nullptr)) != -1) {
    std::string value = optarg ? optarg : "";
    switch (opt) {
      case kCall:
        if (call_given) return usage_error("one call sign only, not '" + value + "'");
        options->call = value;
        call_given = true;
        break;
      case kRecord:
        if (!is_number(value)) return usage_error("'" + value + "' is no record number");
        options->record = value;
        break;
      case kUsersOnly: options->users_only = true; break;
      case kFreeSsid: options->free_ssid = true; break;
      case kDir: options->dir = value; break;
      case kProgram: options->program = value; break;
      case kEol:
        if (value == "lf") {
          options->line_end = LineEnd::kLf;
        } else if (value == "cr") {
          options->line_end = LineEnd::kCr;
        } else if (value == "crlf") {
          options->line_end = LineEnd::kCrLf;
        } else {
          return usage_error("--eol is lf, cr or crlf, not '" + value + "'");
        }
        break;
      case kCr: options->line_end = LineEnd::kCr; break;
      case kIdle:
        if (!is_number(value)) return usage_error("--idle needs seconds, not '" + value + "'");
        options->idle_seconds = std::stoi(value);
        break;
      case kLink:
        options->link = value;
        options->link_given = true;
        break;
      case kHelpOpt:
        fputs(kUsage, stdout);
        fputs(kHelp, stdout);
        return 0;
      case kVersionOpt: return torvel::tools::print_version("torvel-host");
      default: return usage_error(torvel::tools::option_problem(opt, argv, optind));
    }
  }
  if (optind < argc && !call_given) {
    options->call = argv[optind++];
    call_given = true;
  }
  if (optind < argc) return usage_error(std::string("one call sign only, not '") + argv[optind] + "'");
  // Over a link that checks no call sign, the caller is a guest whatever
  // call was typed: nobody takes a licensed user's texts and place so.
  if (options->link_given && !link_checks_call(options->link)) {
    options->unchecked_call = call_given ? options->call.substr(0, 16) : "none";
    options->call = kGuestCall;
    options->free_ssid = true;
    call_given = true;
  }
  if (!call_given) {
    if (!isatty(STDIN_FILENO)) {
      return usage_error("no CALL: a dialogue on a link needs the caller's call sign (" +
                         std::string(kTerminalCall) + " is taken only on a terminal)");
    }
    options->call = kTerminalCall;
  }
  if (!looks_like_call_sign(options->call.c_str())) {
    return usage_error("'" + options->call + "' is no call sign (1 to 8 letters or digits, " +
                       "optionally - and 1 or 2 digits)");
  }
  if (options->users_only && !options->record.empty()) {
    return usage_error("--users-only finds the caller in INF.SYS: give no --record");
  }
  if (options->free_ssid && options->call.find('-') != std::string::npos) {
    return usage_error("--free-ssid chooses the SSID: give CALL without one, not '" +
                       options->call + "'");
  }
  return -1;
}

// Bounded by the idle time, as the program's output is.
void tell_user(const Options& options, const std::string& text) {
  std::string bytes = with_line_end(text, options.line_end);
  write_all(STDOUT_FILENO, bytes.data(), bytes.size(), options.idle_seconds);
}

// A dialogue the installation cannot serve: the user hears that it is not
// available, the sysop reads why.
int unavailable(const Options& options, const std::string& why, int status) {
  tell_user(options, kUnavailable);
  note_for_sysop(options.call, why);
  return status;
}

// The caller's record number in INF.SYS by the call sign; a caller in no
// record is a guest, unless the sysop keeps strangers out. Returns -1 to go
// on, otherwise the status to exit with.
int find_record(const Options& options, const InstallationPaths& paths, std::string* record) {
  long found = paths.users.empty()
                   ? -2
                   : find_user_record(paths.users, options.call, paths.user_layout);
  if (found == -2) {
    return unavailable(options,
                       paths.users.empty() ? paths.missing
                                           : "cannot read the user file " + paths.users,
                       kStatusUnserved);
  }
  if (found < 0 && options.users_only) {
    // The user hears a reason; the sysop reads which file was asked.
    tell_user(options, "Sorry, " + options.call + " is not a user of this node.\n");
    note_for_sysop(options.call, options.call + " is in no record of " + paths.users);
    return kStatusUnserved;
  }
  if (found < 0) {
    note_for_sysop(options.call, "a guest: " + options.call + " is in no record of " + paths.users);
    *record = kGuestRecord;
    return -1;
  }
  *record = std::to_string(found);
  return -1;
}

// Where every SSID is held, a new caller takes the place of the dialogue
// idle longest, so idle connections cannot keep others out for their idle
// time. The one asked ends as soon as it is waiting for a line; this bounds
// how long the caller waits for that.
constexpr int kPlaceWaitMs = 5000;
constexpr int kPlaceRetryMs = 20;

FreeSsid take_place_of_longest_idle(const Options& options, const InstallationPaths& paths,
                                    DialogueLock* lock, FreeSsid none) {
  std::string asked;
  long idle = 0;
  if (!ask_longest_idle_to_leave(paths.dialogue_dir, options.call, &asked, &idle)) return none;
  note_for_sysop(options.call, "every SSID held: " + asked + ", idle for " +
                                   std::to_string(idle) + " s, asked to give its place up");
  for (int waited = 0; waited < kPlaceWaitMs; waited += kPlaceRetryMs) {
    usleep(kPlaceRetryMs * 1000);
    FreeSsid free = take_free_ssid(lock, paths.dialogue_dir, options.call);
    if (!free.call.empty()) return free;
  }
  none.why += "; " + asked + ", asked to give its place up, still holds it";
  return none;
}

// Takes the dialogue's lock; with --free-ssid the call becomes that of the
// first free SSID. A lock file that cannot be used keeps no caller out of a
// dialogue of their own; the sysop reads why. Returns -1 to go on, otherwise
// the status to exit with.
int take_place(Options* options, const InstallationPaths& paths, DialogueLock* lock) {
  if (!options->free_ssid) {
    std::string why;
    switch (lock->take(paths.dialogue_dir, options->call, &why)) {
      case DialogueLock::Result::kHeld:
        tell_user(*options,
                  options->call + " has another callbook dialogue going; both share one place.\n");
        break;
      case DialogueLock::Result::kUnusable:
        note_for_sysop(options->call, options->call + " runs without a lock: " + why);
        break;
      case DialogueLock::Result::kTaken:
      case DialogueLock::Result::kNoLock: break;
    }
    return -1;
  }
  FreeSsid free = take_free_ssid(lock, paths.dialogue_dir, options->call);
  if (free.call.empty() && !paths.dialogue_dir.empty()) {
    free = take_place_of_longest_idle(*options, paths, lock, free);
  }
  if (free.call.empty()) {
    return unavailable(*options, paths.dialogue_dir.empty() ? paths.missing : free.why,
                       kStatusUnserved);
  }
  if (!free.skipped.empty()) note_for_sysop(free.call, free.skipped);
  options->call = free.call;
  return -1;
}

// Written to by the handler of kPlaceWantedSignal: the dialogue notices it
// between runs, never in the middle of one, so that no run of the old
// dialogue saves its record over the new caller's.
int g_place_wanted[2] = {-1, -1};

void on_place_wanted(int) {
  const int saved = errno;
  (void)!write(g_place_wanted[1], "x", 1);
  errno = saved;
}

// A launcher may leave descriptors of its own open (uronode its permissions
// file, which holds the node's passwords): the program started per line
// must not inherit them.
void keep_inherited_descriptors_from_the_program() {
#ifdef CLOSE_RANGE_CLOEXEC
  if (close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// A launcher may hand over standard output closed: the pipe must not take
// its number, or the dialogue's output would go into it.
bool above_standard_descriptors(int* fd) {
  if (*fd > STDERR_FILENO) return true;
  const int moved = fcntl(*fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(*fd);
  *fd = moved;
  return moved >= 0;
}

void listen_for_place_wanted() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;  // then it is never asked
  const bool placed = above_standard_descriptors(&ends[0]);
  if (!above_standard_descriptors(&ends[1]) || !placed) {
    if (ends[0] >= 0) close(ends[0]);
    if (ends[1] >= 0) close(ends[1]);
    return;
  }
  g_place_wanted[0] = ends[0];
  g_place_wanted[1] = ends[1];
  struct sigaction action = {};
  action.sa_handler = on_place_wanted;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(kPlaceWantedSignal, &action, nullptr);
}

constexpr const char* kIdleEnd = "\nNo input for a while: the callbook dialogue ends.\n";

int run_dialogue(const Options& options, const std::string& record, DialogueLock* lock) {
  std::vector<std::string> base = {options.program, options.call, "", "0", record};
  LineReader reader(STDIN_FILENO, options.idle_seconds);
  reader.stop_on(g_place_wanted[0]);
  // CR LF is the TCP terminals' line end, and a TCP terminal may be a telnet
  // client; the others never send its commands.
  if (options.line_end == LineEnd::kCrLf) {
    reader.speak_telnet([&options](const std::string& answers) {
      write_all(STDOUT_FILENO, answers.data(), answers.size(), options.idle_seconds);
    });
  }
  for (long sequence = 0;; ++sequence) {
    std::vector<std::string> args = base;
    args[2] = std::to_string(sequence);
    if (sequence > 0) {
      std::string line;
      LineReader::Result got = reader.next(&line);
      if (got == LineReader::Result::kEnd) return 0;
      // Asked for its place, a dialogue was the one idle longest: it ends as
      // an idle one does.
      if (got == LineReader::Result::kIdle || got == LineReader::Result::kStop) {
        tell_user(options, kIdleEnd);
        return 0;
      }
      lock->mark_active();
      for (std::string& word : split_words(line)) args.push_back(std::move(word));
    }
    RunOutcome outcome = run_once(args, options.line_end, options.idle_seconds);
    if (outcome.output_gone) return 0;  // the user has gone
    switch (outcome.kind) {
      case RunOutcome::Kind::kNotStarted:
        return unavailable(options, "cannot start " + options.program + ": " +
                                        strerror(outcome.value),
                           kStatusNotStarted);
      case RunOutcome::Kind::kLost:
        note_for_sysop(options.call, "cannot wait for " + options.program + ": " +
                                         strerror(outcome.value));
        return kStatusNotStarted;
      case RunOutcome::Kind::kSignalled:
        // Its standard error may be the connection (inetd): a user who has
        // hung up ends it by SIGPIPE there.
        if (outcome.value == SIGPIPE) return 0;
        note_for_sysop(options.call, options.program + " ended by signal " +
                                         std::to_string(outcome.value) + " (" +
                                         strsignal(outcome.value) + ")");
        return 128 + outcome.value;
      case RunOutcome::Kind::kExited:
        if (outcome.value == kStatusLeft && sequence > kProgramSequenceLimit) {
          tell_user(options, "\nThe callbook dialogue has reached its limit of " +
                                 std::to_string(kProgramSequenceLimit) + " lines and ends.\n");
        }
        if (outcome.value == 0 || outcome.value == kStatusLeft) return 0;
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
  keep_inherited_descriptors_from_the_program();
  options.program = options.program.empty() ? default_program(argv[0]) : absolute(options.program);
  // A user who hangs up must not kill the harness in the middle of a relay.
  signal(SIGPIPE, SIG_IGN);
  // A launcher may hand over an ignored SIGCHLD, which would hide every exit
  // status, or a non-blocking connection, whose "try again" is no hang-up.
  signal(SIGCHLD, SIG_DFL);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) {
    return unavailable(options, "cannot enter directory " + options.dir + ": " + strerror(errno),
                       kStatusUnserved);
  }
  if (access(options.program.c_str(), F_OK) != 0) {
    return unavailable(options, "cannot start " + options.program + ": " + strerror(errno),
                       kStatusNotStarted);
  }

  InstallationPaths paths = find_installation(options.program);
  set_notes_config(paths.config);
  std::string record = options.record;
  if (record.empty() && (status = find_record(options, paths, &record)) >= 0) return status;
  // Before the lock is held: from then on a new caller may ask for its place.
  listen_for_place_wanted();
  DialogueLock lock;
  if ((status = take_place(&options, paths, &lock)) >= 0) return status;
  if (!options.unchecked_call.empty()) {
    note_for_sysop(options.call, "a guest over a link of type " + options.link.substr(0, 16) +
                                     ", which checks no call sign (call given: " +
                                     options.unchecked_call + ")");
  }
  return run_dialogue(options, record, &lock);
}
