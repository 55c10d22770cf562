#include "run/user_file.h"

#include <cstring>

#include "base/text.h"

namespace torvel {
namespace {

// Records sampled per layout: the first, the last whole one and 16 between.
constexpr int64_t kSamples = 18;
// A file this small is fetched whole for its samples, in one read.
constexpr int64_t kSampledWhole = 32768;

int64_t whole_records(const UserLayout& layout, int64_t length) {
  return length > 0 ? length / static_cast<int64_t>(layout.record_size) : 0;
}

// Whether the file is whole records of the layout, at least one.
bool fits(const UserLayout& layout, int64_t length) {
  return length > 0 && length % static_cast<int64_t>(layout.record_size) == 0;
}

// Sample i of a layout whose file holds `whole` records (i < kSamples):
// every record of a small file, else records spread evenly from the first to
// the last, so that both layouts' sample i lie near byte i/17 of the file.
int64_t sampled_record(int64_t whole, int64_t i) {
  return whole <= kSamples ? i : i * (whole - 1) / (kSamples - 1);
}

// Whether the call field at pos holds a call sign or nothing.
bool call_field_reads(UserFileBytes& file, int64_t pos) {
  uint8_t call[kUserCallField];
  return file.read_at(pos, call, sizeof call) && (call[0] == '\0' || record_holds_a_call(call));
}

}  // namespace

bool user_call_of(const char* caller, char (&call)[kUserCallField]) {
  size_t n = 0;
  for (; caller[n] != '\0' && caller[n] != '-'; ++n) {
    if (n == kUserCallField - 1) return false;
    call[n] = to_upper_ascii(caller[n]);
  }
  call[n] = '\0';
  return n > 0;
}

bool record_holds_call(const uint8_t* record, const char* call) {
  size_t n = 0;
  for (; call[n] != '\0'; ++n) {
    if (n == kUserCallField - 1) return false;
    if (to_upper_ascii(static_cast<char>(record[kUserCallOffset + n])) != to_upper_ascii(call[n])) {
      return false;
    }
  }
  return record[kUserCallOffset + n] == '\0';
}

bool record_holds_a_call(const uint8_t* record) {
  size_t n = 0;
  for (; n < kUserCallField && record[kUserCallOffset + n] != '\0'; ++n) {
    const unsigned char c = record[kUserCallOffset + n];
    if (!is_ascii_letter(c) && !is_ascii_digit(c)) return false;
  }
  return n >= 1 && n < kUserCallField;
}

const UserLayout* user_layout_named(const char* value) {
  if (strcmp(value, "360") == 0) return &kDosUserLayout;
  if (strcmp(value, "380") == 0) return &kLinuxUserLayout;
  return nullptr;
}

const UserLayout* user_layout_of_size(int record_size) {
  for (const UserLayout* layout : kUserLayouts) {
    if (static_cast<int>(layout->record_size) == record_size) return layout;
  }
  return nullptr;
}

UserLayoutDecision decide_user_layout(UserFileBytes& file, const UserLayout* setting) {
  if (setting != nullptr) return {setting, UserLayoutBasis::kSetting};
  const int64_t length = file.length();
  const int64_t dos_whole = whole_records(kDosUserLayout, length);
  const int64_t linux_whole = whole_records(kLinuxUserLayout, length);
  const bool dos_fits = fits(kDosUserLayout, length);
  const bool linux_fits = fits(kLinuxUserLayout, length);
  if (dos_fits != linux_fits) {
    return {dos_fits ? &kDosUserLayout : &kLinuxUserLayout, UserLayoutBasis::kLength};
  }
  // A layout with no whole record does not read.
  bool dos_reads = dos_whole > 0;
  bool linux_reads = linux_whole > 0;
  if (length <= kSampledWhole) file.will_read(0, length);
  for (int64_t i = 0; i < kSamples && (dos_reads || linux_reads); ++i) {
    const bool dos_sample = dos_reads && i < dos_whole;
    const bool linux_sample = linux_reads && i < linux_whole;
    const int64_t dos_at =
        sampled_record(dos_whole, i) * static_cast<int64_t>(kDosUserLayout.record_size);
    const int64_t linux_at =
        sampled_record(linux_whole, i) * static_cast<int64_t>(kLinuxUserLayout.record_size);
    if (length > kSampledWhole && dos_sample && linux_sample) {
      const int64_t from = dos_at < linux_at ? dos_at : linux_at;
      const int64_t to = dos_at < linux_at ? linux_at : dos_at;
      file.will_read(from, to - from + static_cast<int64_t>(kUserCallField));
    }
    if (dos_sample && !call_field_reads(file, dos_at)) dos_reads = false;
    if (linux_sample && !call_field_reads(file, linux_at)) linux_reads = false;
  }
  if (dos_reads != linux_reads) {
    return {dos_reads ? &kDosUserLayout : &kLinuxUserLayout, UserLayoutBasis::kCallFields};
  }
  return {&kDosUserLayout, dos_reads ? UserLayoutBasis::kBothRead : UserLayoutBasis::kNeitherReads};
}

bool UserFileInMemory::read_at(int64_t pos, uint8_t* dst, size_t n) {
  if (pos < 0 || static_cast<uint64_t>(pos) > size_ || n > size_ - static_cast<size_t>(pos)) {
    return false;
  }
  memcpy(dst, data_ + pos, n);
  return true;
}

bool read_caller_record(UserFileBytes& file, const UserLayout& layout, int64_t number,
                        const char* call, uint8_t (&record)[kLargestUserRecord]) {
  const auto size = static_cast<int64_t>(layout.record_size);
  if (number < 0 || number > INT64_MAX / size - 1) return false;
  return file.read_at(number * size, record, layout.record_size) &&
         record_holds_call(record, call);
}

}  // namespace torvel
