#include "tools/host/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/path.h"
#include "platform/file.h"

namespace torvel::host {
namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

DialogueLock::~DialogueLock() {
  if (fd_ >= 0) close(fd_);
}

DialogueLock::Result DialogueLock::take(const std::string& dialogue_dir, const std::string& call,
                                        std::string* why) {
  if (dialogue_dir.empty()) {
    *why = "no dialogue directory known";
    return Result::kNoLock;
  }
  std::string name;
  for (char c : call) name += c == '-' ? '.' : upper(c);
  const std::string composed = dialogue_dir + name + ".LCK";
  char path[kPathField];
  if (!platform::translate_path(composed.c_str(), path, sizeof path)) {
    *why = "the lock file " + composed + " names no place";
    return Result::kNoLock;
  }
  fd_ = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    *why = std::string("cannot make the lock file ") + path + ": " + strerror(errno);
    return Result::kNoLock;
  }
  int r;
  do {
    r = flock(fd_, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r == 0) return Result::kTaken;
  const bool held = errno == EWOULDBLOCK;
  *why = std::string("cannot lock ") + path + ": " + strerror(errno);
  close(fd_);
  fd_ = -1;
  return held ? Result::kHeld : Result::kNoLock;
}

std::string take_free_ssid(DialogueLock* lock, const std::string& dialogue_dir,
                           const std::string& call, std::string* why) {
  for (int ssid = 1; ssid <= kLastSsid; ++ssid) {
    const std::string candidate = call + "-" + std::to_string(ssid);
    switch (lock->take(dialogue_dir, candidate, why)) {
      case DialogueLock::Result::kTaken: return candidate;
      case DialogueLock::Result::kHeld: break;
      case DialogueLock::Result::kNoLock: return "";
    }
  }
  *why = call + "-1 to " + call + "-" + std::to_string(kLastSsid) + " all have a dialogue going";
  return "";
}

}  // namespace torvel::host
