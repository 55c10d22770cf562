#include "base/user_file.h"

#include <cstring>

#include "base/text.h"

namespace torvel {
namespace {

// How many records a layout's records are probed for call signs when the
// length cannot tell the layout.
constexpr int kFollowingProbes = 2;
constexpr int kFileProbes = 16;

bool size_divides(const UserLayout& layout, int64_t length) {
  return length > 0 && length % static_cast<int64_t>(layout.record_size) == 0;
}

// Whether the records first to first + count - 1 that the file holds all read
// as call signs, and at least one is there.
bool records_look_valid(UserFileBytes& file, const UserLayout& layout, int64_t first, int count) {
  int seen = 0;
  uint8_t call[kUserCallField];
  for (int64_t n = first; n < first + count; ++n) {
    if (!file.read_at(n * static_cast<int64_t>(layout.record_size), call, sizeof call)) break;
    if (!record_call_looks_valid(call)) return false;
    ++seen;
  }
  return seen > 0;
}

// Of two layouts that both fit, the one the file's shape shows.
const UserLayout* decide_between(UserFileBytes& file, int64_t first_probe, int probes) {
  const int64_t length = file.length();
  const bool dos = size_divides(kDosUserLayout, length);
  const bool linux_build = size_divides(kLinuxUserLayout, length);
  if (dos != linux_build) return dos ? &kDosUserLayout : &kLinuxUserLayout;
  const bool dos_calls = records_look_valid(file, kDosUserLayout, first_probe, probes);
  const bool linux_calls = records_look_valid(file, kLinuxUserLayout, first_probe, probes);
  if (linux_calls && !dos_calls) return &kLinuxUserLayout;
  return &kDosUserLayout;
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

bool record_call_looks_valid(const uint8_t* record) {
  size_t n = 0;
  bool letter = false;
  bool digit = false;
  for (; n < kUserCallField && record[kUserCallOffset + n] != '\0'; ++n) {
    const unsigned char c = record[kUserCallOffset + n];
    letter = letter || is_ascii_letter(c);
    digit = digit || is_ascii_digit(c);
    if (!is_ascii_letter(c) && !is_ascii_digit(c)) return false;
  }
  return n >= 3 && n < kUserCallField && letter && digit;
}

const UserLayout* choose_user_layout(UserFileBytes& file, int64_t number, const char* call,
                                     uint8_t (&record)[kLargestUserRecord]) {
  if (number < 0 || number > INT64_MAX / static_cast<int64_t>(kLargestUserRecord) - 1) {
    return nullptr;
  }
  // A file of whole records of one size only is in that layout; a file that
  // both sizes divide, or one being written, is told by the caller's record.
  const int64_t length = file.length();
  const bool dos_only = size_divides(kDosUserLayout, length) &&
                        !size_divides(kLinuxUserLayout, length);
  const bool linux_only = size_divides(kLinuxUserLayout, length) &&
                          !size_divides(kDosUserLayout, length);
  const UserLayout* holding[2] = {};
  uint8_t bytes[2][kLargestUserRecord];
  int found = 0;
  for (const UserLayout* layout : kUserLayouts) {
    if ((dos_only && layout != &kDosUserLayout) || (linux_only && layout != &kLinuxUserLayout)) {
      continue;
    }
    if (file.read_at(number * static_cast<int64_t>(layout->record_size), bytes[found],
                     layout->record_size) &&
        record_holds_call(bytes[found], call)) {
      holding[found++] = layout;
    }
  }
  if (found == 0) return nullptr;
  int chosen = 0;
  if (found == 2 && decide_between(file, number + 1, kFollowingProbes) != holding[0]) chosen = 1;
  memcpy(record, bytes[chosen], holding[chosen]->record_size);
  return holding[chosen];
}

const UserLayout* user_file_layout(UserFileBytes& file) {
  uint8_t first[kUserCallField];
  if (!file.read_at(0, first, 1)) return nullptr;
  return decide_between(file, 0, kFileProbes);
}

}  // namespace torvel
