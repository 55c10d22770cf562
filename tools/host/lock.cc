#include "tools/host/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/call_sign.h"
#include "base/path.h"
#include "base/text.h"
#include "platform/host_path.h"

namespace torvel::host {
namespace {

// The lock file's path of a call: its dialogue file's name in upper case.
bool lock_path(const std::string& dialogue_dir, const std::string& call, char (&path)[kPathField],
               std::string* why) {
  char name[kLongestDialogueName + 1];
  if (!dialogue_file_name(call.c_str(), name, sizeof name)) {
    *why = "'" + call + "' is no call sign";
    return false;
  }
  for (char* c = name; *c; ++c) *c = to_upper_ascii(*c);
  const std::string composed = dialogue_dir + name + ".LCK";
  if (!platform::translate_path(composed.c_str(), path, sizeof path)) {
    *why = "the lock file " + composed + " names no place";
    return false;
  }
  return true;
}

// Why the lock file at path could not be opened, told by what is there.
std::string open_problem(const char* path, int open_errno) {
  struct stat st;
  if (lstat(path, &st) == 0) {
    if (S_ISLNK(st.st_mode)) return "is a symbolic link, not followed";
    if (S_ISDIR(st.st_mode)) return "is a directory";
  }
  return std::string(open_errno == ENOENT ? "cannot be made: " : "cannot be opened: ") +
         strerror(open_errno);
}

}  // namespace

DialogueLock::~DialogueLock() {
  if (fd_ >= 0) close(fd_);
}

void DialogueLock::mark_active() {
  if (fd_ >= 0) (void)futimens(fd_, nullptr);
}

DialogueLock::Result DialogueLock::take(const std::string& dialogue_dir, const std::string& call,
                                        std::string* why) {
  if (dialogue_dir.empty()) {
    *why = "no dialogue directory known";
    return Result::kNoLock;
  }
  char path[kPathField];
  if (!lock_path(dialogue_dir, call, path, why)) return Result::kNoLock;
  // Read and write: over NFS an exclusive lock needs a descriptor open for
  // writing. O_NOCTTY: a device in the file's place must not become the
  // harness's terminal before fstat refuses it.
  fd_ = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    *why = std::string("the lock file ") + path + " " + open_problem(path, errno);
    return Result::kUnusable;
  }
  struct stat st;
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = std::string("the lock file ") + path + " is no regular file";
    close(fd_);
    fd_ = -1;
    return Result::kUnusable;
  }
  int r;
  do {
    r = flock(fd_, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r == 0) {
    // Without it the dialogue is only never asked to give up its place.
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    (void)fcntl(fd_, F_SETLK, &whole);
    mark_active();
    return Result::kTaken;
  }
  const bool held = errno == EWOULDBLOCK;
  *why = std::string("cannot lock ") + path + ": " + strerror(errno);
  close(fd_);
  fd_ = -1;
  return held ? Result::kHeld : Result::kUnusable;
}

FreeSsid take_free_ssid(DialogueLock* lock, const std::string& dialogue_dir,
                        const std::string& call) {
  FreeSsid free;
  int held = 0;
  int unusable = 0;
  std::string first_why;  // the first unusable lock file's reason
  for (int ssid = 1; ssid <= kLastSsid; ++ssid) {
    const std::string candidate = call + "-" + std::to_string(ssid);
    std::string why;
    switch (lock->take(dialogue_dir, candidate, &why)) {
      case DialogueLock::Result::kTaken: free.call = candidate; break;
      case DialogueLock::Result::kHeld: ++held; break;
      case DialogueLock::Result::kUnusable:
        if (unusable++ == 0) {
          free.skipped = candidate + " skipped: " + why;
          first_why = why;
        }
        break;
      case DialogueLock::Result::kNoLock: free.why = why; return free;
    }
    if (!free.call.empty()) break;
  }
  if (!free.call.empty()) {
    if (unusable > 1) {
      free.skipped += " (and " + std::to_string(unusable - 1) +
                      " more SSIDs for lock files that cannot be used)";
    }
    return free;
  }
  free.skipped.clear();
  const std::string range = call + "-1 to " + call + "-" + std::to_string(kLastSsid);
  if (unusable == 0) {
    free.why = range + " all have a dialogue going";
  } else {
    free.why = "no SSID of " + range + " is free: " + std::to_string(held) +
               " have a dialogue going, " + std::to_string(unusable) +
               " an unusable lock file (" + first_why + ")";
  }
  return free;
}

bool ask_longest_idle_to_leave(const std::string& dialogue_dir, const std::string& call,
                               std::string* asked, long* idle_seconds) {
  pid_t longest = 0;
  timespec since = {};
  for (int ssid = 1; ssid <= kLastSsid; ++ssid) {
    const std::string candidate = call + "-" + std::to_string(ssid);
    char path[kPathField];
    std::string why;
    if (!lock_path(dialogue_dir, candidate, path, &why)) return false;
    // Read-only: opening it must neither make a file nor wait on a FIFO.
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    struct flock holder = {};
    holder.l_type = F_WRLCK;
    holder.l_whence = SEEK_SET;
    const bool named = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                       fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK &&
                       holder.l_pid > 0;
    close(fd);
    if (!named) continue;
    const bool older = st.st_mtim.tv_sec != since.tv_sec ? st.st_mtim.tv_sec < since.tv_sec
                                                         : st.st_mtim.tv_nsec < since.tv_nsec;
    if (longest == 0 || older) {
      longest = holder.l_pid;
      since = st.st_mtim;
      *asked = candidate;
    }
  }
  if (longest == 0 || kill(longest, kPlaceWantedSignal) != 0) return false;
  *idle_seconds = static_cast<long>(time(nullptr) - since.tv_sec);
  return true;
}

}  // namespace torvel::host
