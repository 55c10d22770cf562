#include "tools/update/expire.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "tools/common/wording.h"

namespace torvel::update {
namespace {

constexpr std::time_t kDay = 24 * 3600;
constexpr char kLockSuffix[] = ".LCK";

bool alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// CALL or CALL.SSID: one to eight letters or digits, then perhaps a dot and
// one or two digits.
bool dialogue_name(const std::string& name) {
  size_t k = 0;
  while (k < name.size() && alnum(name[k])) ++k;
  if (k == 0 || k > 8) return false;
  if (k == name.size()) return true;
  if (name[k] != '.') return false;
  const size_t digits = name.size() - k - 1;
  if (digits < 1 || digits > 2) return false;
  for (size_t d = k + 1; d < name.size(); ++d) {
    if (name[d] < '0' || name[d] > '9') return false;
  }
  return true;
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

std::string Expired::text() const {
  std::string text = tools::counted(dialogues, "dialogue file") + " and " + tools::counted(locks, "lock file") +
                     " expired";
  if (failed > 0) text += " (" + tools::counted(failed, "file") + " could not be removed)";
  return text;
}

Expired expire_files(const std::string& dir, int dialogue_days, int lock_days, std::time_t now) {
  Expired expired;
  std::unique_ptr<DIR, DirCloser> d(opendir(dir.c_str()));
  if (!d) return expired;
  const int dir_fd = dirfd(d.get());
  std::vector<std::string> dialogues, locks;
  while (const dirent* entry = readdir(d.get())) {
    const std::string name = entry->d_name;
    const size_t suffix = sizeof kLockSuffix - 1;
    if (dialogue_name(name)) {
      dialogues.push_back(name);
    } else if (name.size() > suffix && name.compare(name.size() - suffix, suffix, kLockSuffix) == 0 &&
               dialogue_name(name.substr(0, name.size() - suffix))) {
      locks.push_back(name);
    }
  }
  // An old regular file, not followed through a link.
  auto older_than = [&](const std::string& name, int days, struct stat& st) {
    return fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           now - st.st_mtime > days * kDay;
  };
  struct stat st;
  for (const std::string& name : dialogues) {
    if (!older_than(name, dialogue_days, st)) continue;
    if (unlinkat(dir_fd, name.c_str(), 0) == 0) {
      ++expired.dialogues;
    } else if (errno != ENOENT) {
      ++expired.failed;
    }
  }
  for (const std::string& name : locks) {
    struct stat lock;
    if (!older_than(name, lock_days, lock)) continue;
    const std::string dialogue = name.substr(0, name.size() - (sizeof kLockSuffix - 1));
    if (fstatat(dir_fd, dialogue.c_str(), &st, 0) == 0 && now - st.st_mtime <= lock_days * kDay) {
      continue;  // its dialogue is recent
    }
    const int fd = openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      if (errno != ENOENT) ++expired.failed;
      continue;
    }
    struct stat held;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // Still the file looked at, not one a dialogue made in its place since.
      if (fstat(fd, &held) == 0 && held.st_ino == lock.st_ino && held.st_dev == lock.st_dev) {
        if (unlinkat(dir_fd, name.c_str(), 0) == 0) {
          ++expired.locks;
        } else {
          ++expired.failed;
        }
      }
    } else if (errno != EWOULDBLOCK) {
      ++expired.failed;
    }
    close(fd);
  }
  return expired;
}

}  // namespace torvel::update
