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

UserRecordRead read_user_record(const char* record_number) {
  RunContext& run = context();
  char path[kPathField];
  compose_user_file_path(path);
  // A negative record number, or one whose position would not fit, names no record.
  int64_t number = read_decimal(record_number);
  const bool named = number >= 0 && number <= INT64_MAX / static_cast<int64_t>(kUserRecordSize);
  const int64_t at = named ? number * static_cast<int64_t>(kUserRecordSize) : 0;
  // The record is fetched with the open, with what follows it up to 4 KiB:
  // the INF.SYS of a small host ends within that, and a read that comes out
  // short tells a regular file without an fstat.
  platform::File file;
  if (!file.open(path, platform::File::Mode::kBinary, platform::File::Links::kFollow,
                 {at, platform::File::kOneRead})) {
    return UserRecordRead::kCannotOpen;
  }
  uint8_t record[kUserRecordSize];
  bool whole = named && file.seek(at) &&
               file.read(record, sizeof record) == static_cast<long>(sizeof record);
  if (!whole) {
    run.user_first_name[0] = '\0';
    run.user_call[0] = '\0';
    return UserRecordRead::kNoRecord;
  }
  // The texts are cut at their fields' sizes even when the host left no NUL.
  copy_text(run.user_first_name, reinterpret_cast<const char*>(record + kUserFirstNameOffset),
            sizeof run.user_first_name - 1);
  copy_text(run.user_call, reinterpret_cast<const char*>(record + kUserCallOffset),
            sizeof run.user_call - 1);
  run.user_language = static_cast<int8_t>(record[kUserLanguageOffset]);
  return UserRecordRead::kRead;
}

}  // namespace torvel
