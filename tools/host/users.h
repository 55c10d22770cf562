// What torvel-host reads of the program's installation, as the program itself
// will read it: the user file INF.SYS (to find a caller's record) and the
// dialogue directory (where a lock tells that a call sign's dialogue is going).
#pragma once

#include <string>

namespace torvel::host {

struct InstallationPaths {
  std::string config;        // the program configuration found; "" when none
  std::string users;         // host_dir + INF.SYS, a composed path; "" when unknown
  std::string dialogue_dir;  // the dialogue files' prefix, composed; "" when unknown
  std::string missing;       // while users is "": what the sysop has to mend
};

// Follows the program's configuration to the host configuration as the
// program will: beside the program file that `program` leads to (through
// symbolic links, as the running program sees itself), else its bare name in
// the current directory and along PATH. Paths it cannot learn stay empty.
InstallationPaths find_installation(const std::string& program);

// The number of the first record of INF.SYS whose call text (offset 0) is the
// call sign without its SSID, compared case-blind. -1 when no record holds it,
// -2 when the file cannot be read.
long find_user_record(const std::string& users_path, const std::string& call);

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
