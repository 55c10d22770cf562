// torvel-import: the US licence database's amateur files into a callbook.
#include <getopt.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>

#include "tools/common/command_line.h"
#include "run/banner.h"
#include "platform/clock.h"
#include "tools/import/licences.h"
#include "tools/mkbook/build.h"
#include "tools/mkbook/file_set.h"
#include "tools/mkbook/records.h"

namespace torvel::import {
namespace {


// Passed to the shared usage_error() for a bad command line, and printed ahead of kHelp for
// --help.
constexpr char kUsage[] =
    "Usage: torvel-import [--records FILE] [--out DIR [--layout current|old]\n"
    "                     [--block-size N] [--allow-shrink]] [--all-statuses]\n"
    "                     [--allow-empty] [--progress] ULSDIR\n";

constexpr char kHelp[] =
    "\n"
    "Reads the amateur licence files EN.dat, HD.dat, AM.dat and (when present)\n"
    "HS.dat in ULSDIR and makes one callbook record per licence.\n"
    "\n"
    "  --records FILE        write the records file for torvel-mkbook\n"
    "  --out DIR             build the callbook files into DIR directly\n"
    "  --layout current|old  the callbook layout for --out (default current)\n"
    "  --block-size N        data bytes per index entry for --out (default: 4096,\n"
    "                        doubled until the index holds the whole callbook)\n"
    "  --allow-shrink        build --out even when it keeps under half the\n"
    "                        stations of the callbook it replaces\n"
    "  --all-statuses        every licence; by default only active ones (status A)\n"
    "  --allow-empty         write the outputs even when no station is imported\n"
    "  --progress            progress on standard error (shown anyway for files\n"
    "                        of 500000 rows or more)\n"
    "  --help, --version\n"
    "\n"
    "Bad rows are reported as FILE:LINE and skipped; a row over 65536 bytes\n"
    "stops the import. An output replaces only a regular file: a symbolic\n"
    "link, FIFO, device or directory in its place is refused. An import of no\n"
    "station, or one that would replace a callbook by one of under half its\n"
    "stations, writes nothing unless allowed above.\n"
    "Exit status 0 when the output was written, 1 when a file cannot be read\n"
    "or written or nothing was written, 64 for a bad command line.\n";

// The result is an exit status, which main() returns as it is.
int usage_error(const std::string& what) {
  return torvel::tools::usage_error("torvel-import", kUsage, what);
}

bool write_records(const std::string& path, const std::string& text) {
  mkbook::FileSet files;
  if (!files.create(path)) {
    std::cerr << "torvel-import: " << files.error() << "\n";
    return false;
  }
  files.write(text.data(), text.size());
  // commit() runs only after close() has succeeded, and a failure of either is reported through
  // error().
  if (!files.close() || !files.commit()) {
    std::cerr << "torvel-import: " << files.error() << "\n";
    return false;
  }
  return true;
}

bool build(const std::string& text, const std::string& dir, mkbook::Options options,
           bool explicit_block, bool progress_forced) {
  mkbook::Progress progress(&std::cerr, progress_forced);
  mkbook::Records records;
  mkbook::Diagnostics diag;
  mkbook::read_records_text(text, records, diag, progress);
  if (!explicit_block) options.block_size = mkbook::block_size_for(text.size());
  std::string problem = mkbook::check_options(options);
  if (problem.empty() && !diag.failed()) {
    mkbook::build_callbook(records, dir, options, diag, progress);
  }
  diag.print(std::cerr, "records");
  if (!problem.empty()) std::cerr << "torvel-import: " << problem << "\n";
  if (!problem.empty() || diag.failed()) {
    std::cerr << "torvel-import: no callbook written\n";
    return false;
  }
  return true;
}

}  // namespace
}  // namespace torvel::import

// Works in order of cost: command line, output paths, import, station counts, then writing. Each
// refusal up to the counts leaves both outputs untouched. The records file is written before the
// callbook, so it stays in place when the build then fails.
int main(int argc, char** argv) {
  using namespace torvel;
  // Values 1 to 10 stay clear of -1, which ends the option loop, and of '?' and ':', which
  // getopt_long() returns for errors.
  enum {
    kRecords = 1, kOut, kLayout, kBlockSize, kAll, kAllowEmpty, kAllowShrink, kProgress, kHelpOpt,
    kVersionOpt,
  };
  // With a null flag pointer getopt_long() returns the last value of the row; the row of zeros
  // ends the table.
  static const option kOptions[] = {
      {"records", required_argument, nullptr, kRecords},
      {"out", required_argument, nullptr, kOut},
      {"layout", required_argument, nullptr, kLayout},
      {"block-size", required_argument, nullptr, kBlockSize},
      {"all-statuses", no_argument, nullptr, kAll},
      {"allow-empty", no_argument, nullptr, kAllowEmpty},
      {"allow-shrink", no_argument, nullptr, kAllowShrink},
      {"progress", no_argument, nullptr, kProgress},
      {"help", no_argument, nullptr, kHelpOpt},
      {"version", no_argument, nullptr, kVersionOpt},
      {nullptr, 0, nullptr, 0},
  };
  import::ImportOptions options;
  mkbook::Options book;
  std::string records_path, out_dir;
  bool explicit_block = false;
  // Records that the option was given at all, since "current" may leave book.layout at its
  // default.
  bool layout_given = false;
  bool allow_empty = false;
  bool allow_shrink = false;
  // Silences getopt's own messages; the default case below words them instead. The leading ":" of
  // the option string makes a missing argument return ':' rather than '?'.
  opterr = 0;
  int opt;
  while ((opt = getopt_long(argc, argv, ":", kOptions, nullptr)) != -1) {
    // optarg is null for an option without an argument, and a std::string must not be built from
    // null.
    std::string value = optarg ? optarg : "";
    switch (opt) {
      case kRecords: records_path = value; break;
      case kOut: out_dir = value; break;
      case kLayout:
        if (value == "current") {
          book.layout = mkbook::Layout::kCurrent;
        } else if (value == "old" || value == "OLD") {
          book.layout = mkbook::Layout::kOld;
        } else {
          return import::usage_error("--layout is current or old, not '" + value + "'");
        }
        layout_given = true;
        break;
      case kBlockSize: {
        // from_chars() stops at the first character that is no digit, so "4096k" parses as 4096
        // with end on the "k"; comparing end with the end of the text refuses it. A number too
        // large for the type sets ec.
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), book.block_size);
        if (ec != std::errc() || end != value.data() + value.size() || value.empty()) {
          return import::usage_error("--block-size needs a number, not '" + value + "'");
        }
        explicit_block = true;
        break;
      }
      case kAll: options.all_statuses = true; break;
      case kAllowEmpty: allow_empty = true; break;
      case kAllowShrink: allow_shrink = true; break;
      case kProgress: options.progress = true; break;
      // Options are handled from left to right, so a bad option before --help still ends in a
      // usage error.
      case kHelpOpt: std::cout << import::kUsage << import::kHelp; return 0;
      case kVersionOpt: return torvel::tools::print_version("torvel-import");
      default: return import::usage_error(torvel::tools::option_problem(opt, argv, optind));
    }
  }
  // After the loop optind is the index of the first operand, so this demands exactly one.
  if (optind + 1 != argc) return import::usage_error("one ULSDIR, the directory of EN.dat");
  if (records_path.empty() && out_dir.empty()) {
    return import::usage_error("nothing to write: give --records or --out");
  }
  // The layout and block size shape only the callbook files of --out; the
  // records file has neither, so either without --out is a mistake.
  if (out_dir.empty() && (layout_given || explicit_block || allow_shrink)) {
    // Names one option even when several were given, the layout first.
    return import::usage_error(std::string(layout_given     ? "--layout"
                                           : explicit_block ? "--block-size"
                                                            : "--allow-shrink") +
                               " is for --out, which is not given");
  }
  // Only a size given by the user can be judged this early; a derived one is checked in build().
  if (explicit_block) {
    std::string problem = mkbook::check_options(book);
    if (!problem.empty()) return import::usage_error(problem);
  }

  // Before the import, which takes a while for the national files: an output
  // replaces only a regular file.
  if (!records_path.empty()) {
    std::string problem = mkbook::replace_problem(records_path);
    if (!problem.empty()) {
      std::cerr << "torvel-import: " << problem << "; nothing written\n";
      return 1;
    }
  }
  if (!out_dir.empty()) {
    // Through a link the files would be replaced one by one in the build a
    // running program reads; a new build goes beside it and is switched in.
    std::string bare = out_dir;
    while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
    struct stat st;
    // The slashes are stripped because lstat() follows a link whose path ends in "/": "book/"
    // would show the directory behind it, not the link. A path of "/" alone is kept. When nothing
    // exists there, lstat() fails and the check below decides.
    if (lstat(bare.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      std::cerr << "torvel-import: will not build into " << out_dir
                << ": it is a symbolic link, and the callbook it leads to would change file by "
                   "file under the running program; write --records FILE and build it with "
                   "torvel-mkbook --switch instead; nothing written\n";
      return 1;
    }
    mkbook::Diagnostics diag;
    if (!mkbook::check_callbook_outputs(out_dir, diag)) {
      diag.print(std::cerr, "torvel-import");
      std::cerr << "torvel-import: nothing written\n";
      return 1;
    }
  }

  // Must be set before the import, which compares expiry years with it to write the "EXPIRED"
  // remarks.
  options.current_year = platform::current_year();
  std::string text;
  import::ImportSummary s;
  // import_licences() has already put its reason on the error stream.
  if (!import::import_licences(argv[optind], options, &text, &s, std::cerr)) return 1;
  // A licence file cut short or empty must not replace a good callbook or
  // the records file the next switch builds from.
  if (s.stations == 0 && !allow_empty) {
    std::cerr << "torvel-import: no station imported from " << s.licences << " licences ("
              << s.not_active << " not active, " << s.without_status << " without a status row, "
              << s.bad_rows << " bad rows); nothing written (--allow-empty writes it all the "
              << "same)\n";
    return 1;
  }
  // Needs the station count, so it follows the import, but it comes before both writes: a refusal
  // here also keeps the old records file. A run with --records alone has no callbook to compare
  // with.
  if (!out_dir.empty() && !allow_shrink) {
    std::string problem = mkbook::shrink_problem(out_dir, s.stations, "--allow-shrink");
    if (!problem.empty()) {
      std::cerr << "torvel-import: " << problem << "\n";
      return 1;
    }
  }
  if (!records_path.empty() && !import::write_records(records_path, text)) return 1;
  if (!out_dir.empty() && !import::build(text, out_dir, book, explicit_block, options.progress)) {
    return 1;
  }
  // Reached only when each requested output was written. The summary goes to standard output,
  // apart from the diagnostics on standard error.
  std::cout << "torvel-import: " << s.stations << " stations and " << s.forwarding
            << " forwarding lines from " << s.licences << " licences (" << s.not_active
            << " not active, " << s.without_status << " without a status row, " << s.same_call
            << " of a call sign taken twice); " << s.bad_rows << " bad rows skipped, "
            << s.bad_dates << " bad dates and " << s.bad_codes
            << " bad states or ZIP codes left empty\n";
  return 0;
}
