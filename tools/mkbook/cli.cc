#include "tools/mkbook/cli.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <optional>

#include "tools/mkbook/build.h"
#include "tools/mkbook/diagnostics.h"
#include "tools/mkbook/records.h"
#include "tools/mkbook/switch.h"
#include "tools/mkbook/whitepages_build.h"

namespace torvel::mkbook {

namespace {

constexpr char kSynopsis[] =
    "Usage: torvel-mkbook --records FILE --out DIR [--layout current|old]\n"
    "                     [--block-size N] [--entry-size-name N] [--allow-empty]\n"
    "                     [--switch [--remove-previous]] [--progress]\n"
    "                     [--whitepages FILE --whitepages-out DIR]\n"
    "       torvel-mkbook --whitepages FILE --whitepages-out DIR\n";

constexpr char kOptions[] =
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
    "                        and removes older ones\n"
    "  --remove-previous     with --switch: remove the previous build too\n"
    "  --allow-empty         build a callbook of no records (refused otherwise,\n"
    "                        so that an empty file cannot replace a good one)\n"
    "  --progress            progress on standard error (shown anyway once\n"
    "                        100000 records have been read)\n"
    "  --help                this text\n"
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
    "line as a command), forwarding to a call sign not in the callbook, a call\n"
    "sign on two lines. A summary line on standard output tells what was\n"
    "written. Exit status 0 when every file was written, 1 otherwise.\n";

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
  bool help = false;
};

std::optional<int> parse_number(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || p != end || text.empty()) return std::nullopt;
  return value;
}

// The reason the arguments make no run, or "".
std::string parse_arguments(const std::vector<std::string>& args, Arguments& a) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    size_t eq = name.find('=');
    if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name == "--help" || name == "-h") {
      a.help = true;
      continue;
    }
    if (name == "--progress") {
      a.progress = true;
      continue;
    }
    if (name == "--allow-empty") {
      a.allow_empty = true;
      continue;
    }
    if (name == "--switch") {
      a.switch_link = true;
      continue;
    }
    if (name == "--remove-previous") {
      a.remove_previous = true;
      continue;
    }
    static const char* const kValued[] = {
        "--records",          "--out",           "--whitepages",      "--whitepages-out",
        "--layout",           "--block-size",    "--entry-size-call", "--entry-size-name",
        "--entry-size-state", "--entry-size-zip"};
    if (std::find(std::begin(kValued), std::end(kValued), name) == std::end(kValued)) {
      return "unknown option " + name;
    }
    if (!value) {
      if (i + 1 >= args.size()) return "option " + name + " needs a value";
      value = args[++i];
    }
    auto number = [&](int& into) -> std::string {
      std::optional<int> n = parse_number(*value);
      if (!n) return "option " + name + " needs a number, not \"" + *value + "\"";
      into = *n;
      return "";
    };
    std::string problem;
    if (name == "--records") {
      a.records = *value;
    } else if (name == "--out") {
      a.out = *value;
    } else if (name == "--whitepages") {
      a.whitepages = *value;
    } else if (name == "--whitepages-out") {
      a.whitepages_out = *value;
    } else if (name == "--layout") {
      if (*value == "current") {
        a.options.layout = Layout::kCurrent;
      } else if (*value == "old" || *value == "OLD") {
        a.options.layout = Layout::kOld;
      } else {
        return "--layout is current or old, not \"" + *value + "\"";
      }
    } else if (name == "--block-size") {
      int n = 0;
      problem = number(n);
      a.options.block_size = n;
    } else if (name == "--entry-size-call") {
      problem = number(a.options.entry_size[static_cast<int>(callbook::Family::kCall)]);
    } else if (name == "--entry-size-name") {
      problem = number(a.options.entry_size[static_cast<int>(callbook::Family::kName)]);
    } else if (name == "--entry-size-state") {
      problem = number(a.options.entry_size[static_cast<int>(callbook::Family::kState)]);
    } else if (name == "--entry-size-zip") {
      problem = number(a.options.entry_size[static_cast<int>(callbook::Family::kZip)]);
    }
    if (!problem.empty()) return problem;
  }
  if (a.help) return "";
  if (a.records.empty() != a.out.empty()) return "--records and --out go together";
  if (a.whitepages.empty() != a.whitepages_out.empty()) {
    return "--whitepages and --whitepages-out go together";
  }
  if (a.records.empty() && a.whitepages.empty()) return "nothing to build";
  if (a.switch_link && a.records.empty()) return "--switch needs --records and --out";
  if (a.remove_previous && !a.switch_link) return "--remove-previous goes with --switch";
  if (!a.records.empty()) return check_options(a.options);
  return "";
}

// Why an input file could not be read, as ": reason", or "".
std::string unreadable(const std::string& path) {
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return ": no such file";
  if (status.type() == std::filesystem::file_type::directory) return ": it is a directory";
  if (!ec && status.type() != std::filesystem::file_type::regular) return ": not a regular file";
  return "";
}

std::string plural(size_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// One line: what was read, what was written where.
std::string summary(const Arguments& a, const Records& records, size_t pages,
                    const std::string& book_dir, const SwitchResult& switched) {
  std::string what;
  std::string where;
  size_t files = 0;
  if (!a.records.empty()) {
    size_t forwarding = records.forwarding_count();
    what = plural(records.lines.size() - forwarding, "station", "stations") + ", " +
           plural(forwarding, "forwarding line", "forwarding lines");
    where = book_dir;
    files += 8;
  }
  if (!a.whitepages.empty()) {
    what += (what.empty() ? "" : ", ") + plural(pages, "white-pages entry", "white-pages entries");
    where += (where.empty() ? "" : " and ") + a.whitepages_out;
    files += 2;
  }
  std::string line = what + "; " + plural(files, "file", "files") + " written to " + where;
  if (records.raised_lines > 0) {
    line += "; key fields of " + plural(records.raised_lines, "line", "lines") +
            " raised to upper case";
  }
  if (a.switch_link) {
    line += "; " + without_trailing_separators(a.out) + " now leads to it";
    if (!switched.previous.empty()) {
      bool kept = std::filesystem::exists(switched.previous);
      line += ", " + switched.previous +
              (kept ? " kept" : a.remove_previous ? " removed" : " was already gone");
    }
    if (!switched.removed.empty()) {
      line += ", " + plural(switched.removed.size(), "older build", "older builds") + " removed";
    }
  }
  return line;
}

}  // namespace

int run_mkbook(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Arguments a;
  std::string problem = parse_arguments(args, a);
  if (!problem.empty()) {
    err << "torvel-mkbook: " << problem << "\n"
        << kSynopsis << "Try torvel-mkbook --help for the options.\n";
    return 1;
  }
  if (a.help) {
    out << kSynopsis << kOptions;
    return 0;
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
  std::string book_dir = a.out;
  std::string link;
  if (ok && a.switch_link) {
    link = without_trailing_separators(a.out);
    book_dir = new_build_dir(link, std::time(nullptr), record_diag);
    ok = !book_dir.empty();
  }
  bool callbook_written = false;
  if (ok && !a.records.empty()) {
    ok = callbook_written = build_callbook(records, book_dir, a.options, record_diag, progress);
  }
  SwitchResult switched;
  if (ok && a.switch_link) {
    ok = switch_link(link, book_dir, a.remove_previous, switched, record_diag);
  }
  if (!ok && a.switch_link && !book_dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(book_dir, ec);  // a build the link never led to
    callbook_written = false;
  }
  size_t page_count = pages.size();
  if (ok && !a.whitepages.empty()) {
    ok = write_whitepages(std::move(pages), a.whitepages_out, page_diag);
  }
  record_diag.print(err, a.records);
  page_diag.print(err, a.whitepages);
  if (!ok) {
    err << (callbook_written ? "torvel-mkbook: the callbook was written, the white pages not\n"
                             : "torvel-mkbook: nothing written\n");
    return 1;
  }
  out << "torvel-mkbook: " << summary(a, records, page_count, book_dir, switched) << "\n";
  return 0;
}

}  // namespace torvel::mkbook
