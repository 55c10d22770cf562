// The configuration side of an installation: torvel.CFG, the host's file,
// the catalogues, INF.SYS and the sysop's log.
#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

#include "base/call_sign.h"
#include "run/catalogue.h"
#include "run/dialogue_record.h"
#include "base/settings.h"
#include "run/sysop_log.h"
#include "base/text.h"
#include "run/text_lines.h"
#include "install/config_place.h"
#include "install/host_config.h"
#include "run/user_record.h"
#include "platform/file.h"
#include "platform/host_path.h"
#include "tools/check/config_check.h"
#include "tools/check/paths.h"

namespace torvel::check {
namespace {

constexpr int kLastMessage = static_cast<int>(Message::kStartedElsewhere);
// The messages from this one on came later: where a catalogue lacks them, the
// program tells its users in English.
constexpr int kFirstLateMessage = static_cast<int>(Message::kSequenceLimit);
constexpr int kCatalogueLines = 18;

// The order is that of the value lines: entry n names value n + 1. The first loop of
// check_program_config runs to 5, the length of this array, and whatever follows is taken for the
// language list, so a new entry means changing those fives too.
const char* const kValueNames[] = {"host configuration", "dialogue directory", "callbook directory",
                                   "callbook layout", "list limit"};

// One value line, tied to its place in the configuration, so that a report can name the line to
// edit. The run's own fields hold the values but not where they came from.
struct ValueLine {
  int line = 0;
  std::string raw;    // as read, without its line feed
  std::string value;  // as the program takes it
};

// Takes off one line feed at most and leaves everything else, blanks and a carriage return
// included, so that a quoted line shows what really stands in the file. Empty text stays empty.
std::string without_line_feed(const char* text) {
  std::string s = text;
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// The value lines by the program's rule: lines not empty once cleaned.
std::vector<ValueLine> read_value_lines(const char* path) {
  std::vector<ValueLine> values;
  platform::File file;
  // A failed open gives an empty list, the same as a file without value lines.
  if (!file.open(path, platform::File::kWholeFile)) return values;
  TextLines lines(file);
  // Stops at the first read that is not a plain line, so a line too long ends the list just as the
  // end of the file does.
  while (lines.next() == TextLines::Read::kLine) {
    // The cleaning works in place, so it gets a copy and the text as read stays intact for the raw
    // field.
    char value[kLongestTextLine + 2];
    copy_text(value, lines.text());
    clean_value_line(value);
    if (value[0] != '\0')
      values.push_back({lines.number(), without_line_feed(lines.text()), value});
  }
  return values;
}

// What stays of blanks and tabs at the end of a value.
size_t trailing_white(const std::string& value) {
  // Counts backwards from the end. The size test comes first, so an empty value gives 0 and one
  // made of white alone gives its full length; "AB" followed by a blank and a tab gives 2.
  size_t n = 0;
  while (n < value.size() &&
         (value[value.size() - 1 - n] == ' ' || value[value.size() - 1 - n] == '\t'))
    ++n;
  return n;
}

// Words a range for a message: 17, 17 gives "17", 17, 18 gives "17 and 18", and 15, 18 gives "15
// to 18". It expects from to be no greater than to, which the callers make sure of by comparing
// first.
std::string numbers(int from, int to) {
  if (from == to) return std::to_string(from);
  return std::to_string(from) + (to == from + 1 ? " and " : " to ") + std::to_string(to);
}

std::string at_line(const std::string& what, int line) {
  return what + " (line " + std::to_string(line) + ")";
}

// A log file at a fixed place, as the program appends to it: a regular file
// this user can write (a link is not followed), or one it can make.
void check_log_file(Report& report, const std::string& label, const std::string& path,
                    const char* made_when) {
  char host[4096];
  if (!platform::translate_path(path.c_str(), host, sizeof host)) {
    report.fault(label + ": " + path + " cannot be found: drive " + drive_of(path) +
                 ": is not mapped (" + drive_variable(drive_of(path)) + " is not set)");
    return;
  }
  struct stat st;
  if (lstat(host, &st) == 0) {
    report.check(S_ISREG(st.st_mode) && access(host, W_OK) == 0, label + ": " + shown_path(path),
                 label + ": " + shown_path(path) +
                     " is no regular file this user can write (a link is not followed)");
    return;
  }
  std::string dir = host;
  dir = dir.substr(0, dir.rfind('/') + 1);
  report.check(!dir.empty() && access(dir.c_str(), W_OK | X_OK) == 0,
               label + ": " + shown_path(path) + " " + made_when,
               label + ": " + shown_path(path) + " does not exist and its directory " + dir +
                   " cannot be written by this user");
}

void check_log(Report& report, const Installation& inst) {
  const LogSetting setting = find_log_setting(inst.run.config_path());
  if (setting.line == 0) {
    struct stat st;
    report.check(stat(platform::kSystemLogSocket, &st) == 0 && S_ISSOCK(st.st_mode),
                 std::string("sysop's log: the system log (") + platform::kSystemLogSocket +
                     "); a line ;log=PATH names a file instead",
                 std::string("sysop's log: no ;log=PATH line and no system log at ") +
                     platform::kSystemLogSocket + ": failed runs would leave no trace");
    return;
  }
  const std::string label = at_line("sysop's log", setting.line);
  if (setting.too_long) {
    report.fault(label + ": the path is longer than " + std::to_string(kPathField - 1) +
                 " characters and is refused, not cut: the program sends its lines to the "
                 "system log instead");
    return;
  }
  const std::string path = setting.path;
  if (!names_a_fixed_place(setting.path)) {
    report.fault(label + ": " + path +
                 " is relative, and would land wherever the host runs the program: the "
                 "program sends its lines to the system log instead (name it from / or a drive)");
    return;
  }
  check_log_file(report, label, setting.path, "(made at the first failure)");
}

// "USER:GROUP" of this process, for the commands that give a file to it.
std::string this_owner() {
  const passwd* pw = getpwuid(geteuid());
  const group* gr = getgrgid(getegid());
  return (pw ? std::string(pw->pw_name) : std::to_string(geteuid())) + ":" +
         (gr ? std::string(gr->gr_name) : std::to_string(getegid()));
}

std::string owner_of(const struct stat& st) {
  const passwd* pw = getpwuid(st.st_uid);
  return pw ? pw->pw_name : "user " + std::to_string(st.st_uid);
}

// The names the program gives dialogue files: the call sign of argument 1
// with "-" as "." (CALL or CALL.SSID).
bool is_dialogue_file_name(const std::string& name) {
  std::string call = name;
  const size_t dot = call.find('.');
  if (dot != std::string::npos) call[dot] = '-';
  return looks_like_call_sign(call.c_str());
}

// torvel-host's session locks beside them: CALL.SSID.LCK.
bool is_lock_file_name(const std::string& name) {
  const std::string suffix = ".LCK";
  return name.size() > suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
         is_dialogue_file_name(name.substr(0, name.size() - suffix.size()));
}

// Up to five paths, then "...".
struct Named {
  int count = 0;
  std::string text;
  void add(const std::string& what) {
    if (++count <= 5) text += (text.empty() ? "" : ", ") + what;
    if (count == 6) text += ", ...";
  }
};

// The dialogue directory holds what the program and torvel-host write there:
// dialogue files by name and size, and lock files. Every one of them must be
// one this user can read and rewrite: a dialogue file left by another user (a
// run as root, say) ends every run of its call sign with "cannot be opened".
// A dialogue file of another size is no place (emptied through the host's
// shell, say), and anything else was put there by someone else.
void check_dialogue_files(Report& report, const std::string& composed_dir) {
  char host[4096];
  if (!platform::translate_path(composed_dir.c_str(), host, sizeof host)) return;
  DIR* dir = opendir(host);
  if (dir == nullptr) return;
  int dialogues = 0;
  int locks = 0;
  Named refused, damaged, foreign;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = std::string(host) + (ends_with_separator(host) ? "" : "/") + name;
    struct stat st;
    const bool regular = lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (regular && is_lock_file_name(name)) {
      ++locks;
    } else if (regular && is_dialogue_file_name(name)) {
      ++dialogues;
      if (st.st_size != static_cast<off_t>(kDialogueRecordSize)) {
        damaged.add(path + " (" + std::to_string(st.st_size) + " bytes)");
      }
    } else {
      foreign.add(path);
      continue;
    }
    if (access(path.c_str(), R_OK | W_OK) != 0) refused.add(path);
  }
  closedir(dir);
  const int files = dialogues + locks;
  if (damaged.count == 0 && foreign.count == 0) {
    report.ok("dialogue files: " + std::to_string(dialogues) + " named by call sign, " +
              std::to_string(kDialogueRecordSize) + " bytes each, and " + std::to_string(locks) +
              " lock files");
  }
  if (damaged.count > 0) {
    report.fault("dialogue files: " + std::to_string(damaged.count) + " of another size than " +
                 std::to_string(kDialogueRecordSize) +
                 " bytes hold no place, so their users start again at the main menu: " +
                 damaged.text + " (emptied or written from outside; remove them)");
  }
  if (foreign.count > 0) {
    report.fault("dialogue directory: " + std::to_string(foreign.count) +
                 " entries are no file of Torvel's (only CALL, CALL.SSID and CALL.SSID.LCK are): " +
                 foreign.text + " (a copied file or junk; move them out)");
  }
  report.check(refused.count == 0,
               "dialogue files: all " + std::to_string(files) +
                   " can be read and rewritten by this user",
               "dialogue files: " + std::to_string(refused.count) + " of " +
                   std::to_string(files) +
                   " cannot be read and rewritten by this user, so their users' runs end with "
                   "\"cannot be opened\": " +
                   refused.text + " (left by another user; give them to this one, chown " +
                   this_owner() + " FILE..., or remove them)");
}

// Where the program writes a line for each question, as it takes the setting.
void check_usage_log(Report& report, int line, const std::string& path) {
  if (line == 0) {
    report.ok("usage log: none is kept (;usage-log=PATH keeps a line a question, which "
              "torvel-check --usage sums up)");
    return;
  }
  const std::string label = at_line("usage log", line);
  if (path.empty()) {
    report.ok(label + ": none is kept (the setting names no path)");
  } else if (path.size() >= kPathField) {
    report.fault(label + ": the path is longer than " + std::to_string(kPathField - 1) +
                 " characters and is refused, not cut: no usage log is kept");
  } else if (!names_a_fixed_place(path.c_str())) {
    report.fault(label + ": " + quoted(path) +
                 " is no path from / or a drive, and the program keeps no usage log");
  } else {
    check_log_file(report, label, path, "(made at the first question)");
  }
}

// Beside a callbook that torvel-mkbook --switch builds (a link to one of its
// builds), its lock and its builds: a lock this user cannot write refuses
// every later build as this user, and a build it cannot write is never
// removed. A first build run as root leaves both so.
void check_callbook_builds(Report& report, const std::string& composed_dir) {
  char host[4096];
  if (!platform::translate_path(composed_dir.c_str(), host, sizeof host)) return;
  std::string link = host;
  while (link.size() > 1 && link.back() == '/') link.pop_back();
  const size_t slash = link.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : link.substr(0, slash + 1);
  const std::string prefix = link.substr(slash + 1) + ".";
  const std::string lock = link + ".lock";
  struct stat st;
  const bool has_lock = lstat(lock.c_str(), &st) == 0;
  if (has_lock) {
    report.check(S_ISREG(st.st_mode) && access(lock.c_str(), R_OK | W_OK) == 0,
                 "callbook lock: " + lock,
                 "callbook lock: " + lock +
                     (S_ISREG(st.st_mode) ? " cannot be read and written by this user (it "
                                            "belongs to " + owner_of(st) + ")"
                                          : " is no regular file") +
                     ", so every build of the callbook as this user (torvel-mkbook --switch, "
                     "torvel-update) is refused: " +
                     (S_ISREG(st.st_mode) ? "chown " + this_owner() + " " + lock
                                          : "remove it"));
  }
  DIR* dir = opendir(parent.c_str());
  if (dir == nullptr) return;
  int builds = 0;
  int refused = 0;
  std::string named;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string path = parent + name;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    ++builds;
    if (access(path.c_str(), W_OK | X_OK) == 0) continue;
    if (++refused <= 3) {
      named += (named.empty() ? "" : "; ") + path + " (it belongs to " + owner_of(st) +
               "): chown -R " + this_owner() + " " + path;
    }
  }
  closedir(dir);
  if (builds == 0) return;
  report.check(refused == 0,
               "callbook builds: " + std::to_string(builds) + " beside " + link +
                   ", each one this user can remove",
               "callbook builds: " + std::to_string(refused) + " of " + std::to_string(builds) +
                   " beside " + link +
                   " cannot be written by this user, so torvel-mkbook --switch cannot remove "
                   "them once they are old: " +
                   named + (refused > 3 ? "; ..." : ""));
}

// The settings lines: a setting written without its ";" is a value line to
// the program (a catalogue path, most often), and the line limit as a run
// takes it.
void check_settings(Report& report, const Installation& inst) {
  platform::File file;
  if (!file.open(inst.run.config_path(), platform::File::kWholeFile)) return;
  TextLines lines(file);
  int limit_line = 0;
  std::string limit_value;
  int guest_line = 0;
  std::string guest_value;
  int usage_line = 0;
  std::string usage_value;
  for (TextLines::Read read; (read = lines.next()) != TextLines::Read::kEnd;) {
    if (read != TextLines::Read::kLine) continue;
    const std::string raw = without_line_feed(lines.text());
    if (is_bare_setting(lines.text())) {
      const std::string trimmed = raw.substr(raw.find_first_not_of(" \t"));
      report.fault("program configuration line " + std::to_string(lines.number()) + ": " +
                   quoted(raw) +
                   " lacks its \";\": the program takes it for a value line (a path), not a "
                   "setting; write " +
                   quoted(";" + trimmed));
      continue;
    }
    std::string line = lines.text();
    if (const char* value = setting_value(line.data(), kLineLimitKey)) {
      if (limit_line == 0) {  // the first counts
        limit_line = lines.number();
        limit_value = value;
      }
    }
    line = lines.text();
    if (const char* value = setting_value(line.data(), kGuestLanguageKey)) {
      if (guest_line == 0) {
        guest_line = lines.number();
        guest_value = value;
      }
    }
    line = lines.text();
    if (const char* value = setting_value(line.data(), kUsageLogKey)) {
      if (usage_line == 0) {
        usage_line = lines.number();
        usage_value = value;
      }
    }
  }
  check_usage_log(report, usage_line, usage_value);
  if (guest_line == 0) {
    report.ok("guest language: 0, for callers the user file does not hold (the default; "
              ";guest-language=N sets another)");
  } else {
    const int language = read_guest_language(guest_value.c_str());
    report.check(language >= 0,
                 at_line("guest language", guest_line) + ": " + std::to_string(language) +
                     ", for callers the user file does not hold",
                 at_line("guest language", guest_line) + ": " + quoted(guest_value) +
                     " is no number from 0 to 127, so guests get language 0");
  }
  if (limit_line == 0) {
    report.ok("line limit: " + std::to_string(kDefaultSequenceLimit) +
              " typed lines a dialogue (the default; ;line-limit=N sets 1 to 99)");
    return;
  }
  const std::string label = at_line("line limit", limit_line);
  const int limit = read_sequence_limit(limit_value.c_str());
  report.check(limit > 0, label + ": " + std::to_string(limit) + " typed lines a dialogue",
               label + ": " + quoted(limit_value) + " is no number from 1 to " +
                   std::to_string(kLargestSequenceLimit) + ", so the limit stays " +
                   std::to_string(kDefaultSequenceLimit));
}

// What a run is told of a line refused, in the sysop's terms.
std::string refused_line(const char* path, int line) {
  return std::string(path) + " line " + std::to_string(line) + " is too long: the run is refused";
}

// The program configuration as the program finds it (install/config_place.h).
bool find_config(Report& report, Installation& inst) {
  RunContext& run = inst.run;
  char program[kPathField];
  named_program_file(inst.program.c_str(), program);
  const ConfigFound found = find_program_config(program, run, inst.config);
  char cwd[PATH_MAX];
  std::string where;
  switch (found.place) {
    case ConfigPlace::kBesideProgram: where = "beside the program"; break;
    case ConfigPlace::kSearchPath: where = "along PATH"; break;
    case ConfigPlace::kCurrentDirectory:
      where = std::string("in the current directory ") + (getcwd(cwd, sizeof cwd) ? cwd : ".");
      break;
    case ConfigPlace::kNotFound: {
      const ConfigNames names = config_names_for(program);
      report.fault(std::string("program configuration: neither ") + names.beside + " nor " +
                   names.bare +
                   " in the current directory or along PATH: every run tells the user the "
                   "callbook is not available");
      return false;
    }
  }
  if (found.values.result == ConfigRead::Result::kLineTooLong) {
    report.fault(std::string("program configuration: ") + run.config_path() +
                 " is refused: " + refused_line(run.config_path(), found.values.line));
    return false;
  }
  report.ok(std::string("program configuration: ") + shown_path(run.config_path()) + ", " + where);
  return true;
}

}  // namespace

void check_program_config(Report& report, Installation& inst) {
  struct stat st;
  report.check(stat(inst.program.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                   access(inst.program.c_str(), X_OK) == 0,
               "program: " + inst.program, "program: " + inst.program + " is no program file");
  set_context(&inst.run);
  inst.config_read = find_config(report, inst);
  if (!inst.config_read) return;
  const RunContext& run = inst.run;
  const std::vector<ValueLine> values = read_value_lines(run.config_path());

  std::map<char, std::vector<std::string>> drives;  // drive -> who uses it
  auto note_drive = [&](const std::string& path, const std::string& who) {
    if (char d = drive_of(path)) drives[d].push_back(who);
  };
  for (size_t n = 0; n < 5; ++n) {
    std::string label = "value " + std::to_string(n + 1) + ", " + kValueNames[n];
    if (n >= values.size()) {
      report.fault(label + ": missing (the file has " + std::to_string(values.size()) +
                   " value lines)");
      continue;
    }
    const ValueLine& v = values[n];
    label = at_line(label, v.line);
    note_drive(v.value, label);
    if (v.value[0] == ' ') {
      report.fault(label + ": " + quoted(v.value) + " begins with a blank, which stays part of it");
    } else if (trailing_white(v.value) > 0) {
      report.fault(label + ": " + quoted(v.value) + " ends in a tab, which stays part of it");
    }
  }
  for (size_t n = 5; n < values.size(); ++n) {
    std::string text = values[n].value;
    note_drive(text.substr(text.find_first_not_of(' ')),
               at_line("language " + std::to_string(n - 5), values[n].line));
  }
  const LogSetting log = find_log_setting(run.config_path());
  if (log.line > 0 && !log.too_long) note_drive(log.path, at_line("sysop's log", log.line));
  for (const auto& [drive, users] : drives) {
    const char* dir = getenv(drive_variable(drive).c_str());
    std::string used =
        users.front() +
        (users.size() > 1 ? " and " + std::to_string(users.size() - 1) + " more" : "");
    report.check(
        dir && *dir,
        std::string("drive ") + drive + ": " + drive_variable(drive) + "=" + (dir ? dir : ""),
        std::string("drive ") + drive + ": " + drive_variable(drive) +
            " is not set, so every path on it fails (" + used + ")");
  }

  auto label_of = [&](size_t n) {
    std::string label = "value " + std::to_string(n + 1) + ", " + kValueNames[n];
    return n < values.size() ? at_line(label, values[n].line) : label;
  };
  if (values.size() > 0) check_path(report, label_of(0), run.host_config_path(), PathKind::kFile);
  if (values.size() > 1 &&
      check_path(report, label_of(1), run.dialogue_dir(), PathKind::kWritableDirectory)) {
    check_dialogue_files(report, run.dialogue_dir());
  }
  if (values.size() > 2) {
    inst.callbook_dir_found =
        check_path(report, label_of(2), run.callbook_dir(), PathKind::kDirectory);
    check_callbook_builds(report, run.callbook_dir());
  }
  if (values.size() > 3) {
    report.ok(label_of(3) + ": " + quoted(values[3].value) + ", the " +
              (run.old_layout ? "OLD" : "current") + " layout");
  }
  if (values.size() > 4) {
    const std::string& text = values[4].value;
    const int limit = run.list_limit;
    report.check(limit >= 2,
                 label_of(4) + ": " + std::to_string(limit) + ", pages of " +
                     std::to_string(limit - 1) + " stations",
                 label_of(4) + ": " + quoted(text) + " reads as " + std::to_string(limit) +
                     ": every listing page is empty and the next page never ends it (give 2 "
                     "or more)");
  }
  check_log(report, inst);
  check_settings(report, inst);
}

void check_catalogues(Report& report, Installation& inst) {
  if (!inst.config_read) return;
  for (int language = 0; language < 128; ++language) {
    char path[kPathField] = "";
    const CatalogueChoice choice = choose_catalogue(inst.config, language, path, sizeof path);
    if (choice.result == CatalogueChoice::Result::kCannotRead ||
        choice.result == CatalogueChoice::Result::kLineTooLong) {
      report.fault("language list: refused: " +
                   (choice.result == CatalogueChoice::Result::kLineTooLong
                        ? refused_line(inst.run.config_path(), choice.line)
                        : "cannot read " + std::string(inst.run.config_path())));
      return;
    }
    if (choice.result == CatalogueChoice::Result::kFallback) {
      if (language == 0) {
        report.fault(
            "language 0: no catalogue line (value 6): every run shows the user "
            "\"Cannot open \"");
      }
      return;
    }
    clean_value_line(path);
    inst.catalogues.push_back(path);
    const std::string label = "catalogue of language " + std::to_string(language);
    if (!check_path(report, label, path, PathKind::kFile)) continue;

    platform::File file;
    if (!file.open(path, platform::File::kWholeFile)) continue;  // told by check_path
    TextLines lines(file);
    int blocks = 0;
    int first_block_lines = 0;
    bool in_block = false;
    TextLines::Read read;
    while ((read = lines.next()) == TextLines::Read::kLine) {
      if (is_catalogue_separator(lines.text())) {
        in_block = false;
        continue;
      }
      if (!in_block) ++blocks;
      in_block = true;
      if (blocks == 1) ++first_block_lines;
    }
    const std::string shape = std::to_string(blocks) + " blocks, block 1 of " +
                              std::to_string(first_block_lines) + " lines";
    if (read == TextLines::Read::kTooLong) {
      report.fault(label + ": line " + std::to_string(lines.number()) + " is longer than " +
                   std::to_string(kLongestTextLine) +
                   " characters: the program refuses the catalogue");
    } else if (blocks >= kFirstLateMessage - 1 && blocks < kLastMessage) {
      const bool one = blocks == kLastMessage - 1;
      std::string told;
      for (int m = blocks + 1; m <= kLastMessage; ++m) {
        if (!told.empty()) told += m == kLastMessage ? " and " : ", ";
        told += m == static_cast<int>(Message::kSequenceLimit) ? "at the line limit"
                : m == static_cast<int>(Message::kPlaceLost) ? "where a user's place was lost"
                                                               : "where another session took it";
      }
      report.fault(label + ": " + shape + ": " + (one ? "message " : "messages ") +
                   numbers(blocks + 1, kLastMessage) + (one ? " is" : " are") +
                   " missing: " + told + " its users are told in English (add " +
                   (one ? "a block" : "blocks") + " of one line after message " +
                   std::to_string(blocks) + ")");
    } else if (blocks < kLastMessage) {
      report.fault(label + ": " + shape + ": messages " + numbers(blocks + 1, kLastMessage) +
                   " are missing, and where a run prints one the user sees nothing");
    } else if (blocks > kLastMessage) {
      report.fault(label + ": " + shape + ": blocks " + numbers(kLastMessage + 1, blocks) +
                   " are never shown; a separator line inside a message moves every later "
                   "message one on");
    } else if (first_block_lines < kCatalogueLines) {
      report.fault(label + ": " + shape + ": lines " +
                   numbers(first_block_lines + 1, kCatalogueLines) +
                   " are missing from block 1, so they are taken from block 2");
    } else {
      report.ok(label + ": " + shape);
    }
  }
}

namespace {

// The layout the program reads the user file in, and what decided it.
const UserLayout* report_user_layout(Report& report, UserFileBytes& bytes, int setting) {
  const UserLayoutDecision decision = decide_user_layout(bytes, user_layout_of_size(setting));
  const std::string chosen =
      std::string("user file layout: ") + decision.layout->name + " records";
  const std::string other = decision.layout == &kDosUserLayout ? "380" : "360";
  switch (decision.basis) {
    case UserLayoutBasis::kSetting:
      report.ok(chosen + ", as ;user-layout=" + std::to_string(setting) + " names");
      break;
    case UserLayoutBasis::kLength:
      report.ok(chosen + ", the one record size that divides the file's length");
      break;
    case UserLayoutBasis::kCallFields:
      report.ok(chosen + ", the one layout whose sampled records hold call signs");
      break;
    case UserLayoutBasis::kBothRead:
    case UserLayoutBasis::kNeitherReads:
      report.ok(chosen + ", the default: " +
                (decision.basis == UserLayoutBasis::kBothRead ? "both layouts'"
                                                               : "neither layout's") +
                " sampled records hold call signs (;user-layout=" + other +
                " names the other)");
      break;
  }
  if (setting < 0) {
    report.fault("user layout setting: ;user-layout= names neither 360 nor 380, so the file's "
                 "bytes tell the layout");
  }
  return decision.layout;
}

}  // namespace

void check_host(Report& report, Installation& inst) {
  if (!inst.config_read) return;
  RunContext& run = inst.run;
  set_context(&run);
  const ConfigRead read = read_host_config(run);
  const std::string label = std::string("host configuration ") + run.host_config_path();
  if (read.result == ConfigRead::Result::kCannotOpen) {
    platform::OpenFailure why;
    platform::describe_open_failure(run.host_config_path(), why);
    report.fault(label + " cannot be opened" +
                 (why.reason[0] ? std::string(": ") + why.reason : ""));
    return;
  }
  if (read.result == ConfigRead::Result::kLineTooLong) {
    report.fault(label + ": line " + std::to_string(read.line) +
                 " is too long, and every run is refused");
    return;
  }
  inst.host_read = true;

  // The taken lines as the host file holds them: counted from 1, "#" lines
  // not counted, each cut at its first ";" or "#" and nothing else removed.
  struct Taken {
    int counted;
    const char* role;
  };
  const Taken taken[] = {{4, "$c"}, {5, "host directory"}, {11, "$V"}, {12, "$O"}};
  std::map<int, std::pair<int, std::string>> found;  // counted -> physical line, value
  platform::File file;
  if (file.open(run.host_config_path(), platform::File::kWholeFile)) {
    TextLines lines(file);
    int counted = 0;
    while (lines.next() == TextLines::Read::kLine) {
      const char* text = lines.text();
      if (text[0] == '#') continue;
      ++counted;
      std::string value = without_line_feed(text);
      found[counted] = {lines.number(), value.substr(0, value.find_first_of(";#"))};
    }
  }
  for (const Taken& t : taken) {
    std::string what = "host line " + std::to_string(t.counted) + ", " + t.role;
    auto it = found.find(t.counted);
    if (it == found.end()) {
      report.check(t.counted != 5, what + ": none, so it quotes nothing",
                   what +
                       ": missing, so INF.SYS is looked for in whatever directory the program "
                       "runs in");
      continue;
    }
    what = at_line(what, it->second.first);
    const std::string& value = it->second.second;
    if (size_t white = trailing_white(value); white > 0) {
      std::string consequence = t.counted == 5
                                    ? "INF.SYS is looked for as " + quoted(value + kUserFileName)
                                    : "the texts quote them";
      report.fault(what + ": " + quoted(value) + " ends in " + std::to_string(white) +
                   (white == 1 ? " blank" : " blanks") +
                   " (before a comment, say); the host file keeps them, so " + consequence);
      continue;
    }
    if (t.counted != 5) {
      report.ok(what + ": " + quoted(value));
    } else if (!check_path(report, what, run.host_dir(), PathKind::kDirectory)) {
      return;
    }
  }

  char users[kPathField];
  compose_user_file_path(users);
  platform::File file_of_users;
  if (!file_of_users.open(users, platform::File::kWholeFile)) {
    platform::OpenFailure why;
    platform::describe_open_failure(users, why);
    report.fault(std::string("user file ") + users + " cannot be opened" +
                 (why.reason[0] ? std::string(": ") + why.reason : ""));
    return;
  }
  const int64_t size = file_of_users.length();
  const std::string what = std::string("user file ") + shown_path(users);
  UserFileReader bytes(file_of_users);
  if (size <= 0) {
    report.fault(what + ": 0 records, so every user is greeted with no call sign and empty "
                 "texts (make it with torvel-mkusers)");
    return;
  }
  read_program_settings(inst.config, inst.run);
  const UserLayout* layout = report_user_layout(report, bytes, inst.run.user_layout_setting);
  const auto record_size = static_cast<int64_t>(layout->record_size);
  const int64_t records = size / record_size;
  const std::string shape = std::string(layout->name) + " records";
  if (size % record_size != 0) {
    report.fault(what + ": " + std::to_string(size) + " bytes, not a whole number of " + shape +
                 ": record " + std::to_string(records) +
                 " is cut short and greets its user with empty texts");
  } else {
    report.ok(what + ": " + std::to_string(records) + " " + shape + " (numbers 0 to " +
              std::to_string(records - 1) + ")");
  }
  std::string unlisted;
  std::string no_call;
  int unlisted_count = 0;
  int no_call_count = 0;
  const auto languages = static_cast<int>(inst.catalogues.size());
  for (int64_t n = 0; n < records; ++n) {
    uint8_t record[kLargestUserRecord];
    if (!bytes.read_at(n * record_size, record, layout->record_size)) break;
    char call[kUserCallField + 1] = {};
    memcpy(call, record + kUserCallOffset, kUserCallField);
    if (!record_holds_a_call(record)) {
      if (++no_call_count <= 5) {
        no_call += (no_call.empty() ? "" : ", ") + std::to_string(n) + " " +
                   quoted(call);
      }
      continue;
    }
    int language = static_cast<int8_t>(record[layout->language_offset]);
    if (language >= 0 && language < languages) continue;
    if (++unlisted_count <= 5) {
      unlisted += (unlisted.empty() ? "" : ", ") + std::to_string(n) + " (" + call +
                  ", language " + std::to_string(language) + ")";
    }
  }
  report.check(no_call_count == 0, "user call signs: every record's call field is a call sign",
               "user call signs: " + std::to_string(no_call_count) +
                   " records hold no call sign in their call field, so no caller is greeted "
                   "from them: " +
                   no_call + (no_call_count > 5 ? ", ..." : "") +
                   " (a file of another layout, or records the host has freed)");
  report.check(unlisted_count == 0,
               "user languages: every record's language is listed (0 to " +
                   std::to_string(languages - 1) + ")",
               "user languages: " + std::to_string(unlisted_count) +
                   " records name a language the list lacks and get language 0: " + unlisted +
                   (unlisted_count > 5 ? ", ..." : ""));
}

}  // namespace torvel::check
