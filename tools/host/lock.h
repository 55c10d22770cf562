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

  // kHeld when another process holds the lock; kNoLock when no lock file can
  // be made (no dialogue directory known, or one not writable), with the
  // reason in *why.
  enum class Result { kTaken, kHeld, kNoLock };
  Result take(const std::string& dialogue_dir, const std::string& call, std::string* why);

 private:
  int fd_ = -1;
};

// For links that tell no call sign: takes the lock of the first of CALL-1 to
// CALL-99 that no dialogue holds and returns that call, so every connection
// has a dialogue file of its own. "" when all are held or a lock cannot be
// made; *why says which.
std::string take_free_ssid(DialogueLock* lock, const std::string& dialogue_dir,
                           const std::string& call, std::string* why);

inline constexpr int kLastSsid = 99;

}  // namespace torvel::host
