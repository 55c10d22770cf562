// The expiry of old files in the dialogue directory, at every update.
//
// Dialogue files (CALL or CALL.SSID) not written for `dialogue_days` days
// are removed. Lock files (the same names with .LCK, which torvel-host never
// writes to, so their times say only when they were made) older than
// `lock_days` whose dialogue file is gone or as old, and that no process
// holds, are removed while this job holds them, so a dialogue starting then
// finds them held and takes another. Links, directories and other names are
// left alone.
#pragma once

#include <ctime>
#include <string>

namespace torvel::update {

struct Expired {
  int dialogues = 0;
  int locks = 0;
  int failed = 0;  // files that could not be removed

  // "2 dialogue files and 1 lock file expired", and the failures.
  std::string text() const;
};

Expired expire_files(const std::string& dir, int dialogue_days, int lock_days, std::time_t now);

}  // namespace torvel::update
