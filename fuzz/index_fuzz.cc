// An index file of any family in either layout, searched for a key. The
// first byte chooses the family (bits 0-1) and the layout (bit 2), the next
// line is the key, the rest is the index file.
#include <cstring>
#include <memory>

#include "callbook/index.h"
#include "base/text.h"
#include "fuzz/support.h"

using namespace torvel;
using callbook::Family;

namespace {
// The lookups' key buffers: CallKey, surname and given name, state key, ZIP.
constexpr size_t kKeySize[] = {callbook::kCallKeySize,
                               sizeof DialogueRecord::surname + sizeof DialogueRecord::given_name,
                               sizeof DialogueRecord::state_key, sizeof DialogueRecord::zip_code};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RunContext run;
  fuzz::begin_run(run);
  fuzz::Input in(data, size);
  const uint8_t choice = in.byte();
  const auto family = static_cast<Family>(choice & 3);
  run.old_layout = (choice & 4) ? 1 : 0;
  const std::string key = in.line();
  fuzz::put_file(callbook::family_files(family).index_name, in.rest(), in.rest_size());

  callbook::IndexHeader decoded;
  callbook::decode_index_header(in.rest(), in.rest_size(), run.old_layout == 1, decoded);

  callbook::IndexHeader header;
  int32_t block = -1;
  // The key as the lookups pass it, in a buffer of exactly their size, so
  // that a read past it is caught.
  const size_t key_size = kKeySize[choice & 3];
  std::unique_ptr<char[]> text(new char[key_size]);
  copy_text(text.get(), key_size, key.c_str());
  const callbook::Book book = fuzz::book_of(run);
  if (fuzz::guarded([&] { block = callbook::index_search(book, family, text.get(), header); }) !=
      -1) {
    return 0;
  }
  fuzz::require(memcmp(decoded.text, header.text, sizeof header.text) == 0,
                "the search read another header");
  fuzz::require(header.usable(family), "a search over an unusable header");
  const int64_t b = header.block_size();
  const int64_t last = header.entry_count() > 1 ? (header.entry_count() - 1) * b : 0;
  fuzz::require(block >= 0 && block <= last, "a block outside the index");
  if (last <= INT32_MAX) fuzz::require(block % b == 0, "a block between two blocks");
  return 0;
}
