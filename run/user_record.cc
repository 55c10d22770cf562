#include "run/user_record.h"

#include <cstdint>

#include "base/call_sign.h"
#include "run/context.h"
#include "base/text.h"
#include "platform/file.h"

namespace torvel {

void compose_user_file_path(char (&path)[kPathField]) {
  // The host's directory is never too long for the name joined to it: the
  // configuration's reader refuses a longer one.
  (void)compose_path(path, context().host_dir(), kUserFileName);
}

namespace {

// A guest is greeted by their own call: argument 1 without its SSID, in
// capitals as the user file keeps calls, where it has a call sign's shape.
UserRecordRead as_guest(const char* caller) {
  char* call = context().user_call;
  if (!looks_like_call_sign(caller)) return UserRecordRead::kNoRecord;
  size_t n = 0;
  for (; caller[n] != '\0' && caller[n] != '-'; ++n) call[n] = to_upper_ascii(caller[n]);
  call[n] = '\0';
  return UserRecordRead::kNoRecord;
}

}  // namespace

UserRecordRead read_user_record(const char* record_number, const char* caller) {
  RunContext& run = context();
  run.user_first_name[0] = '\0';
  run.user_call[0] = '\0';
  run.user_language = 0;
  char path[kPathField];
  compose_user_file_path(path);
  const UserLayout* setting = user_layout_of_size(run.user_layout_setting);
  const int64_t number = read_decimal(record_number);
  const bool named = number >= 0 && number <= INT64_MAX / static_cast<int64_t>(kLargestUserRecord);
  // The open fetches the page where the record lies in the likelier layout.
  const UserLayout& likely = setting != nullptr ? *setting : kDosUserLayout;
  platform::File file;
  const int64_t at = named ? number * static_cast<int64_t>(likely.record_size) : 0;
  if (!file.open(path, platform::File::record(at))) return UserRecordRead::kCannotOpen;
  char call[kUserCallField];
  if (!named || !user_call_of(caller, call)) return as_guest(caller);
  UserFileReader bytes(file);
  // Taken from that page before the layout's samples fetch others; used only
  // where it is the file's layout.
  uint8_t record[kLargestUserRecord];
  const bool likely_holds = read_caller_record(bytes, likely, number, call, record);
  const UserLayout& layout = *decide_user_layout(bytes, setting).layout;
  const bool holds = &layout == &likely ? likely_holds
                                        : read_caller_record(bytes, layout, number, call, record);
  if (!holds) return as_guest(caller);
  // The texts are cut at their fields' sizes even when the host left no NUL.
  copy_text(run.user_first_name,
            reinterpret_cast<const char*>(record + layout.first_name_offset),
            sizeof run.user_first_name - 1);
  copy_text(run.user_call, reinterpret_cast<const char*>(record + kUserCallOffset),
            kUserCallField - 1);
  run.user_language = static_cast<int8_t>(record[layout.language_offset]);
  return UserRecordRead::kRead;
}

}  // namespace torvel
