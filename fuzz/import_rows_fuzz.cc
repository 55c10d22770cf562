// torvel-import's licence files. The first byte of the input chooses (bit 0:
// every status, bits 1-7: the current year from 1990); the rest is EN.dat,
// HD.dat, AM.dat and HS.dat in that order, each ended by the byte 0x1E. A
// file the input does not reach is left out, so that opening fails (HS.dat
// may be missing).
//
// An import of three files that are there must succeed, and what it writes
// must be what the builder takes, one line per station or forwarding line.
// The field rules are checked on every column of every row as well.
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support.h"
#include "record/record.h"
#include "tools/import/fields.h"
#include "tools/import/licences.h"
#include "tools/mkbook/records.h"

using namespace torvel;

namespace {

constexpr char kEnd = '\x1e';
const char* const kNames[] = {"EN.dat", "HD.dat", "AM.dat", "HS.dat"};

void check_text(const std::string& text, size_t longest) {
  fuzz::require(text.size() <= longest, "a field text is longer than the display reads");
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    fuzz::require(u >= 0x20 && u < 0x7F && c != ',' && !(c >= 'a' && c <= 'z'),
                  "a field text holds a byte a field cannot carry");
  }
  fuzz::require(text.empty() || (text.front() != ' ' && text.back() != ' '),
                "a field text has blanks at an end");
  fuzz::require(text.find("  ") == std::string::npos, "a field text has a run of blanks");
}

// The field rules on one column's bytes.
void check_fields(std::string_view raw) {
  const std::string text = import::field_text(raw);
  check_text(text, import::kMaxFieldChars);
  fuzz::require(import::field_text(text) == text, "a cleaned text changes when cleaned again");
  check_text(import::zip5(raw), 5);
  check_text(import::address(raw, raw), import::kMaxFieldChars);
  import::Date date;
  if (import::parse_date(raw, &date)) {
    const std::string yyddd = import::yyddd(date);
    fuzz::require(date.empty() == yyddd.empty(), "a date and its text disagree");
    fuzz::require(mkbook::field_problem(record::Field::kFirstDate, yyddd).empty(),
                  "a date the importer takes is one the builder refuses");
  } else {
    fuzz::require(date.empty(), "a refused date is not left empty");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t choice = in.byte();
  std::string_view rest(reinterpret_cast<const char*>(in.rest()), in.rest_size());

  static const std::string dir = fuzz::work_dir() + "uls";
  std::filesystem::create_directories(dir);
  bool present[4] = {};
  for (size_t f = 0; f < 4; ++f) {
    const std::string path = dir + "/" + kNames[f];
    size_t end = rest.find(kEnd);
    if (end == std::string_view::npos) {
      std::filesystem::remove(path);
      continue;
    }
    fuzz::put_file("uls/" + std::string(kNames[f]), rest.data(), end);
    present[f] = true;
    std::string_view file = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    while (!file.empty()) {
      std::string_view row = file.substr(0, file.find('\n'));
      file.remove_prefix(std::min(file.size(), row.size() + 1));
      for (size_t bar; (bar = row.find('|')) != std::string_view::npos; row.remove_prefix(bar + 1)) {
        check_fields(row.substr(0, bar));
      }
      check_fields(row);
    }
  }

  import::ImportOptions options;
  options.all_statuses = (choice & 1) != 0;
  options.current_year = 1990 + (choice >> 1);
  std::string records;
  import::ImportSummary summary;
  std::ostringstream err;
  const bool imported = import::import_licences(dir, options, &records, &summary, err);
  // The input is far shorter than the longest row taken.
  fuzz::require(imported == (present[0] && present[1] && present[2]),
                "the import failed with its files there, or went on without one");
  if (!imported) return 0;

  fuzz::require(summary.stations <= summary.licences, "more stations than licences");
  fuzz::require(summary.forwarding <= summary.stations, "more forwarding lines than stations");
  mkbook::Records taken;
  mkbook::Diagnostics diag;
  mkbook::Progress quiet;
  mkbook::read_records_text(records, taken, diag, quiet);
  fuzz::require(!diag.failed(), "the builder refuses a line the importer wrote");
  fuzz::require(taken.lines.size() == summary.stations + summary.forwarding &&
                    taken.forwarding_count() == summary.forwarding,
                "the lines written are not the stations and forwarding lines counted");
  return 0;
}
