#include "callbook/name_place.h"

#include "base/text.h"
#include "callbook/name_fields.h"

namespace torvel::callbook {
namespace {

int compare_surname_line(const char* surname, record::LineText line) {
  return compare_surname(surname, line);
}

}  // namespace

ScanHit find_surname(DataFile& data, const char* index_key, const char* surname,
                     LineBuffer& line) {
  SearchWindow window;
  if (!set_up_window(data, index_key, window, line) ||
      !narrow_window(data, surname, compare_surname_line, window, line)) {
    return ScanHit{};
  }
  return scan_forward(data, surname, compare_surname_line, window.start, line);
}

bool starts_name_line(DataFile& data, int32_t pos, const DialogueRecord& record, bool given,
                      LineBuffer& line) {
  record::LineText text;
  if (!data.starts_line(pos) || !data.view_at(pos, line, text).is_line()) return false;
  if (compare_surname(record.surname, text) != 0) return false;
  return !given || compare_given_name(record.given_name, text) == 0;
}

ScanResult surname_start(DataFile& data, const DialogueRecord& record, LineBuffer& line,
                         int32_t& from) {
  if (starts_name_line(data, record.found_pos, record, false, line)) {
    from = record.found_pos;
    return ScanResult::kFound;
  }
  ScanHit place = find_surname(data, record.surname, record.surname, line);
  // Set whatever the result, so it is the surname's first line only with kFound.
  from = place.line_pos;
  return place.result;
}

}  // namespace torvel::callbook
