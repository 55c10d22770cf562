#include "callbook/listing.h"

#include "driver/catalogue.h"
#include "driver/context.h"
#include "present/display.h"

namespace torvel::callbook {
namespace {

int list_page(DataFile& data, const Listing& listing, DialogueRecord& record) {
  LineBuffer line;
  data.file().seek(record.list_pos);
  int32_t next = record.list_pos;
  for (int count = 1; count < context().list_limit; ++count) {
    next = data.read_or_fail(line);
    if (next < 0 || listing.compare(listing.key, line) != 0) {
      record.list_pos = 0;
      return 0;
    }
    present::list_line(line);
  }
  record.list_pos = next;
  return 1;
}

int search_and_list(DataFile& data, const Listing& listing, DialogueRecord& record) {
  LineBuffer line;
  ScanHit hit = find_first_not_before(data, listing.key, listing.compare, line);
  switch (hit.result) {
    case ScanResult::kEnded:
      return 0;
    case ScanResult::kNotFound:
      print_message(listing.not_found);
      return 0;
    case ScanResult::kFound:
      break;
  }
  record.list_pos = hit.line_pos;
  return list_page(data, listing, record);
}

}  // namespace

int first_page(const Listing& listing, DialogueRecord& record) {
  DataFile data(listing.family);
  return search_and_list(data, listing, record);
}

int next_page(const Listing& listing, DialogueRecord& record) {
  DataFile data(listing.family);
  if (!data.starts_line(record.list_pos)) return search_and_list(data, listing, record);
  return list_page(data, listing, record);
}

}  // namespace torvel::callbook
