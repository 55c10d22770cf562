#include "tools/update/job.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "run/sysop_log.h"
#include "tools/mkbook/build.h"
#include "tools/mkbook/cli.h"
#include "tools/mkbook/switch.h"
#include "tools/update/archive.h"
#include "tools/update/expire.h"
#include "tools/update/fetch.h"
#include "tools/update/installation.h"
#include "tools/update/settings.h"
#include "tools/common/wording.h"

namespace torvel::update {
namespace {

namespace fs = std::filesystem;

constexpr char kTag[] = "torvel-update";
constexpr char kDefaultWork[] = "/var/lib/torvel/update";
constexpr char kRunPrefix[] = "torvel-update-run.";
constexpr char kStopped[] = "stopped by a signal";
// The builder's warnings the sysop's line carries at most.
constexpr int kWarningsTold = 3;

volatile sig_atomic_t g_stop = 0;
volatile pid_t g_child = 0;

void on_stop(int signal) {
  g_stop = 1;
  if (g_child > 0) kill(g_child, signal);
}

// A failure of the run: the text after "callbook update FAILED: ".
struct Failed {
  std::string why;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Progress a tool prints as it goes ("torvel-import: 500000 EN.dat rows").
bool progress_line(const std::string& line) {
  for (const char* tool : {"torvel-import: ", "torvel-mkbook: "}) {
    if (!starts_with(line, tool)) continue;
    const std::string rest = line.substr(strlen(tool));
    if (starts_with(rest, "reading ") || rest == "sorting" || rest == "writing") return true;
    const size_t digits = rest.find_first_not_of("0123456789");
    if (digits > 0 && digits != std::string::npos) {
      const std::string after = rest.substr(digits);
      if (after == " records read") return true;
      if (after.size() >= 5 && (after.compare(after.size() - 5, 5, " rows") == 0 ||
                                after.compare(after.size() - 10, 10, " rows read") == 0)) {
        return true;
      }
    }
  }
  return false;
}

// A note about one bad row that the tool skipped: "EN.dat:12: ...".
bool bad_row_line(const std::string& line) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos || colon < 5 || line.find(' ') < colon) return false;
  std::string file = line.substr(colon - 4, 4);
  for (char& c : file) c = static_cast<char>(c | 0x20);
  if (file != ".dat") return false;
  const size_t end = line.find(": ", colon + 1);
  return end != std::string::npos && end > colon + 1 &&
         line.find_first_not_of("0123456789", colon + 1) == end;
}

// Why a tool failed: its first line that is neither progress, a warning nor
// a note about a bad row it skipped; else its last.
std::string reason_in(const std::string& output) {
  std::vector<std::string> lines = lines_of(output);
  for (const std::string& line : lines) {
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (progress_line(line) || line.find("warning: ") != std::string::npos || bad_row_line(line)) {
      continue;
    }
    return line;
  }
  return lines.empty() ? "" : lines.back();
}

// The output of a step that failed, in full for the journal or cron's mail.
void show_output(std::ostream& err, const std::string& output) {
  for (const std::string& line : lines_of(output)) err << "  " << line << "\n";
}

std::string absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  return (fs::current_path() / path).string();
}

class Job {
 public:
  Job(const JobOptions& options, std::ostream& out, std::ostream& err)
      : options_(options), out_(out), err_(err) {}

  int run() {
    try {
      update();
    } catch (const Failed& failed) {
      tell_failure(failed.why);
      clean_up();
      return 1;
    }
    clean_up();
    return 0;
  }

 private:
  void update();
  void fail(const std::string& why) { throw Failed{why}; }
  void stop_if_asked() {
    if (g_stop) fail(kStopped);
  }
  void tell_failure(std::string why);
  void write_line(const std::string& text) {
    write_sysop_line(config_.empty() ? nullptr : config_.c_str(), kTag, text.c_str());
  }
  void clean_up() {
    std::error_code ec;
    if (!run_dir_.empty()) fs::remove_all(run_dir_, ec);
    if (job_lock_ >= 0) close(job_lock_);
    job_lock_ = -1;
    run_dir_.clear();
  }
  std::string find_tool(const std::string& name) const;
  // Runs a tool with its output kept; its status, or fails when it cannot start.
  int run_tool(const std::vector<std::string>& argv, std::string& output);
  void run_step(const std::string& what, const std::vector<std::string>& argv,
                std::string& output);
  void write_check_config(const std::string& callbook_dir);
  std::set<std::string> check_faults(const std::string& name);
  bool check_build(const std::string& build, std::string& why);

  const JobOptions& options_;
  std::ostream& out_;
  std::ostream& err_;
  Settings settings_;
  std::string config_;        // the program configuration, once found
  std::string link_;          // the callbook link, once known
  std::string in_service_;    // where it led when the job began
  std::string expired_text_;  // what the expiry did
  std::string run_dir_;
  int job_lock_ = -1;
  std::string dir_;           // where the host runs the program
  std::string program_;
  std::string check_tool_;
  int callbook_line_ = 0;
  std::set<std::string> own_faults_;  // of the installation with no callbook
  std::string checked_text_;
};

std::string Job::find_tool(const std::string& name) const {
  const std::string tools = settings_.get("tools");
  if (!tools.empty()) return (fs::path(absolute(tools)) / name).string();
  const std::string beside = options_.self_dir + "/" + name;
  if (!options_.self_dir.empty() && access(beside.c_str(), X_OK) == 0) return beside;
  return name;  // along PATH
}

int Job::run_tool(const std::vector<std::string>& argv, std::string& output) {
  const std::string out_path = run_dir_ + "/tool.out";
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) fail("cannot run " + argv[0] + ": " + std::strerror(errno));
  if (pid == 0) {
    // A tool cannot outlive the job, even one killed outright: a build that
    // the job no longer watches never goes into service.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(127);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    if (argv[0].find('/') == std::string::npos) {
      execvp(args[0], args.data());
    } else {
      execv(args[0], args.data());
    }
    const std::string said = "cannot run " + argv[0] + ": " + std::strerror(errno) + "\n";
    if (write(2, said.data(), said.size()) < 0) _exit(127);
    _exit(127);
  }
  g_child = pid;
  if (g_stop) kill(pid, SIGTERM);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  g_child = 0;
  output = read_file(out_path);
  unlink(out_path.c_str());
  stop_if_asked();
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// Why a tool that ended with `status` failed: what it said, else how it
// ended; and that the disk of `run_dir` is full when it is, since the tool's
// own words of that went to a file on that disk and are lost.
std::string failure_reason(int status, const std::string& output, const std::string& run_dir) {
  std::string reason = reason_in(output);
  if (reason.find_first_not_of(" \t") == std::string::npos) {
    if (status > 128) {
      const char* name = sigabbrev_np(status - 128);
      reason = "it was ended by signal " + std::to_string(status - 128) + " (" +
               (name ? name : "unknown") + ")";
    } else {
      reason = "it ended with status " + std::to_string(status) + " and said nothing";
    }
  }
  struct statvfs disk;
  if (statvfs(run_dir.c_str(), &disk) == 0 && disk.f_bavail == 0) {
    reason += "; no room is left on the disk of " + run_dir;
  }
  return reason;
}

void Job::run_step(const std::string& what, const std::vector<std::string>& argv,
                   std::string& output) {
  if (const int status = run_tool(argv, output); status != 0) {
    show_output(err_, output);
    fail(what + ": " + failure_reason(status, output, run_dir_));
  }
}

void Job::tell_failure(std::string why) {
  std::string text = "callbook update FAILED: " + why;
  if (!link_.empty()) {
    std::error_code ec;
    const std::string now = fs::read_symlink(link_, ec).string();
    if (now == in_service_) {
      text += "; " + link_ + " still leads to " + (now.empty() ? "nothing" : now);
    } else {
      text += "; " + link_ + " now leads to " + (now.empty() ? "nothing" : now) + ", not " +
              (in_service_.empty() ? "nothing" : in_service_);
    }
  }
  if (!expired_text_.empty()) text += "; " + expired_text_;
  write_line(text);
  err_ << kTag << ": " << text << "\n";
}

// The program's configuration with value 3 naming `callbook_dir`, beside the
// copy of the program under check.
void Job::write_check_config(const std::string& callbook_dir) {
  std::vector<std::string> lines = lines_of(read_file(config_));
  if (callbook_line_ >= 1 && static_cast<size_t>(callbook_line_) <= lines.size()) {
    lines[static_cast<size_t>(callbook_line_ - 1)] = callbook_dir;
  }
  std::ofstream out(run_dir_ + "/check/torvel.CFG", std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines) out << line << "\n";
  out.close();
  if (!out) fail("cannot write " + run_dir_ + "/check/torvel.CFG");
  chmod((run_dir_ + "/check/torvel.CFG").c_str(), 0644);
}

// The FAULT lines of torvel-check on the installation as configured for the
// check; fails when the check itself cannot run.
std::set<std::string> Job::check_faults(const std::string& name) {
  std::string output;
  const int status =
      run_tool({check_tool_, "--dir", dir_, run_dir_ + "/check/torvel"}, output);
  if (status != 0 && status != 1) {
    show_output(err_, output);
    fail("torvel-check cannot run (status " + std::to_string(status) +
         "): " + failure_reason(status, output, run_dir_));
  }
  std::ofstream(run_dir_ + "/" + name, std::ios::binary) << output;
  std::set<std::string> faults;
  for (const std::string& line : lines_of(output)) {
    if (starts_with(line, "FAULT")) faults.insert(line);
  }
  return faults;
}

// The check of the staged build, before the link is touched: a fault with it
// in place that the installation without a callbook lacks is the build's.
bool Job::check_build(const std::string& build, std::string& why) {
  if (g_stop) {
    why = kStopped;
    return false;
  }
  try {
    write_check_config(build + "/");
    const std::set<std::string> faults = check_faults("with.out");
    std::vector<std::string> own;
    for (const std::string& fault : faults) {
      if (own_faults_.count(fault) == 0) own.push_back(fault);
    }
    if (!own.empty()) {
      show_output(err_, read_file(run_dir_ + "/with.out"));
      std::string first = own[0];
      if (starts_with(first, "FAULT  ")) first = first.substr(7);
      why = "the new build does not pass torvel-check: " + first;
      return false;
    }
    checked_text_ = "checked before the switch";
    if (!faults.empty()) {
      std::string first = *faults.begin();
      for (const std::string& line : lines_of(read_file(run_dir_ + "/with.out"))) {
        if (faults.count(line)) {
          first = line;
          break;
        }
      }
      if (starts_with(first, "FAULT  ")) first = first.substr(7);
      checked_text_ += " (" + tools::counted(static_cast<long long>(faults.size()), "fault") +
                       " of the installation, not the build: " + first + ")";
    }
  } catch (const Failed& failed) {
    why = failed.why;
    return false;
  }
  if (g_stop) {
    why = kStopped;
    return false;
  }
  return true;
}

void Job::update() {
  settings_ = read_settings(options_.settings_file);
  const FetchLimits fetch_limits{
      static_cast<long>(settings_.number("fetch-seconds", 1800, 1)),
      settings_.bytes("fetch-bytes", 2ull << 30)};
  const UnpackLimits unpack_limits{settings_.bytes("member-bytes", 2ull << 30),
                                   settings_.bytes("unpacked-bytes", 4ull << 30)};
  const int dialogue_days = static_cast<int>(settings_.number("dialogue-days", 30, 1));
  const int lock_days = static_cast<int>(settings_.number("lock-days", 7, 1));
  // Paths of the settings are taken from where the job was started.
  program_ = settings_.get("program").empty() ? find_tool("torvel")
                                              : absolute(settings_.get("program"));
  if (program_.find('/') == std::string::npos) {
    char found[4096];
    if (const char* path = getenv("PATH"); path) {
      for (std::string rest = path; !rest.empty();) {
        const size_t colon = rest.find(':');
        const std::string candidate = rest.substr(0, colon) + "/" + program_;
        if (access(candidate.c_str(), X_OK) == 0 && realpath(candidate.c_str(), found)) {
          program_ = found;
          break;
        }
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
      }
    }
  }
  std::string archive = settings_.get("archive");
  std::string url;
  if (archive.empty()) {
    if (settings_.problem.empty()) {
      settings_.problem = options_.settings_file + " names no archive (archive=PATH or URL)";
    }
  } else if (is_url(archive)) {
    if (!is_fetched_scheme(archive) && settings_.problem.empty()) {
      settings_.problem = "archive=" + archive + ": only http:// and https:// are fetched";
    }
    url = archive;
  } else {
    archive = absolute(archive);
  }
  const std::string work = settings_.get("work").empty() ? kDefaultWork
                                                          : absolute(settings_.get("work"));
  const std::string import_tool = find_tool("torvel-import");
  check_tool_ = find_tool("torvel-check");

  // The host runs the program in `dir`; where it is not set, the
  // configuration found from here decides it.
  dir_ = settings_.get("dir").empty() ? "" : absolute(settings_.get("dir"));
  if (!dir_.empty() && chdir(dir_.c_str()) != 0) {
    fail("cannot enter " + dir_ + ", where the host runs the program: " + std::strerror(errno));
  }
  config_ = settings_.get("config").empty() ? find_program_config(program_)
                                            : absolute(settings_.get("config"));
  if (config_.empty()) {
    struct stat st;
    if (stat(kSystemConfig, &st) == 0 && S_ISREG(st.st_mode)) config_ = kSystemConfig;
  }
  const ProgramValues values =
      config_.empty() ? ProgramValues{} : read_program_values(config_);
  if (config_.empty() || !values.problem.empty()) {
    const std::string why =
        config_.empty() ? "cannot find the program configuration of " + program_ +
                              " (beside it, in the current directory, along PATH or " +
                              kSystemConfig + ")"
                        : values.problem;
    config_.clear();  // no log file named by a file not read
    fail(why);
  }
  if (dir_.empty()) {
    dir_ = fs::path(config_).parent_path().string();
    if (chdir(dir_.c_str()) != 0) {
      fail("cannot enter " + dir_ + ", where the host runs the program: " + std::strerror(errno));
    }
  }
  if (!settings_.problem.empty()) fail(settings_.problem);
  if (values.callbook_dir.empty()) fail(config_ + " has no callbook directory (value 3)");
  callbook_line_ = values.callbook_line;

  // Kept out of the host paths' way: the job's own lock and its work.
  {
    std::error_code ec;
    const mode_t mask = umask(022);
    fs::create_directories(work, ec);
    umask(mask);
    if (!fs::is_directory(work)) {
      fail("cannot make the work directory " + work + ": " +
           (ec ? ec.message() : std::string("it is no directory")));
    }
  }
  const std::string lock = work + "/torvel-update.lock";
  job_lock_ = open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (job_lock_ < 0) fail("cannot open the lock " + lock + ": " + std::strerror(errno));
  if (flock(job_lock_, LOCK_EX | LOCK_NB) != 0) {
    close(job_lock_);
    job_lock_ = -1;
    fail("another torvel-update is running (it holds " + lock + ")");
  }
  // What a run killed before its end left behind, now that none runs.
  {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(work, ec)) {
      if (starts_with(entry.path().filename().string(), kRunPrefix)) {
        std::error_code gone;
        fs::remove_all(entry.path(), gone);
      }
    }
  }

  if (values.dialogue_dir.empty()) {
    expired_text_ = "no dialogue directory (value 2) to expire files in";
  } else {
    const std::string dialogue_dir = host_path(values.dialogue_dir);
    if (dialogue_dir.empty() || !fs::is_directory(dialogue_dir)) {
      expired_text_ = "the dialogue directory " + values.dialogue_dir + " cannot be found, nothing expired";
    } else {
      expired_text_ = expire_files(dialogue_dir, dialogue_days, lock_days, std::time(nullptr)).text();
    }
  }

  const std::string callbook_dir = host_path(values.callbook_dir);
  if (callbook_dir.empty()) {
    fail("the callbook directory " + values.callbook_dir + " is on a drive that is not mapped");
  }
  link_ = mkbook::without_trailing_separators(callbook_dir);
  std::error_code ec;
  in_service_ = fs::read_symlink(link_, ec).string();
  const std::string problem = mkbook::switch_problem(link_);
  if (!problem.empty()) fail(problem);

  std::string pattern = work + "/" + kRunPrefix + "XXXXXX";
  if (!mkdtemp(pattern.data())) fail("cannot make a directory in " + work + ": " + std::strerror(errno));
  run_dir_ = pattern;
  chmod(run_dir_.c_str(), 0755);
  stop_if_asked();

  // The archive: fetched, or read where it lies.
  std::string source = archive;
  if (!url.empty()) {
    source = run_dir_ + "/archive.zip";
    const std::string why = fetch(url, source, fetch_limits, &g_stop);
    stop_if_asked();
    if (!why.empty()) {
      fail("cannot fetch " + url + " within " + std::to_string(fetch_limits.seconds) +
           " seconds: " + why);
    }
  }
  const std::string licences = run_dir_ + "/licences";
  if (mkdir(licences.c_str(), 0755) != 0) fail("cannot make " + licences + ": " + std::strerror(errno));
  std::string why = unpack_licences(source, licences, unpack_limits, &g_stop);
  stop_if_asked();
  if (!why.empty()) fail(why);
  if (!url.empty()) unlink(source.c_str());

  const std::string records = run_dir_ + "/records.txt";
  std::string output;
  run_step("torvel-import cannot make the records",
           {import_tool, "--records", records, licences}, output);
  fs::remove_all(licences, ec);
  std::string stations = "its";
  for (const std::string& line : lines_of(output)) {
    if (!starts_with(line, "torvel-import: ")) continue;
    const std::string rest = line.substr(15);
    const size_t digits = rest.find_first_not_of("0123456789");
    if (digits > 0 && digits != std::string::npos && starts_with(rest.substr(digits), " stations")) {
      stations = rest.substr(0, digits);
      break;
    }
  }

  // The installation as the program sees it, with no callbook: its faults are
  // its own, told but no reason to keep the old build.
  const std::string checked = run_dir_ + "/check";
  if (mkdir(checked.c_str(), 0755) != 0 || mkdir((checked + "/none").c_str(), 0755) != 0) {
    fail("cannot make " + checked);
  }
  chmod(checked.c_str(), 0755);
  chmod((checked + "/none").c_str(), 0755);
  {
    std::error_code copy;
    fs::copy_file(program_, checked + "/torvel", copy);
    if (copy || chmod((checked + "/torvel").c_str(), 0755) != 0) {
      fail("cannot copy " + program_ + " for the check" + (copy ? ": " + copy.message() : ""));
    }
  }
  write_check_config(checked + "/none/");
  own_faults_ = check_faults("without.out");

  struct stat st;
  const size_t records_bytes = stat(records.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
  std::vector<std::string> args = {"--records", records, "--out", link_, "--switch",
                                   "--block-size",
                                   std::to_string(mkbook::block_size_for(records_bytes))};
  if (values.old_layout) args.insert(args.end(), {"--layout", "old"});
  if (options_.allow_shrink) args.push_back("--allow-shrink");
  const std::string from = url.empty() ? archive : url;
  std::string check_why;
  mkbook::SwitchHooks hooks;
  hooks.check = [&](const std::string& build, std::string& reason) {
    const bool passed = check_build(build, reason);
    check_why = reason;
    // Told before it is made, so that no job killed at any point leaves a
    // switched callbook that no line tells of.
    if (passed) {
      write_line("callbook update from " + from + ": switching " + link_ + " from " +
                 (in_service_.empty() ? "nothing" : in_service_) + " to a new build of " +
                 stations + " stations; the next line tells how it went");
    }
    return passed;
  };
  // The builder holds back the signals that stop the job from the rename
  // until the switch is recorded here; they only ask the job to stop, so the
  // line below is still written for a switch that was made.
  std::string switched_to;
  hooks.switched = [&](const std::string& build) {
    switched_to = fs::path(build).filename().string();
  };
  std::ostringstream built, said;
  stop_if_asked();
  if (mkbook::run_mkbook(args, built, said, hooks) != 0) {
    if (!check_why.empty()) fail(check_why);
    show_output(err_, said.str());
    fail("torvel-mkbook --switch failed: " + reason_in(said.str()));
  }
  if (switched_to.empty()) fail("torvel-mkbook --switch made no switch");
  std::string line = "callbook updated from " + from + ": " + stations + " stations, " +
                     checked_text_ + "; " + link_ + " now leads to " + switched_to;
  // What the builder could not do beside the switch (an older build it may
  // not remove, say) goes into the line, since its output is not kept.
  int warnings = 0;
  for (const std::string& warned : lines_of(said.str())) {
    if (warned.find("warning: ") == std::string::npos || ++warnings > kWarningsTold) continue;
    line += "; " + warned;
  }
  line += "; " + expired_text_;
  write_line(line);
  out_ << kTag << ": " << line << "\n";
}

}  // namespace

int run_update(const JobOptions& options, std::ostream& out, std::ostream& err) {
  Job job(options, out, err);
  return job.run();
}

void install_stop_handlers() {
  struct sigaction action = {};
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace torvel::update
