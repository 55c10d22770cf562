#include "whitepages/whitepages.h"

#include <cstdint>
#include <cstring>

#include "run/catalogue.h"
#include "base/path.h"
#include "base/text.h"
#include "platform/bytes.h"
#include "platform/file.h"
#include "platform/output.h"

namespace torvel::whitepages {
namespace {

// Leading blanks skipped, then the run of letters and digits: a compacted call
// sign loses its trailing blanks, a portable suffix such as "/M" is cut off.
void normalise(char* call) {
  const char* p = call;
  while (*p == ' ') ++p;
  size_t n = 0;
  while (is_ascii_letter(static_cast<unsigned char>(p[n])) ||
         is_ascii_digit(static_cast<unsigned char>(p[n]))) {
    ++n;
  }
  memmove(call, p, n);
  call[n] = '\0';
}

// The call-sign text of an entry or record, held to its field even where the
// file lacks the terminator.
template <size_t N>
void take_call(char (&dst)[N], const uint8_t* src) {
  copy_text(dst, reinterpret_cast<const char*>(src), N - 1);
}

// call against an entry's call sign, as strcmp against the field's text
// would order them (unsigned bytes; the field ends at its NUL or after
// kEntryCallSize bytes), but without copying the field out first: the
// bisection compares one entry a probe.
int compare_entry_call(const char* call, const uint8_t* entry) {
  for (size_t i = 0; i < kEntryCallSize; ++i) {
    const auto k = static_cast<unsigned char>(call[i]);
    const unsigned char e = entry[i];
    if (k != e) return k < e ? -1 : 1;
    if (k == '\0') return 0;
  }
  return call[kEntryCallSize] == '\0' ? 0 : 1;
}

// The record number listed for call; negative when there is none. The index is
// sorted in byte order.
int32_t search_index(const char* dir, const char* call) {
  char path[kPathField];
  if (!compose_path(path, dir, kIndexName)) return -1;
  platform::File index;
  if (!index.open(path, platform::File::kBisection)) return -1;
  int64_t length = index.length();
  if (length < 0) return -1;
  int64_t entries = length / static_cast<int64_t>(kEntrySize);
  int32_t count = entries > INT32_MAX ? INT32_MAX : static_cast<int32_t>(entries);

  int32_t lo = 0;
  int32_t hi = count;
  int32_t mid = count / 2;
  bool last_step = false;
  bool final_probe = false;
  for (;;) {
    // Every later probe lies in lo to hi.
    const int64_t bytes = (static_cast<int64_t>(hi) - lo + 1) * static_cast<int64_t>(kEntrySize);
    if (!index.will_probe(static_cast<int64_t>(lo) * static_cast<int64_t>(kEntrySize), bytes)) {
      return -1;
    }
    uint8_t entry[kEntrySize];
    if (!index.seek(static_cast<int64_t>(mid) * static_cast<int64_t>(kEntrySize)) ||
        index.read(entry, sizeof entry) != static_cast<long>(sizeof entry)) {
      return -1;
    }
    const int order = compare_entry_call(call, entry);
    if (order == 0) {
      return static_cast<int32_t>(platform::GetFixed32(entry + kEntryRecordOffset));
    }
    if (final_probe) return -1;
    if (order < 0) {
      hi = mid;
    } else {
      lo = mid;
    }
    int32_t d = hi - lo;
    if (d < 1) return -1;
    if (d > 1) {
      mid = lo + d / 2;
    } else if (!last_step) {
      // No midpoint reaches lo itself (entry 0 above all): probe it, then hi.
      last_step = true;
      mid = lo;
    } else {
      final_probe = true;
      mid = hi;
    }
  }
}

bool read_record(const char* dir, int32_t number, uint8_t (&record)[kRecordSize]) {
  char path[kPathField];
  if (number < 0 || !compose_path(path, dir, kDataName)) return false;
  const int64_t at = static_cast<int64_t>(number) * static_cast<int64_t>(kRecordSize);
  platform::File data;
  if (!data.open(path, platform::File::record(at, kRecordSize))) return false;
  return data.seek(at) && data.read(record, sizeof record) == static_cast<long>(sizeof record);
}

}  // namespace

void lookup(const char* host_dir, char* call) {
  normalise(call);

  char dir[kPathField];
  if (!compose_path(dir, host_dir, kDirectory)) {
    print_message(Message::kNoWhitePages);
    return;
  }
  int32_t number = search_index(dir, call);
  uint8_t record[kRecordSize];
  if (number < 0 || !read_record(dir, number, record)) {
    print_message(Message::kNoWhitePages);
    return;
  }
  char record_call[kRecordCallSize + 1];
  take_call(record_call, record);
  if (strcmp(record_call, call) != 0) {
    print_message(Message::kNoWhitePages);
    return;
  }
  char text[kRecordSize - kRecordTextOffset + 1];
  copy_text(text, reinterpret_cast<const char*>(record + kRecordTextOffset), sizeof text - 1);
  print_catalogue_line(CatalogueLine::kWhitePagesLabel);
  platform::out_text(text);
  platform::out_char('\n');
}

}  // namespace torvel::whitepages
