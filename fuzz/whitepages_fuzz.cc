// The white pages: an index and a data file of any bytes, asked for a typed
// call sign and for the call signs the index itself lists. The first line is
// the call sign, the next two bytes the index length (little-endian), then
// the index and then the data file.
#include <cstring>

#include "fuzz/support.h"
#include "platform/bytes.h"
#include "whitepages/whitepages.h"

using namespace torvel;

namespace {

// The lookups that show a record pass field 0, at most 6 characters, compacted.
void look_up(const RunContext& run, const char* text) {
  char call[7] = {};
  strncpy(call, text, sizeof call - 1);
  whitepages::lookup(run.host_dir(), call);
  fuzz::require(strlen(call) <= 6, "the call sign grew");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RunContext run;
  fuzz::begin_run(run);
  fuzz::Input in(data, size);
  const std::string typed = in.line();
  uint8_t length_bytes[2] = {in.byte(), in.byte()};
  size_t index_size = platform::GetFixed16(length_bytes);
  if (index_size > in.rest_size()) index_size = in.rest_size();
  const std::string index(reinterpret_cast<const char*>(in.rest()), index_size);
  const std::string records(reinterpret_cast<const char*>(in.rest()) + index_size,
                            in.rest_size() - index_size);
  fuzz::put_file("wp/MOLK_WP.NDX", index);
  fuzz::put_file("wp/MOLK_WP.DAT", records);

  look_up(run, typed.c_str());
  for (size_t at = 0; at + whitepages::kEntrySize <= index.size() && at < 16 * 11;
       at += whitepages::kEntrySize) {
    char listed[whitepages::kEntryCallSize + 1] = {};
    memcpy(listed, index.data() + at, whitepages::kEntryCallSize);
    look_up(run, listed);
  }
  return 0;
}
