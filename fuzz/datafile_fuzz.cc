// A callbook data file of any family in either layout, with an index made
// for it the way the builder makes one, searched and listed by the family's
// lookups: the line reader, window set-up, narrowing, forward scans, paging
// and browse lists. The first byte chooses the family (bits 0-1), the layout
// (bit 2) and the block size (bits 3-7); the next line is what the user
// typed; the rest is the data file.
#include <cstring>
#include <string>

#include "callbook/browse.h"
#include "callbook/call_lookup.h"
#include "callbook/datafile.h"
#include "callbook/index.h"
#include "callbook/listing.h"
#include "callbook/name_lookup.h"
#include "base/text.h"
#include "fuzz/support.h"
#include "platform/bytes.h"

using namespace torvel;
using callbook::Family;

namespace {

// Entry i names the first line that begins after byte i * B.
std::string make_index(Family family, bool old_layout, const std::string& data, int32_t block) {
  const auto entry_size = static_cast<size_t>(callbook::family_files(family).max_entry_size);
  int64_t count = (static_cast<int64_t>(data.size()) + block - 1) / block;
  if (count < 1) count = 1;
  if (count > INT16_MAX) count = INT16_MAX;
  std::string index;
  if (old_layout) {
    uint8_t header[callbook::kOldHeaderSize] = {};
    platform::PutFixed16(header + callbook::kOldBlockOffset, static_cast<uint16_t>(block));
    platform::PutFixed16(header + callbook::kOldCountOffset, static_cast<uint16_t>(count));
    platform::PutFixed16(header + callbook::kOldSizeOffset, static_cast<uint16_t>(entry_size));
    index.assign(reinterpret_cast<const char*>(header), sizeof header);
  } else {
    char header[callbook::kTextHeaderSize + 1] = {};
    snprintf(header + callbook::kBlockSlot, 8, "%d", block);
    snprintf(header + callbook::kCountSlot, 8, "%d", static_cast<int>(count));
    snprintf(header + callbook::kSizeSlot, 16, "%zu", entry_size);
    index.assign(header, callbook::kTextHeaderSize);
  }
  for (int64_t i = 0; i < count; ++i) {
    size_t lf = data.find('\n', static_cast<size_t>(i * block));
    std::string line;
    if (lf != std::string::npos) {
      size_t end = data.find('\n', lf + 1);
      line = data.substr(lf + 1, end == std::string::npos ? std::string::npos : end - lf);
    }
    char entry[64] = {};
    callbook::make_index_entry(family, line.c_str(), entry, entry_size);
    index.append(entry, entry_size);
  }
  return index;
}

// Every line of the file in turn: positions only go forward.
void read_every_line(const callbook::Book& book) {
  callbook::DataFile data(book, Family::kCall);
  callbook::LineBuffer line;
  int64_t start = 0;
  for (int lines = 0; lines < 100000; ++lines) {
    callbook::LineRead read = data.read(line);
    fuzz::require(strlen(line) < sizeof line, "a line overran its buffer");
    if (!read.is_line()) return;
    fuzz::require(read.next > start, "a line that does not move on");
    start = read.next;
  }
}

using PageFunction = callbook::Page (*)(const callbook::Book&, DialogueRecord&, int);

void page_through(const callbook::Book& book, DialogueRecord& record, int list_limit,
                  PageFunction page) {
  for (int pages = 0; pages < 200 && page(book, record, list_limit) == callbook::Page::kMore;
       ++pages) {
  }
}

// A city or ZIP listing from its first page to its last.
void list_all(const callbook::Book& book, DialogueRecord& record, int list_limit,
              PageFunction first, PageFunction next) {
  if (first(book, record, list_limit) == callbook::Page::kMore) {
    page_through(book, record, list_limit, next);
  }
}

void name_lookups(const callbook::Book& book, int list_limit, const std::string& typed) {
  // "SURNAME GIVEN I", as the three prompts take it.
  DialogueRecord record;
  const size_t blank = typed.find(' ');
  copy_text(record.surname, typed.substr(0, blank).c_str());
  std::string rest = blank == std::string::npos ? "" : typed.substr(blank + 1);
  const size_t second = rest.find(' ');
  copy_text(record.given_name, rest.substr(0, second).c_str());
  if (second != std::string::npos) copy_text(record.initial, rest.substr(second + 1).c_str());

  DialogueRecord browse = record;
  fuzz::guarded([&] { page_through(book, browse, list_limit, callbook::surname_list_page); });
  fuzz::guarded([&] {
    record.found_pos = callbook::surname_search(book, record);
    browse = record;
    page_through(book, browse, list_limit, callbook::surname_list_page);
    if (record.found_pos == 0) return;
    browse = record;
    page_through(book, browse, list_limit, callbook::given_name_list_page);
    if (callbook::given_name_search(book, record) == callbook::Lookup::kFound) {
      (void)callbook::initial_search(book, record);
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RunContext run;
  fuzz::begin_run(run);
  fuzz::Input in(data, size);
  const uint8_t choice = in.byte();
  const auto family = static_cast<Family>(choice & 3);
  run.old_layout = (choice & 4) ? 1 : 0;
  const int32_t block = 32 * (1 + (choice >> 3));
  const std::string typed = in.line();
  const std::string book(reinterpret_cast<const char*>(in.rest()), in.rest_size());

  const callbook::FamilyFiles& files = callbook::family_files(family);
  fuzz::put_file(files.data_name, book);
  fuzz::put_file(files.index_name, make_index(family, run.old_layout == 1, book, block));
  // The line reader on its own goes through the call-sign file.
  fuzz::put_file(callbook::family_files(Family::kCall).data_name, book);
  const callbook::Book book_files = fuzz::book_of(run);
  fuzz::guarded([&] { read_every_line(book_files); });

  DialogueRecord record;
  switch (family) {
    case Family::kCall:
      fuzz::guarded([&] { callbook::call_sign_lookup(book_files, typed.c_str()); });
      break;
    case Family::kName:
      name_lookups(book_files, run.list_limit, typed);
      break;
    case Family::kState:
      copy_text(record.state_key, typed.c_str());
      fuzz::guarded([&] {
        list_all(book_files, record, run.list_limit, callbook::state_first_page,
                 callbook::state_next_page);
      });
      break;
    case Family::kZip:
      copy_text(record.zip_code, typed.c_str());
      fuzz::guarded([&] {
        list_all(book_files, record, run.list_limit, callbook::zip_first_page,
                 callbook::zip_next_page);
      });
      break;
  }
  return 0;
}
