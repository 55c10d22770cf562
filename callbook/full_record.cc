#include "callbook/full_record.h"

#include "present/display.h"
#include "record/record.h"
#include "whitepages/whitepages.h"

namespace torvel::callbook {

void show_full_record(const Book& book, const char* line) {
  present::full_display(line);
  record::CompactCall call;
  record::read_compacted_call(call, line);
  whitepages::lookup(book.host_dir, call);
}

}  // namespace torvel::callbook
