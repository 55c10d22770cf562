// The lock torvel-host holds in the dialogue directory while a call sign's
// dialogue runs, and the choice of a free SSID for links that tell no call.
#pragma once

#include <string>

namespace torvel::host {

// A lock held while a call sign's dialogue runs: an exclusive flock on
// CALL.SSID.LCK (upper case, "-" as ".", like the dialogue file's name) in the
// dialogue directory. The system drops it when the holder ends, however it
// ends, so a lock never outlives its dialogue; the file itself stays.
class DialogueLock {
 public:
  DialogueLock() = default;
  ~DialogueLock();
  DialogueLock(const DialogueLock&) = delete;
  DialogueLock& operator=(const DialogueLock&) = delete;

  // The lock file is opened as the program opens the dialogue file: a
  // symbolic link in its place is not followed, and only a regular file is
  // taken (a FIFO or a device is refused without waiting on it). kHeld when
  // another process holds the lock; kUnusable when this lock file cannot be
  // used (a link, a directory, no regular file, one that cannot be made or
  // opened); kNoLock when no call's lock can be (no dialogue directory known,
  // or its path names no place). *why says which, but for kTaken.
  enum class Result { kTaken, kHeld, kUnusable, kNoLock };
  Result take(const std::string& dialogue_dir, const std::string& call, std::string* why);

 private:
  int fd_ = -1;
};

// For links that tell no call sign: takes the lock of the first of CALL-1 to
// CALL-99 that no dialogue holds and whose lock file can be used, so every
// connection has a dialogue file of its own. One unusable lock file costs
// only its own SSID.
struct FreeSsid {
  std::string call;     // CALL-n taken; "" when none can be had
  std::string why;      // while call is "": the reason
  std::string skipped;  // with call: the SSIDs passed over, the first one's reason; "" for none
};
FreeSsid take_free_ssid(DialogueLock* lock, const std::string& dialogue_dir,
                        const std::string& call);

inline constexpr int kLastSsid = 99;

}  // namespace torvel::host
