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
};

// Follows the program's configuration (beside the program, else its bare name
// in the current directory and along PATH) to the host configuration. Paths
// it cannot learn stay empty.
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

  // False only when another process holds the lock. A lock file that cannot
  // be made (no dialogue directory known, or not writable) is no conflict.
  bool take(const std::string& dialogue_dir, const std::string& call);

 private:
  int fd_ = -1;
};

}  // namespace torvel::host
