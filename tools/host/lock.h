// The lock torvel-host holds in the dialogue directory while a call sign's
// dialogue runs, and the choice of a free SSID for links that tell no call.
#pragma once

#include <csignal>
#include <string>

namespace torvel::host {

// A lock held while a call sign's dialogue runs: an exclusive flock on
// CALL.SSID.LCK (upper case, the dialogue file's name, base/call_sign.h) in
// the dialogue directory. The system drops it when the holder ends, however it
// ends, so a lock never outlives its dialogue; the file itself stays. The
// holder also takes a record lock on the whole file, through which the system
// names the holding process to others (flock names none).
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

  // Tells a caller who finds no place free how long this dialogue has been
  // idle: the lock file's time of change is that of the user's last line.
  void mark_active();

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

// The signal that asks a dialogue to give up its place to a new caller.
inline constexpr int kPlaceWantedSignal = SIGUSR1;

// For a --free-ssid caller who finds every SSID of CALL held: asks the holder
// that has been idle longest (by mark_active) to end, with
// kPlaceWantedSignal. Only holders whose record lock names their process are
// asked, so nothing but a dialogue of this harness is ever signalled. *asked
// is the SSID's call and *idle_seconds its idle time; false when none could
// be asked.
bool ask_longest_idle_to_leave(const std::string& dialogue_dir, const std::string& call,
                               std::string* asked, long* idle_seconds);

}  // namespace torvel::host
