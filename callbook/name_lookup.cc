// Only the surname search uses the index; the later steps go forward from the
// surname's first line, relying on the file's order (surname, given name,
// initial).
//
// found_pos comes from the dialogue file, so the later steps use it only while
// it starts a line of the saved name; otherwise they find the name again from
// the saved keys (name_place.h).
#include "callbook/name_lookup.h"

#include <cstring>

#include "run/catalogue.h"
#include "base/text.h"
#include "callbook/datafile.h"
#include "callbook/full_record.h"
#include "callbook/name_fields.h"
#include "callbook/name_place.h"
#include "present/display.h"

namespace torvel::callbook {
namespace {

constexpr int kFallbackLines = 15;

// The lines of the chosen surname and given name with any initial, as list
// lines, at most 15.
void fallback_list(DataFile& data, int32_t from, LineBuffer& line) {
  if (!data.read_at(from, line).is_line()) return;
  present::list_line(line);
  NameField surname;
  NameField given;
  read_surname(surname, line);
  read_given_name(given, line);
  for (int shown = 1; shown < kFallbackLines; ++shown) {
    if (!data.read(line).is_line()) return;
    NameField field;
    read_surname(field, line);
    if (compare_texts(field, surname) != 0) return;
    read_given_name(field, line);
    if (compare_texts(field, given) != 0) return;
    present::list_line(line);
  }
}

// A surname and a given name in one key: the surname, its NUL, the given name.
struct PairKey {
  char text[sizeof DialogueRecord::surname + sizeof DialogueRecord::given_name] = {};
  explicit PairKey(const DialogueRecord& record) {
    size_t n = strnlen(record.surname, sizeof record.surname - 1);
    memcpy(text, record.surname, n);
    copy_text(text + n + 1, sizeof record.given_name, record.given_name);
  }
};

int compare_pair_line(const char* pair, record::LineText line) {
  int c = compare_surname(pair, line);
  if (c != 0) return c;
  return compare_given_name(pair + strlen(pair) + 1, line);
}

// Where the scan for a surname and given name starts. A common surname spans
// hundreds of kilobytes, so rather than reading all its lines the pair's place
// is narrowed by byte bisection between the surname's line `from` and the end
// of the file (every line after the pair sorts after it); the scan from the
// narrowed start then meets the same first line not before the pair as a scan
// from `from` would. A line the bisection cannot read only stops it: the
// start is then the last line known to be before the pair.
int64_t pair_scan_start(DataFile& data, const PairKey& pair, int32_t from, LineBuffer& line) {
  SearchWindow window;
  window.start = from;
  window.end = data.length();
  if (window.size() >= kNarrowLimit) {
    record::LineText skipped;
    LineRead probe = data.view_at((window.start + window.end) / 2, line, skipped);
    if (probe.failed()) return from;
    window.probe = probe.is_line() ? probe.next : kNoProbe;
  }
  (void)narrow_window(data, pair.text, compare_pair_line, window, line,
                      Unreadable::kStopsNarrowing);
  return window.start;
}

// The line of the saved surname and given name, scanning on from the
// surname's line `from`.
ScanHit find_pair(DataFile& data, const DialogueRecord& record, int32_t from, LineBuffer& line) {
  const PairKey pair(record);
  return scan_forward(data, pair.text, compare_pair_line, pair_scan_start(data, pair, from, line),
                      line);
}

}  // namespace

int32_t surname_search(const Book& book, DialogueRecord& record) {
  DataFile data(book, Family::kName);
  // The given name is empty at this step, so the index key is the surname.
  char key[sizeof record.surname + sizeof record.given_name];
  copy_text(key, record.surname);
  append_text(key, record.given_name);

  LineBuffer line;
  ScanHit place = find_surname(data, key, record.surname, line);
  switch (place.result) {
    case ScanResult::kEnded:
      return 0;
    case ScanResult::kNotFound:
      record.list_pos = place.before;
      print_message(Message::kSurnameNotFound);
      return 0;
    case ScanResult::kFound:
      break;
  }
  record.list_pos = place.line_pos;
  return place.line_pos;
}

Lookup given_name_search(const Book& book, DialogueRecord& record) {
  DataFile data(book, Family::kName);
  LineBuffer line;
  ScanHit hit;
  int32_t from = 0;
  hit.result = surname_start(data, record, line, from);
  if (hit.result == ScanResult::kNotFound) return Lookup::kSurnameGone;
  if (hit.result == ScanResult::kFound) hit = find_pair(data, record, from, line);
  switch (hit.result) {
    case ScanResult::kEnded:
      return Lookup::kNotFound;
    case ScanResult::kNotFound:
      print_message(Message::kGivenNameNotFound);
      return Lookup::kNotFound;
    case ScanResult::kFound:
      break;
  }
  record.found_pos = hit.line_pos;
  return Lookup::kFound;
}

Lookup initial_search(const Book& book, DialogueRecord& record) {
  DataFile data(book, Family::kName);
  LineBuffer line;
  int32_t from = record.found_pos;
  if (!starts_name_line(data, from, record, true, line)) {
    ScanHit hit;
    hit.result = surname_start(data, record, line, from);
    if (hit.result == ScanResult::kNotFound) return Lookup::kSurnameGone;
    if (hit.result == ScanResult::kFound) hit = find_pair(data, record, from, line);
    if (hit.result == ScanResult::kEnded) return Lookup::kNotFound;
    if (hit.result == ScanResult::kNotFound) {
      // No line of the pair, so no fallback list either.
      print_message(Message::kNothingMatches);
      return Lookup::kNotFound;
    }
    from = hit.line_pos;
  }
  int shown = 0;
  data.seek(from);
  for (;;) {
    record::LineText text;
    LineRead read = data.view(line, text);
    if (read.failed()) return Lookup::kNotFound;
    if (read.no_line()) {
      print_message(Message::kNothingMatches);
      return Lookup::kNotFound;
    }
    // Past the pair's lines every initial counts as after the typed one.
    int c = -1;
    if (compare_surname(record.surname, text) == 0 &&
        compare_given_name(record.given_name, text) == 0) {
      c = compare_initial(record.initial, text);
    }
    if (c == 0) {
      keep_line(text, line);
      show_full_record(book, line);
      ++shown;
    } else if (c < 0) {
      if (shown > 0) return Lookup::kFound;
      print_message(Message::kNothingMatches);
      fallback_list(data, from, line);
      return Lookup::kNotFound;
    }
  }
}

}  // namespace torvel::callbook
