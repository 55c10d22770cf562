#include "callbook/browse.h"

#include "base/text.h"
#include "callbook/datafile.h"
#include "callbook/name_fields.h"
#include "callbook/name_place.h"
#include "platform/output.h"

namespace torvel::callbook {
namespace {

// Skip distances of the fast skip, largest first.
constexpr int32_t kSkipDistances[] = {100000, 10000, 1000};

void print_entry(const char* text) {
  platform::out_text(text);
  platform::out_char('\n');
}

// Steps over the lines between the file's position and a line D bytes on,
// when that line still has `surname`: since the file is sorted, so has every
// line in between. On failure the file is back where it was.
bool skip_probe(DataFile& data, const NameField& surname, int32_t distance, LineBuffer& line) {
  const int32_t here = data.position();
  const int64_t target = static_cast<int64_t>(here) + distance;
  if (target >= data.length()) return false;
  // The read at the target only skips the rest of the line it falls in.
  if (data.read_at(static_cast<int32_t>(target), line).is_line() && data.read(line).is_line()) {
    NameField field;
    read_surname(field, line);
    if (compare_texts(field, surname) == 0) return true;
  }
  data.seek(here);
  return false;
}

// With the file positioned at the start of a line: the start of the first
// later line whose surname differs, or -1 when the file ends first. Crosses a
// long surname with probes 100000, 10000 and 1000 bytes ahead before it reads
// line by line. A failed read ends the run (cannot read, failure end).
int32_t next_surname(DataFile& data, LineBuffer& line) {
  const int32_t here = data.position();
  if (!data.read(line).is_line()) return -1;
  NameField surname;
  read_surname(surname, line);
  data.seek(here);
  for (int32_t distance : kSkipDistances) {
    while (skip_probe(data, surname, distance, line)) {
    }
  }
  for (;;) {
    const int32_t start = data.position();
    if (data.read_or_fail(line).no_line()) return -1;
    NameField field;
    read_surname(field, line);
    if (compare_texts(field, surname) != 0) return start;
  }
}

// Whether the line at pos has the saved surname; a line that cannot be read
// counts as one, so that reading it ends the run as it does for any page.
bool at_surname_or_unreadable(DataFile& data, int32_t pos, const DialogueRecord& record,
                              LineBuffer& line) {
  LineRead read = data.read_at(pos, line);
  if (read.failed()) return true;
  if (!read.is_line()) return false;
  NameField field;
  read_surname(field, line);
  return compare_texts(field, record.surname) == 0;
}

}  // namespace

Page surname_list_page(const Book& book, DialogueRecord& record, int list_limit) {
  DataFile data(book, Family::kName);
  LineBuffer line;
  // A list_pos that starts no line (a damaged dialogue file, or a callbook
  // rebuilt since the last page) has lost the list's place, and the typed
  // surname that gave it is not kept: the list has ended.
  if (!data.starts_line(record.list_pos)) {
    record.list_pos = 0;
    return Page::kLast;
  }
  for (int shown = 1; shown < list_limit; ++shown) {
    LineRead read = data.read_at(record.list_pos, line);
    if (read.failed()) data.fail_unreadable();
    if (read.no_line()) return Page::kLast;
    NameField field;
    read_surname(field, line);
    print_entry(field);
    data.seek(record.list_pos);
    int32_t next = next_surname(data, line);
    if (next < 0) {
      record.list_pos = 0;
      return Page::kLast;
    }
    record.list_pos = next;
  }
  return Page::kMore;
}

Page given_name_list_page(const Book& book, DialogueRecord& record, int list_limit) {
  DataFile data(book, Family::kName);
  LineBuffer line;
  NameField last_shown = "";
  NameField field;
  // A list_pos that starts no line has lost the page's place: the list
  // starts again at the surname's first line. One that starts a line of
  // another surname (or the end of the file) leaves the list ended, unless the
  // callbook, replaced since the surname step, no longer holds the surname.
  int32_t from = record.list_pos;
  const bool placed = data.starts_line(from);
  if (!placed || !at_surname_or_unreadable(data, from, record, line)) {
    int32_t first = 0;
    ScanResult place = surname_start(data, record, line, first);
    if (place == ScanResult::kNotFound) return Page::kSurnameGone;
    if (!placed) {
      if (place != ScanResult::kFound) return Page::kLast;
      from = first;
    }
  }
  data.seek(from);
  for (int shown = 1; shown < list_limit;) {
    if (data.read_or_fail(line).no_line()) return Page::kLast;
    read_surname(field, line);
    if (compare_texts(field, record.surname) != 0) return Page::kLast;
    read_given_name(field, line);
    if (compare_texts(field, last_shown) == 0) continue;
    copy_text(last_shown, field);
    print_entry(field);
    ++shown;
  }
  // Offer a next page only when another given name of the surname follows.
  for (;;) {
    const int32_t start = data.position();
    if (data.read_or_fail(line).no_line()) return Page::kLast;
    read_surname(field, line);
    if (compare_texts(field, record.surname) != 0) return Page::kLast;
    read_given_name(field, line);
    if (compare_texts(field, last_shown) != 0) {
      record.list_pos = start;
      return Page::kMore;
    }
  }
}

}  // namespace torvel::callbook
