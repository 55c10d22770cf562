#include "callbook/listing.h"

#include "base/catalogue.h"
#include "present/display.h"

namespace torvel::callbook {
namespace {

Page list_page(DataFile& data, const Listing& listing, DialogueRecord& record, int list_limit) {
  LineBuffer line;
  data.seek(record.list_pos);
  int32_t next = record.list_pos;
  for (int count = 1; count < list_limit; ++count) {
    LineRead read = data.read_or_fail(line);
    if (read.no_line() || listing.compare(listing.key, line) != 0) {
      record.list_pos = 0;
      return Page::kLast;
    }
    next = read.next;
    present::list_line(line);
  }
  record.list_pos = next;
  return Page::kMore;
}

Page search_and_list(DataFile& data, const Listing& listing, DialogueRecord& record,
                     int list_limit) {
  LineBuffer line;
  ScanHit hit = find_first_not_before(data, listing.key, listing.compare, line);
  switch (hit.result) {
    case ScanResult::kEnded:
      return Page::kLast;
    case ScanResult::kNotFound:
      print_message(listing.not_found);
      return Page::kLast;
    case ScanResult::kFound:
      break;
  }
  record.list_pos = hit.line_pos;
  return list_page(data, listing, record, list_limit);
}

}  // namespace

Page first_page(const Options& book, const Listing& listing, DialogueRecord& record,
                int list_limit) {
  DataFile data(book, listing.family);
  return search_and_list(data, listing, record, list_limit);
}

Page next_page(const Options& book, const Listing& listing, DialogueRecord& record,
               int list_limit) {
  DataFile data(book, listing.family);
  if (!data.starts_line(record.list_pos)) return search_and_list(data, listing, record, list_limit);
  return list_page(data, listing, record, list_limit);
}

}  // namespace torvel::callbook
