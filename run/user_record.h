// The caller's record in the host's user file (run/user_file.h gives its
// layouts): the texts of macros $U and $I and the language number.
#pragma once

#include "base/path.h"
#include "run/user_file.h"
#include "platform/file.h"

namespace torvel {

// The user file's bytes as the layout decision reads them, through a File.
class UserFileReader final : public UserFileBytes {
 public:
  explicit UserFileReader(platform::File& file) : file_(file) {}
  bool read_at(int64_t pos, uint8_t* dst, size_t n) override {
    return file_.seek(pos) && file_.read(dst, n) == static_cast<long>(n);
  }
  int64_t length() override { return file_.length(); }
  void will_read(int64_t pos, int64_t n) override { (void)file_.will_read(pos, n); }

 private:
  platform::File& file_;
};

// host_dir + INF.SYS, into path.
void compose_user_file_path(char (&path)[kPathField]);

// kNoRecord: the file holds no record of that number that is the caller's:
// a guest, whose user_call is their own call (`caller` without its SSID, where
// it has a call sign's shape), the first name empty and the language 0. kCannotOpen fills nothing; the
// run tells it once the catalogue is open.
enum class UserRecordRead { kRead, kNoRecord, kCannotOpen };

// Reads record `record_number` (decimal text) of the user file into
// user_call, user_first_name and user_language, where that record, in the
// file's layout (decide_user_layout, with the run's user_layout_setting),
// holds `caller` (argument 1, its SSID aside).
[[nodiscard]] UserRecordRead read_user_record(const char* record_number, const char* caller);

}  // namespace torvel
