#include "callbook/index.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "run/fatal.h"
#include "base/text.h"
#include "platform/bytes.h"
#include "platform/file.h"

namespace torvel::callbook {
namespace {

// The largest entry of any family.
constexpr size_t kEntryBuffer = 42;

int64_t clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// An index the search cannot use ends the run like an unreadable entry. The
// name family names no path here.
[[noreturn]] void refuse(Family family, const char* path) {
  if (family == Family::kName) fail_read(path);
  fail_index_read(path);
}

// The header's three numbers as its slots hold them, each read once.
struct HeaderNumbers {
  int64_t block;
  int64_t count;
  int64_t size;
};

HeaderNumbers read_numbers(const IndexHeader& header) {
  return {read_decimal(header.text + kBlockSlot), read_decimal(header.text + kCountSlot),
          read_decimal(header.text + kSizeSlot)};
}

bool usable_numbers(const HeaderNumbers& n, Family family) {
  return n.block > 0 && n.block <= INT32_MAX && n.count >= 0 && n.count <= INT16_MAX &&
         n.size > 0 && n.size <= family_files(family).max_entry_size;
}

}  // namespace

int32_t IndexHeader::block_size() const {
  return static_cast<int32_t>(clamp(read_decimal(text + kBlockSlot), INT32_MIN, INT32_MAX));
}

int16_t IndexHeader::entry_count() const {
  return static_cast<int16_t>(clamp(read_decimal(text + kCountSlot), INT16_MIN, INT16_MAX));
}

int16_t IndexHeader::entry_size() const {
  return static_cast<int16_t>(clamp(read_decimal(text + kSizeSlot), INT16_MIN, INT16_MAX));
}

bool IndexHeader::usable(Family family) const { return usable_numbers(read_numbers(*this), family); }

void decode_index_header(const uint8_t* bytes, size_t size, bool old_layout, IndexHeader& header) {
  memset(header.text, 0, sizeof header.text);
  if (!old_layout) {
    memcpy(header.text, bytes, size < kTextHeaderSize ? size : kTextHeaderSize);
    return;
  }
  uint8_t raw[kOldHeaderSize] = {};
  memcpy(raw, bytes, size < kOldHeaderSize ? size : kOldHeaderSize);
  unsigned block = platform::GetFixed16(raw + kOldBlockOffset);
  int count = static_cast<int16_t>(platform::GetFixed16(raw + kOldCountOffset));
  int entry = static_cast<int16_t>(platform::GetFixed16(raw + kOldSizeOffset));
  snprintf(header.text + kBlockSlot, kCountSlot - kBlockSlot, "%u", block);
  snprintf(header.text + kCountSlot, kSizeSlot - kCountSlot, "%d", count);
  snprintf(header.text + kSizeSlot, kTextHeaderSize - kSizeSlot, "%d", entry);
}

int compare_index_entry(Family family, const char* key, const char* entry, size_t entry_size) {
  if (entry_size > kEntryBuffer) entry_size = kEntryBuffer;
  if (family == Family::kName) {
    for (size_t i = 0; i < entry_size; ++i) {
      auto k = static_cast<unsigned char>(key[i]);
      auto e = static_cast<unsigned char>(entry[i]);
      if (k != e) return k < e ? -1 : 1;
      if (k == '\0') return 0;
    }
    // Equal over the whole entry, which may be cut from a longer name: the
    // block may lie after the key's first line, so look before it.
    return -1;
  }
  // The entry is compared where it lies, as the text it holds up to its
  // first NUL or its end.
  const record::FieldText text = {entry, entry_size};
  switch (family) {
    case Family::kCall: {
      // The call-sign order reads six characters at most, stopping at a NUL.
      if (entry_size >= kCallKeySize - 1) return compare_call_signs(key, entry);
      char call[kCallKeySize] = {};
      memcpy(call, entry, entry_size < kCallKeySize - 1 ? entry_size : kCallKeySize - 1);
      return compare_call_signs(key, call);
    }
    case Family::kState:
      return record::compare_field(key, text, SIZE_MAX);
    case Family::kZip:
      return record::compare_field(key, text, record::kZipChars);
    case Family::kName:
      break;
  }
  return 0;
}

int32_t index_search(const Book& book, Family family, const char* key, IndexHeader& header) {
  char path[kPathField];
  if (!compose_callbook_path(book, path, family_files(family).index_name)) fail_open(path);
  const bool old_layout = book.old_layout;
  const size_t header_size = old_layout ? kOldHeaderSize : kTextHeaderSize;
  platform::File file;
  // The header is a record at the start, read with the open: the page that
  // brings it holds the first entries too, and the whole of a small book's
  // index, whose probes then need no read of their own.
  if (!file.open(path, platform::File::record(0))) fail_open(path);

  uint8_t raw[kTextHeaderSize] = {};
  long got = file.read(raw, header_size);
  decode_index_header(raw, got > 0 ? static_cast<size_t>(got) : 0, old_layout, header);
  // Usable numbers need no clamping: they are the accessors' values.
  const HeaderNumbers numbers = read_numbers(header);
  if (!usable_numbers(numbers, family)) refuse(family, path);

  const auto entry_size = static_cast<int16_t>(numbers.size);
  uint8_t spare[kEntryBuffer];
  auto probe = [&](int16_t mid) {
    int64_t pos = static_cast<int64_t>(header_size) + static_cast<int64_t>(mid) * entry_size;
    const uint8_t* entry = file.bytes_at(pos, static_cast<size_t>(entry_size), spare);
    if (entry == nullptr) refuse(family, path);
    return compare_index_entry(family, key, reinterpret_cast<const char*>(entry),
                               static_cast<size_t>(entry_size));
  };
  // A call sign has one record. A surname without given name has as many
  // lines as stations, and their equal entries can span blocks: like state and
  // ZIP keys it steps left, so the search starts before its first line.
  bool equal_ends = family == Family::kCall;
  auto remaining = [&](int16_t first, int16_t last) {
    const int64_t bytes = (static_cast<int64_t>(last) - first + 1) * entry_size;
    int64_t pos = static_cast<int64_t>(header_size) + static_cast<int64_t>(first) * entry_size;
    if (!file.will_probe(pos, bytes)) refuse(family, path);
  };
  int16_t lo = bisect_entries(static_cast<int16_t>(numbers.count), equal_ends, probe, remaining);
  file.close();
  return static_cast<int32_t>(
      clamp(static_cast<int64_t>(lo) * numbers.block, 0, INT32_MAX));
}

}  // namespace torvel::callbook
