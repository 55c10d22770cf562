#include "driver/user_record.h"

#include <cstdint>

#include "driver/context.h"
#include "driver/fatal.h"
#include "driver/text.h"
#include "platform/file.h"

namespace torvel {

int read_user_record(const char* record_number, bool quiet) {
  RunContext& run = context();
  char path[kPathField];
  copy_text(path, run.host_dir);
  append_text(path, kUserFileName);
  platform::File file;
  if (!file.open(path)) {
    if (quiet) return -1;
    fail_open(path);
  }
  // A negative record number, or one whose position would not fit, names no record.
  int64_t number = read_decimal(record_number);
  uint8_t record[kUserRecordSize];
  bool whole = number >= 0 && number <= INT64_MAX / static_cast<int64_t>(kUserRecordSize) &&
               file.seek(number * static_cast<int64_t>(kUserRecordSize)) &&
               file.read(record, sizeof record) == static_cast<long>(sizeof record);
  if (!whole) {
    run.user_text139[0] = '\0';
    run.user_call[0] = '\0';
    return 0;
  }
  // The texts are cut at their fields' sizes even when the host left no NUL.
  copy_text(run.user_text139, reinterpret_cast<const char*>(record + kUserText139Offset),
            sizeof run.user_text139 - 1);
  copy_text(run.user_call, reinterpret_cast<const char*>(record + kUserCallOffset),
            sizeof run.user_call - 1);
  run.user_language = static_cast<int8_t>(record[kUserLanguageOffset]);
  return 1;
}

}  // namespace torvel
