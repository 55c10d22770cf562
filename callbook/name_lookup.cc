// The name lookup: surname, given name and middle initial, asked one per run.
// Only the surname search uses the index; the later steps go forward from the
// surname's first line, relying on the file's order (surname, given name,
// initial).
#include <cstring>

#include "callbook/datafile.h"
#include "callbook/lookups.h"
#include "callbook/name_fields.h"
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

// Where the scan for a surname and given name starts. A common surname spans
// hundreds of kilobytes, so rather than reading all its lines the pair's place
// is narrowed by byte bisection between the surname's first line and the end
// of the file (every line after the pair sorts after it); the scan from the
// narrowed start then meets the same first line not before the pair as a scan
// from the surname's first line would.
int32_t pair_scan_start(DataFile& data, const DialogueRecord& record, LineBuffer& line) {
  const PairKey pair(record);
  SearchWindow window;
  window.start = record.found_pos;
  window.end = data.length();
  window.size = window.end - window.start;
  if (window.size >= 512) {
    window.probe = data.read_at(
        static_cast<int32_t>((static_cast<int64_t>(window.start) + window.end) / 2), line);
    if (window.probe == 0) return record.found_pos;
  }
  if (!narrow_window(data, pair.text, compare_pair_line, window, line)) return record.found_pos;
  return window.start;
}

}  // namespace

int32_t surname_search(DialogueRecord& record) {
  DataFile data(Family::kName);
  // The given name is empty at this step, so the index key is the surname.
  char key[sizeof record.surname + sizeof record.given_name];
  copy_text(key, record.surname);
  append_text(key, record.given_name);

  LineBuffer line;
  SearchWindow window;
  if (!set_up_window(data, key, window, line) ||
      !narrow_window(data, record.surname, compare_surname_line, window, line)) {
    return 0;
  }
  // The scan keeps the line before the current one: where the surname would
  // stand, the browse list starts one surname earlier.
  int32_t current = window.start;
  int32_t previous = window.start;
  data.file().seek(window.start);
  for (;;) {
    int32_t next = data.read(line);
    if (next <= 0) return 0;
    int c = compare_surname_line(record.surname, line);
    if (c == 0) {
      record.list_pos = current;
      return current;
    }
    if (c < 0) {
      record.list_pos = previous;
      print_message(kSurnameNotFound);
      return 0;
    }
    previous = current;
    current = next;
  }
}

int given_name_search(DialogueRecord& record) {
  DataFile data(Family::kName);
  LineBuffer line;
  int32_t current = pair_scan_start(data, record, line);
  data.file().seek(current);
  for (;;) {
    int32_t next = data.read(line);
    if (next == 0) return 0;
    if (next < 0) {
      print_message(kGivenNameNotFound);
      return 0;
    }
    NameField field;
    read_surname(field, line);
    int c = compare_texts(record.surname, field);
    if (c == 0) {
      read_given_name(field, line);
      c = compare_texts(record.given_name, field);
    }
    if (c < 0) {
      print_message(kGivenNameNotFound);
      return 0;
    }
    if (c == 0) {
      record.found_pos = current;
      return 1;
    }
    current = next;
  }
}

int initial_search(DialogueRecord& record) {
  DataFile data(Family::kName);
  LineBuffer line;
  int shown = 0;
  data.file().seek(record.found_pos);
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
      fallback_list(data, record.found_pos, line);
      return 0;
    }
  }
}

}  // namespace torvel::callbook
