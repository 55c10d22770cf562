// The name lookup: surname, given name and middle initial, asked one per run.
// Only the surname search uses the index; the later steps go forward from the
// surname's first line, relying on the file's order (surname, given name,
// initial).
//
// found_pos comes from the dialogue file, so the later steps use it only while
// it starts a line of the saved name; otherwise they find the name again from
// the saved keys (name_place.h).
#include <cstring>

#include "callbook/datafile.h"
#include "callbook/lookups.h"
#include "callbook/name_fields.h"
#include "callbook/name_place.h"
#include "driver/catalogue.h"
#include "driver/text.h"
#include "present/display.h"

namespace torvel::callbook {
namespace {

constexpr int16_t kSurnameNotFound = 32;
constexpr int16_t kGivenNameNotFound = 33;
constexpr int16_t kNothingMatches = 35;

constexpr int kFallbackLines = 15;

int compare_surname_line(const char* surname, const char* line) {
  NameField field;
  read_surname(field, line);
  return compare_texts(surname, field);
}

// The lines of the chosen surname and given name with any initial, as list
// lines, at most 15.
void fallback_list(DataFile& data, int32_t from, LineBuffer& line) {
  if (data.read_at(from, line) <= 0) return;
  present::list_line(line);
  NameField surname;
  NameField given;
  read_surname(surname, line);
  read_given_name(given, line);
  for (int shown = 1; shown < kFallbackLines; ++shown) {
    if (data.read(line) <= 0) return;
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

int compare_pair_line(const char* pair, const char* line) {
  NameField field;
  read_surname(field, line);
  int c = compare_texts(pair, field);
  if (c != 0) return c;
  read_given_name(field, line);
  return compare_texts(pair + strlen(pair) + 1, field);
}

// Where a surname stands: found (line is its first line), not found (line is
// the first line after its place, before the one read last before it), or
// ended (a line could not be read). The end of the file is the place of a
// surname after every line.
struct SurnamePlace {
  ScanResult result = ScanResult::kEnded;
  int32_t line = 0;
  int32_t before = 0;
};

SurnamePlace find_surname(DataFile& data, const char* index_key, const char* surname,
                          LineBuffer& line) {
  SurnamePlace place;
  SearchWindow window;
  if (!set_up_window(data, index_key, window, line) ||
      !narrow_window(data, surname, compare_surname_line, window, line)) {
    return place;
  }
  // The scan keeps the line before the current one: where the surname would
  // stand, the browse list starts one surname earlier.
  int64_t current = window.start;
  int64_t previous = window.start;
  data.file().seek(window.start);
  for (;;) {
    int32_t next = data.read(line);
    if (next == 0) return place;
    int c = next < 0 ? -1 : compare_surname_line(surname, line);
    if (c <= 0) {
      place.result = c == 0 ? ScanResult::kFound : ScanResult::kNotFound;
      place.line = static_cast<int32_t>(current);
      place.before = static_cast<int32_t>(previous);
      return place;
    }
    previous = current;
    current = next;
  }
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
  window.size = window.end - window.start;
  if (window.size >= kNarrowLimit) {
    window.probe = data.read_at((window.start + window.end) / 2, line);
    if (window.probe == 0) return from;
  }
  (void)narrow_window(data, pair.text, compare_pair_line, window, line,
                      Unreadable::kStopsNarrowing);
  return window.start;
}

// The line of the saved surname and given name, scanning on from the
// surname's line `from`.
ScanHit find_pair(DataFile& data, const DialogueRecord& record, int32_t from, LineBuffer& line) {
  const PairKey pair(record);
  ScanHit hit;
  int64_t current = pair_scan_start(data, pair, from, line);
  data.file().seek(current);
  for (;;) {
    int32_t next = data.read(line);
    if (next == 0) return hit;
    int c = next < 0 ? -1 : compare_pair_line(pair.text, line);
    if (c <= 0) {
      hit.result = c == 0 ? ScanResult::kFound : ScanResult::kNotFound;
      hit.line_pos = static_cast<int32_t>(current);
      return hit;
    }
    current = next;
  }
}

// Whether pos starts a line whose surname (and, when `given` is set, given
// name) are the saved ones.
bool starts_name_line(DataFile& data, int32_t pos, const DialogueRecord& record, bool given,
                      LineBuffer& line) {
  if (!data.starts_line(pos) || data.read_at(pos, line) <= 0) return false;
  NameField field;
  read_surname(field, line);
  if (compare_texts(field, record.surname) != 0) return false;
  if (!given) return true;
  read_given_name(field, line);
  return compare_texts(field, record.given_name) == 0;
}

}  // namespace

ScanResult surname_start(DataFile& data, const DialogueRecord& record, LineBuffer& line,
                         int32_t& from) {
  if (starts_name_line(data, record.found_pos, record, false, line)) {
    from = record.found_pos;
    return ScanResult::kFound;
  }
  SurnamePlace place = find_surname(data, record.surname, record.surname, line);
  from = place.line;
  return place.result;
}

int32_t surname_search(DialogueRecord& record) {
  DataFile data(Family::kName);
  // The given name is empty at this step, so the index key is the surname.
  char key[sizeof record.surname + sizeof record.given_name];
  copy_text(key, record.surname);
  append_text(key, record.given_name);

  LineBuffer line;
  SurnamePlace place = find_surname(data, key, record.surname, line);
  switch (place.result) {
    case ScanResult::kEnded:
      return 0;
    case ScanResult::kNotFound:
      record.list_pos = place.before;
      print_message(kSurnameNotFound);
      return 0;
    case ScanResult::kFound:
      break;
  }
  record.list_pos = place.line;
  return place.line;
}

int given_name_search(DialogueRecord& record) {
  DataFile data(Family::kName);
  LineBuffer line;
  ScanHit hit;
  int32_t from = 0;
  hit.result = surname_start(data, record, line, from);
  if (hit.result == ScanResult::kFound) hit = find_pair(data, record, from, line);
  switch (hit.result) {
    case ScanResult::kEnded:
      return 0;
    case ScanResult::kNotFound:
      print_message(kGivenNameNotFound);
      return 0;
    case ScanResult::kFound:
      break;
  }
  record.found_pos = hit.line_pos;
  return 1;
}

int initial_search(DialogueRecord& record) {
  DataFile data(Family::kName);
  LineBuffer line;
  int32_t from = record.found_pos;
  if (!starts_name_line(data, from, record, true, line)) {
    ScanHit hit;
    hit.result = surname_start(data, record, line, from);
    if (hit.result == ScanResult::kFound) hit = find_pair(data, record, from, line);
    if (hit.result == ScanResult::kEnded) return 0;
    if (hit.result == ScanResult::kNotFound) {
      print_message(kNothingMatches);  // no line of the pair, so no fallback list either
      return 0;
    }
    from = hit.line_pos;
  }
  int shown = 0;
  data.file().seek(from);
  for (;;) {
    int32_t next = data.read(line);
    if (next == 0) return 0;
    if (next < 0) {
      print_message(kNothingMatches);
      return 0;
    }
    NameField field;
    // Past the pair's lines every initial counts as after the typed one.
    int c = -1;
    read_surname(field, line);
    if (compare_texts(field, record.surname) == 0) {
      read_given_name(field, line);
      if (compare_texts(field, record.given_name) == 0) {
        read_initial(field, line);
        c = compare_texts(record.initial, field);
      }
    }
    if (c == 0) {
      present::full_display(line);
      ++shown;
    } else if (c < 0) {
      if (shown > 0) return 1;
      print_message(kNothingMatches);
      fallback_list(data, from, line);
      return 0;
    }
  }
}

}  // namespace torvel::callbook
