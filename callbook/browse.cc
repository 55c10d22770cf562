// The name browse lists: the surnames from where a typed surname would stand,
// and the given names under a surname, one page per run. list_pos carries the
// start of the next page's first line from run to run.
#include "callbook/browse.h"

#include "callbook/lookups.h"
#include "callbook/name_fields.h"
#include "callbook/name_place.h"
#include "driver/context.h"
#include "driver/fatal.h"
#include "driver/text.h"
#include "platform/output.h"

namespace torvel::callbook {
namespace {

// Skip distances of the fast skip, largest first.
constexpr int32_t kSkipDistances[] = {100000, 10000, 1000};

void print_entry(const char* text) { platform::out_format("%s\n", text); }

// Steps over the lines between the file's position and a line D bytes on,
// when that line still has `surname`: since the file is sorted, so has every
// line in between. On failure the file is back where it was.
bool skip_probe(DataFile& data, const NameField& surname, int32_t distance, LineBuffer& line) {
  const int32_t here = static_cast<int32_t>(data.file().tell());
  const int64_t target = static_cast<int64_t>(here) + distance;
  if (target >= data.length()) return false;
  // The read at the target only skips the rest of the line it falls in.
  if (data.read_at(static_cast<int32_t>(target), line) > 0 && data.read(line) > 0) {
    NameField field;
    read_surname(field, line);
    if (compare_texts(field, surname) == 0) return true;
  }
  data.file().seek(here);
  return false;
}

}  // namespace

int32_t next_surname(DataFile& data, LineBuffer& line) {
  const int32_t here = static_cast<int32_t>(data.file().tell());
  if (data.read(line) <= 0) return -1;
  NameField surname;
  read_surname(surname, line);
  data.file().seek(here);
  for (int32_t distance : kSkipDistances) {
    while (skip_probe(data, surname, distance, line)) {
    }
  }
  for (;;) {
    const int32_t start = static_cast<int32_t>(data.file().tell());
    if (data.read_or_fail(line) < 0) return -1;
    NameField field;
    read_surname(field, line);
    if (compare_texts(field, surname) != 0) return start;
  }
}

int surname_list_page(DialogueRecord& record) {
  DataFile data(Family::kName);
  LineBuffer line;
  // A list_pos that starts no line (a damaged dialogue file, or a callbook
  // rebuilt since the last page) has lost the list's place, and the typed
  // surname that gave it is not kept: the list has ended.
  if (!data.starts_line(record.list_pos)) {
    record.list_pos = 0;
    return 0;
  }
  for (int shown = 1; shown < context().list_limit; ++shown) {
    int32_t read = data.read_at(record.list_pos, line);
    if (read == 0) fail_read();
    if (read < 0) return 0;
    NameField field;
    read_surname(field, line);
    print_entry(field);
    data.file().seek(record.list_pos);
    int32_t next = next_surname(data, line);
    if (next < 0) {
      record.list_pos = 0;
      return 0;
    }
    record.list_pos = next;
  }
  return 1;
}

int given_name_list_page(DialogueRecord& record) {
  DataFile data(Family::kName);
  LineBuffer line;
  NameField last_shown = "";
  NameField field;
  // A list_pos that starts no line has lost the page's place: the list
  // starts again at the surname's first line.
  int32_t from = record.list_pos;
  if (!data.starts_line(from) && surname_start(data, record, line, from) != ScanResult::kFound) {
    return 0;
  }
  data.file().seek(from);
  for (int shown = 1; shown < context().list_limit;) {
    if (data.read_or_fail(line) < 0) return 0;
    read_surname(field, line);
    if (compare_texts(field, record.surname) != 0) return 0;
    read_given_name(field, line);
    if (compare_texts(field, last_shown) == 0) continue;
    copy_text(last_shown, field);
    print_entry(field);
    ++shown;
  }
  // Offer a next page only when another given name of the surname follows.
  for (;;) {
    const int32_t start = static_cast<int32_t>(data.file().tell());
    if (data.read_or_fail(line) < 0) return 0;
    read_surname(field, line);
    if (compare_texts(field, record.surname) != 0) return 0;
    read_given_name(field, line);
    if (compare_texts(field, last_shown) != 0) {
      record.list_pos = start;
      return 1;
    }
  }
}

}  // namespace torvel::callbook
