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
  if (!data.starts_line(pos) || !data.read_at(pos, line).is_line()) return false;
  NameField field;
  read_surname(field, line);
  if (compare_texts(field, record.surname) != 0) return false;
  if (!given) return true;
  read_given_name(field, line);
  return compare_texts(field, record.given_name) == 0;
}

ScanResult surname_start(DataFile& data, const DialogueRecord& record, LineBuffer& line,
                         int32_t& from) {
  if (starts_name_line(data, record.found_pos, record, false, line)) {
    from = record.found_pos;
    return ScanResult::kFound;
  }
  ScanHit place = find_surname(data, record.surname, record.surname, line);
  from = place.line_pos;
  return place.result;
}

}  // namespace torvel::callbook
