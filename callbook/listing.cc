#include "callbook/listing.h"

#include "driver/catalogue.h"
#include "driver/context.h"
#include "present/display.h"

namespace torvel::callbook {

int list_page(DataFile& data, const char* key, LineCompare compare, DialogueRecord& record) {
  LineBuffer line;
  data.file().seek(record.list_pos);
  int32_t next = record.list_pos;
  for (int count = 1; count < context().list_limit; ++count) {
    next = data.read_or_fail(line);
    if (next < 0 || compare(key, line) != 0) {
      record.list_pos = 0;
      return 0;
    }
    present::list_line(line);
  }
  record.list_pos = next;
  return 1;
}

int first_page(Family family, const char* key, LineCompare compare, int16_t not_found,
               DialogueRecord& record) {
  DataFile data(family);
  LineBuffer line;
  ScanHit hit = find_first_not_before(data, key, compare, line);
  switch (hit.result) {
    case ScanResult::kEnded:
      return 0;
    case ScanResult::kNotFound:
      print_message(not_found);
      return 0;
    case ScanResult::kFound:
      break;
  }
  record.list_pos = hit.line_pos;
  return list_page(data, key, compare, record);
}

}  // namespace torvel::callbook
