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

// Whether whole is a followed by b.
constexpr bool joins(const char* whole, const char* a, const char* b) {
  for (; *a != '\0'; ++a, ++whole) {
    if (*whole != *a) return false;
  }
  for (; *b != '\0'; ++b, ++whole) {
    if (*whole != *b) return false;
  }
  return *whole == '\0';
}
static_assert(joins(kIndexPath, kDirectory, kIndexName) && joins(kDataPath, kDirectory, kDataName));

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
int32_t search_index(const char* host_dir, const char* call) {
  char path[kPathField];
  if (!compose_path(path, host_dir, kIndexPath)) return -1;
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
    uint8_t spare[kEntrySize];
    const uint8_t* entry =
        index.bytes_at(static_cast<int64_t>(mid) * static_cast<int64_t>(kEntrySize), kEntrySize, spare);
    if (entry == nullptr) return -1;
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

// The station's record where the open brought it (data must stay open while
// it is used), or nullptr when it cannot be read.
const uint8_t* read_record(platform::File& data, const char* host_dir, int32_t number,
                           uint8_t (&spare)[kRecordSize]) {
  char path[kPathField];
  if (number < 0 || !compose_path(path, host_dir, kDataPath)) return nullptr;
  const int64_t at = static_cast<int64_t>(number) * static_cast<int64_t>(kRecordSize);
  if (!data.open(path, platform::File::record(at, kRecordSize))) return nullptr;
  return data.bytes_at(at, kRecordSize, spare);
}

// The text of a field of `size` bytes: up to its NUL, or the whole field
// where the file lacks the terminator.
size_t field_length(const uint8_t* field, size_t size) {
  const void* nul = memchr(field, '\0', size);
  return nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - field) : size;
}

}  // namespace

void lookup(const char* host_dir, char* call) {
  normalise(call);

  // A host_dir too long for the paths leaves both unopened.
  int32_t number = search_index(host_dir, call);
  platform::File data;
  uint8_t spare[kRecordSize];
  const uint8_t* record = number < 0 ? nullptr : read_record(data, host_dir, number, spare);
  // The record's call sign must be the one asked for: an index entry that
  // names another station's record shows nothing.
  const size_t call_length = record != nullptr ? field_length(record, kRecordCallSize) : 0;
  if (record == nullptr || call_length != strlen(call) || memcmp(record, call, call_length) != 0) {
    print_message(Message::kNoWhitePages);
    return;
  }
  const uint8_t* text = record + kRecordTextOffset;
  print_catalogue_line(CatalogueLine::kWhitePagesLabel);
  platform::out_write(reinterpret_cast<const char*>(text),
                      field_length(text, kRecordSize - kRecordTextOffset));
  platform::out_char('\n');
}

}  // namespace torvel::whitepages
