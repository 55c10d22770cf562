#include "tools/mkbook/cli.h"

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>

#include "run/banner.h"

#include "tools/mkbook/build.h"
#include "tools/mkbook/diagnostics.h"
#include "tools/mkbook/records.h"
#include "tools/mkbook/switch.h"
#include "tools/mkbook/whitepages_build.h"
#include "tools/common/wording.h"

namespace torvel::mkbook {

namespace {

// Every other failure returns 1, so a script can tell a bad command line from a failed build.
constexpr int kStatusUsage = 64;

constexpr char kUsage[] =
    "Usage: torvel-mkbook --records FILE --out DIR [--layout current|old]\n"
    "                     [--block-size N] [--entry-size-name N] [--allow-empty]\n"
    "                     [--switch [--remove-previous] [--allow-shrink]]\n"
    "                     [--sample] [--progress]\n"
    "                     [--whitepages FILE --whitepages-out DIR]\n"
    "       torvel-mkbook --whitepages FILE --whitepages-out DIR\n";

constexpr char kHelp[] =
    "\n"
    "Builds the callbook files callbkc, callbkn, callbks and callbkz (.idx and\n"
    ".dat) from a records file, and the white-pages files MOLK_WP.NDX and\n"
    "MOLK_WP.DAT from a white-pages file.\n"
    "\n"
    "  --records FILE        one record a line: fields 0 to 14 separated by\n"
    "                        commas, no quoting; field 0 is the call sign as\n"
    "                        users write it (Q2XY). A line \"OLDCALL,NEWCALL\"\n"
    "                        forwards OLDCALL to NEWCALL. Empty lines are skipped.\n"
    "  --out DIR             directory for the eight callbook files\n"
    "  --layout current|old  current: text index header, LF line ends;\n"
    "                        old: binary index header, CR LF line ends\n"
    "  --block-size N        data-file bytes per index entry (default 4096;\n"
    "                        at most 9999999, or 65535 in the old layout)\n"
    "  --entry-size-call N   index entry sizes: call 6 to 8 (default 8),\n"
    "  --entry-size-name N   name 1 to 18 (default 18),\n"
    "  --entry-size-state N  state 41 to 42 (default 42),\n"
    "  --entry-size-zip N    ZIP 5 to 6 (default 6)\n"
    "  --whitepages FILE     one station a line: the call sign, one blank, and\n"
    "                        its text (at most 161 characters)\n"
    "  --whitepages-out DIR  directory for MOLK_WP.NDX and MOLK_WP.DAT\n"
    "  --switch              --out names the configured callbook directory, a\n"
    "                        link: build into a new directory beside it\n"
    "                        (DIR.YYYYMMDDTHHMMSS, UTC) and switch the link to\n"
    "                        it in one step; keeps the build it led to before\n"
    "                        and removes older ones; one build of DIR at a time\n"
    "  --remove-previous     with --switch: remove the previous build too\n"
    "  --allow-shrink        with --switch: build even when it keeps under half\n"
    "                        the stations of the build the link leads to\n"
    "  --sample              mark the build as the sample callbook (a file SAMPLE\n"
    "                        beside its files): a switch from it is never\n"
    "                        refused as a shrink. A build without it removes\n"
    "                        the mark from its directory\n"
    "  --allow-empty         build a callbook of no records (refused otherwise,\n"
    "                        so that an empty file cannot replace a good one)\n"
    "  --progress            progress on standard error (shown anyway once\n"
    "                        100000 records have been read)\n"
    "  --help, --version\n"
    "\n"
    "Lines the program could not answer right are refused with their line\n"
    "number and the reason, and then no file is written: a call sign that is\n"
    "not one to three suffix letters after a prefix and digit (W3ABCD), a byte\n"
    "that is not ASCII, a date (fields 5 to 7) that is not YYDDD with a day of\n"
    "its year, a state (field 10) that is not two letters, a ZIP code (field\n"
    "11) that is not five letters or digits (a ZIP+4 is given as its five).\n"
    "Lower-case letters in the fields users search by (1, 3, 4, 9, 10, 11) are\n"
    "raised to upper case, as the program raises what users type. Warned\n"
    "about: call signs of three characters (the call-sign menu takes such a\n"
    "line as a command), forwarding lines that lead round in a loop (each line\n"
    "of the loop and of a chain into it), forwarding to a call sign not in the\n"
    "callbook, a call sign on two lines. An output file replaces only a regular\n"
    "file: a symbolic link, FIFO, device or directory in its place is refused\n"
    "and nothing is written. A summary line on standard output tells what was\n"
    "written. Exit status 0 when every file was written, 1 otherwise, 64 for\n"
    "a bad command line.\n";

// An empty string stands for an option that was not given, so --out "" counts as no --out. When
// help or version is set, the rest may be half filled and unchecked, which is why run_mkbook looks
// at those two first.
struct Arguments {
  std::string records;
  std::string out;
  std::string whitepages;
  std::string whitepages_out;
  Options options;
  bool progress = false;
  bool allow_empty = false;
  bool switch_link = false;
  bool remove_previous = false;
  bool allow_shrink = false;
  bool help = false;
  bool version = false;
};

std::optional<int> parse_number(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be the number: "12x" stops short of the end, "+12" and " 12" do not parse,
  // and a value too large for int sets ec. "-5" passes and is left to the range checks in
  // check_options.
  if (ec != std::errc() || p != end || text.empty()) return std::nullopt;
  return value;
}

// The reason the arguments make no run, or "". `argv` is the whole command
// line, the program's name first.
std::string parse_arguments(std::vector<char*>& argv, Arguments& a) {
  enum {
    kRecords = 1, kOut, kWhitepages, kWhitepagesOut, kLayout, kBlockSize,
    kEntryCall, kEntryName, kEntryState, kEntryZip, kProgress, kAllowEmpty, kSwitch, kRemovePrevious,
    kAllowShrink, kSample, kHelpOpt, kVersionOpt,
  };
  static const option kLong[] = {
      {"records", required_argument, nullptr, kRecords},
      {"out", required_argument, nullptr, kOut},
      {"whitepages", required_argument, nullptr, kWhitepages},
      {"whitepages-out", required_argument, nullptr, kWhitepagesOut},
      {"layout", required_argument, nullptr, kLayout},
      {"block-size", required_argument, nullptr, kBlockSize},
      {"entry-size-call", required_argument, nullptr, kEntryCall},
      {"entry-size-name", required_argument, nullptr, kEntryName},
      {"entry-size-state", required_argument, nullptr, kEntryState},
      {"entry-size-zip", required_argument, nullptr, kEntryZip},
      {"progress", no_argument, nullptr, kProgress},
      {"allow-empty", no_argument, nullptr, kAllowEmpty},
      {"switch", no_argument, nullptr, kSwitch},
      {"remove-previous", no_argument, nullptr, kRemovePrevious},
      {"allow-shrink", no_argument, nullptr, kAllowShrink},
      {"sample", no_argument, nullptr, kSample},
      {"help", no_argument, nullptr, kHelpOpt},
      {"version", no_argument, nullptr, kVersionOpt},
      {nullptr, 0, nullptr, 0},
  };
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);
  optind = 0;  // a fresh scan, also for a second run in one process
  opterr = 0;
  int opt;
  while ((opt = getopt_long(argc, argv.data(), ":h", kLong, nullptr)) != -1) {
    const std::string value = optarg ? optarg : "";
    auto number = [&](const char* name, int& into) -> std::string {
      std::optional<int> n = parse_number(value);
      if (!n) return std::string(name) + " needs a number, not '" + value + "'";
      into = *n;
      return "";
    };
    auto entry_size = [&](const char* name, callbook::Family family) {
      return number(name, a.options.entry_size[static_cast<int>(family)]);
    };
    std::string problem;
    switch (opt) {
      case kRecords: a.records = value; break;
      case kOut: a.out = value; break;
      case kWhitepages: a.whitepages = value; break;
      case kWhitepagesOut: a.whitepages_out = value; break;
      case kLayout:
        if (value == "current") {
          a.options.layout = Layout::kCurrent;
        } else if (value == "old" || value == "OLD") {
          a.options.layout = Layout::kOld;
        } else {
          return "--layout is current or old, not '" + value + "'";
        }
        break;
      case kBlockSize: problem = number("--block-size", a.options.block_size); break;
      case kEntryCall: problem = entry_size("--entry-size-call", callbook::Family::kCall); break;
      case kEntryName: problem = entry_size("--entry-size-name", callbook::Family::kName); break;
      case kEntryState: problem = entry_size("--entry-size-state", callbook::Family::kState); break;
      case kEntryZip: problem = entry_size("--entry-size-zip", callbook::Family::kZip); break;
      case kProgress: a.progress = true; break;
      case kAllowEmpty: a.allow_empty = true; break;
      case kSwitch: a.switch_link = true; break;
      case kRemovePrevious: a.remove_previous = true; break;
      case kAllowShrink: a.allow_shrink = true; break;
      case kSample: a.options.sample = true; break;
      case 'h':
      case kHelpOpt: a.help = true; return "";
      case kVersionOpt: a.version = true; return "";
      case ':': return std::string(argv[optind - 1]) + " needs a value";
      default: {
        const std::string word = argv[optind - 1];
        const std::string name = word.substr(0, word.find('='));
        for (const option& o : kLong) {
          if (o.name && o.has_arg == no_argument && name == std::string("--") + o.name) {
            return name + " takes no value";
          }
        }
        return "unknown option '" + word + "'";
      }
    }
    if (!problem.empty()) return problem;
  }
  if (optind < argc) return std::string("unexpected argument '") + argv[optind] + "'";
  if (a.records.empty() != a.out.empty()) return "--records and --out go together";
  if (a.whitepages.empty() != a.whitepages_out.empty()) {
    return "--whitepages and --whitepages-out go together";
  }
  if (a.records.empty() && a.whitepages.empty()) return "nothing to build";
  if (a.switch_link && a.records.empty()) return "--switch needs --records and --out";
  if (a.remove_previous && !a.switch_link) return "--remove-previous goes with --switch";
  if (a.allow_shrink && !a.switch_link) return "--allow-shrink goes with --switch";
  if (a.options.sample && a.records.empty()) return "--sample needs --records and --out";
  if (!a.records.empty()) return check_options(a.options);
  return "";
}

// Why an input file could not be read, as ": reason".
std::string unreadable(const std::string& path) {
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return ": no such file";
  if (status.type() == std::filesystem::file_type::directory) return ": it is a directory";
  if (ec) return ": " + ec.message();
  if (status.type() != std::filesystem::file_type::regular) return ": not a regular file";
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::string(": ") + std::strerror(errno);
  close(fd);
  return ": a read error";
}

// One line: what was read, what was written where.
std::string summary(const Arguments& a, const Records& records, size_t pages,
                    const std::string& book_dir, const SwitchResult& switched) {
  std::string what;
  std::string where;
  size_t files = 0;
  if (!a.records.empty()) {
    size_t forwarding = records.forwarding_count();
    what = tools::counted(records.lines.size() - forwarding, "station", "stations") + ", " +
           tools::counted(forwarding, "forwarding line", "forwarding lines");
    where = book_dir;
    files += 8;
  }
  if (!a.whitepages.empty()) {
    what += (what.empty() ? "" : ", ") + tools::counted(pages, "white-pages entry", "white-pages entries");
    where += (where.empty() ? "" : " and ") + a.whitepages_out;
    files += 2;
  }
  std::string line = what + "; " + tools::counted(files, "file", "files") + " written to " + where;
  if (a.options.sample) line += "; marked as the sample callbook";
  if (records.raised_lines > 0) {
    line += "; key fields of " + tools::counted(records.raised_lines, "line", "lines") +
            " raised to upper case";
  }
  if (a.switch_link) {
    line += "; " + without_trailing_separators(a.out) + " now leads to it";
    if (!switched.previous.empty()) {
      line += ", " + switched.previous +
              (switched.previous_removed                      ? " removed"
               : std::filesystem::exists(switched.previous) ? " kept"
                                                              : " was already gone");
    }
    if (!switched.removed.empty()) {
      line += ", " + tools::counted(switched.removed.size(), "older build", "older builds") + " removed";
    }
  }
  return line;
}

}  // namespace

int run_mkbook(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return run_mkbook(args, out, err, SwitchHooks{});
}

int run_mkbook(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const SwitchHooks& hooks) {
  std::string name = "torvel-mkbook";
  std::vector<std::string> words = args;
  std::vector<char*> argv = {name.data()};
  for (std::string& word : words) argv.push_back(word.data());
  Arguments a;
  std::string problem = parse_arguments(argv, a);
  if (!problem.empty()) {
    err << "torvel-mkbook: " << problem << "\n" << kUsage << "Try 'torvel-mkbook --help'.\n";
    return kStatusUsage;
  }
  if (a.help) {
    out << kUsage << kHelp;
    return 0;
  }
  if (a.version) {
    out << "torvel-mkbook " << kVersion << "\n";
    return 0;
  }

  // With --switch the link's lock is held from here to the end, so a second
  // build of the same link is refused before it reads a line.
  std::string link;
  BuildLock lock;
  Diagnostics lock_diag;
  if (a.switch_link) {
    link = without_trailing_separators(a.out);
    std::string problem = switch_problem(link);
    if (!problem.empty()) lock_diag.error(0, problem);
    if (!lock_diag.failed()) lock.acquire(link, a.records, lock_diag);
    if (lock_diag.failed()) {
      lock_diag.print(err, "torvel-mkbook");
      err << "torvel-mkbook: nothing written\n";
      return 1;
    }
  }

  // Both inputs are read and checked before any file is written.
  Progress progress(&err, a.progress);
  Records records;
  Diagnostics record_diag;
  if (!a.records.empty()) {
    progress.step("reading " + a.records);
    if (!read_records_file(a.records, records, record_diag, progress)) {
      err << "torvel-mkbook: cannot read " << a.records << unreadable(a.records) << "\n";
      return 1;
    }
    if (records.lines.empty() && !record_diag.failed() && !a.allow_empty) {
      err << "torvel-mkbook: " << a.records << " holds no records; nothing written"
          << " (--allow-empty builds an empty callbook)\n";
      return 1;
    }
  }
  std::vector<WhitePage> pages;
  Diagnostics page_diag;
  if (!a.whitepages.empty() && !read_whitepages_file(a.whitepages, pages, page_diag)) {
    err << "torvel-mkbook: cannot read " << a.whitepages << unreadable(a.whitepages) << "\n";
    return 1;
  }
  bool ok = !record_diag.failed() && !page_diag.failed();
  if (ok && a.switch_link && !a.allow_shrink) {
    std::string problem = shrink_problem(
        link, records.lines.size() - records.forwarding_count(), "--allow-shrink");
    if (!problem.empty()) {
      record_diag.print(err, a.records);
      page_diag.print(err, a.whitepages);
      err << "torvel-mkbook: " << problem << "\n";
      return 1;
    }
  }
  // The white pages are written after the callbook: what stands in their
  // place is looked at first, so that a refusal leaves both as they were.
  if (ok && !a.whitepages.empty()) ok = check_whitepages_outputs(a.whitepages_out, page_diag);
  // With --switch the callbook goes into a fresh directory beside the link,
  // which is removed again unless the link comes to lead to it.
  // What the switch says is of the link, not of an input line.
  Diagnostics switch_diag;
  std::string book_dir = a.out;
  std::string fresh_dir;
  if (ok && a.switch_link) {
    warn_if_only_the_owner_reaches(link, switch_diag);
    book_dir = fresh_dir = new_build_dir(link, std::time(nullptr), switch_diag);
    ok = !fresh_dir.empty();
  }
  bool callbook_written = false;
  if (ok && !a.records.empty()) {
    ok = callbook_written = build_callbook(records, book_dir, a.options, record_diag, progress);
  }
  if (ok && a.switch_link && hooks.check) {
    std::string why;
    if (!hooks.check(fresh_dir, why)) {
      switch_diag.error(0, why.empty() ? "the new build did not pass its check" : why);
      ok = false;
    }
  }
  SwitchResult switched;
  if (ok && a.switch_link) {
    std::function<void()> on_switch;
    if (hooks.switched) on_switch = [&] { hooks.switched(fresh_dir); };
    ok = switch_link(link, fresh_dir, a.remove_previous, switched, switch_diag, on_switch);
  }
  if (!ok && !fresh_dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(fresh_dir, ec);
    callbook_written = false;
  }
  size_t page_count = pages.size();
  if (ok && !a.whitepages.empty()) {
    ok = write_whitepages(std::move(pages), a.whitepages_out, page_diag);
  }
  record_diag.print(err, a.records);
  page_diag.print(err, a.whitepages);
  switch_diag.print(err, "torvel-mkbook");
  if (!ok) {
    err << (callbook_written ? "torvel-mkbook: the callbook was written, the white pages not\n"
                             : "torvel-mkbook: nothing written\n");
    return 1;
  }
  out << "torvel-mkbook: " << summary(a, records, page_count, book_dir, switched) << "\n";
  return 0;
}

}  // namespace torvel::mkbook
