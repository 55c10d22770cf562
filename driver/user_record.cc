/*
 * Fills the run context's user name, call and language from one record of the host's user file.
 * All three are cleared first, so a failed open or an unmatched record leaves empty texts and
 * language 0.
 */
#include "driver/user_record.h"

#include <cstdint>

#include "base/context.h"
#include "base/text.h"
#include "platform/file.h"

namespace torvel {

void compose_user_file_path(char (&path)[kPathField]) {
  copy_text(path, context().host_dir);
  append_text(path, kUserFileName);
}

UserRecordRead read_user_record(const char* record_number, const char* caller) {
  RunContext& run = context();
  run.user_first_name[0] = '\0';
  run.user_call[0] = '\0';
  run.user_language = 0;
  char path[kPathField];
  compose_user_file_path(path);
  const int64_t number = read_decimal(record_number);
  // Bounding by the largest record size keeps the product below from overflowing; a negative or
  // huge number gets offset 0.
  const bool named = number >= 0 && number <= INT64_MAX / static_cast<int64_t>(kLargestUserRecord);
  const int64_t at = named ? number * static_cast<int64_t>(kDosUserLayout.record_size) : 0;
  // The layout, and so the record's size, is told by the bytes.
  platform::File file;
  // The open is tried even for an unusable number, so a failed open stays distinct from a missing
  // record.
  if (!file.open(path, platform::File::record(at))) return UserRecordRead::kCannotOpen;
  char call[kUserCallField];
  uint8_t record[kLargestUserRecord];
  UserFileReader bytes(file);
  const UserLayout* layout =
      named && user_call_of(caller, call) ? choose_user_layout(bytes, number, call, record)
                                          : nullptr;
  if (layout == nullptr) return UserRecordRead::kNoRecord;
  // The texts are cut at their fields' sizes even when the host left no NUL.
  copy_text(run.user_first_name,
            reinterpret_cast<const char*>(record + layout->first_name_offset),
            sizeof run.user_first_name - 1);
  copy_text(run.user_call, reinterpret_cast<const char*>(record + kUserCallOffset),
            sizeof run.user_call - 1);
  // The byte is read as signed: 0xFF gives language -1.
  run.user_language = static_cast<int8_t>(record[layout->language_offset]);
  return UserRecordRead::kRead;
}

}  // namespace torvel
