#include "tools/mkbook/switch.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tools/mkbook/file_set.h"

namespace torvel::mkbook {
namespace {

namespace fs = std::filesystem;

// is_build_name cuts names by this width, so it must match the default format of stamp: 8 digits,
// a T and 6 digits.
constexpr size_t kStampChars = 15;  // YYYYMMDDTHHMMSS
constexpr int kMostBuildsASecond = 1000;

// UTC keeps a change of the local clock from giving the same name twice. The buffer must hold the
// longest format in use: the lock's "2026-12-20 10:15:00 UTC" takes 23 characters and a NUL.
std::string stamp(std::time_t now, const char* format = "%Y%m%dT%H%M%S") {
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, format, &utc);
  return text;
}

// Empty text is refused, so a name ending in a bare "-" is no build.
bool all_digits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Whether `name` is one of the builds of the link named `base`.
bool is_build_name(const std::string& name, const std::string& base) {
  // The length test comes first because the indexing below relies on it. With base "callbook" a
  // name needs 8 + 1 + 15 = 24 characters, so "callbook.lock" with 13 ends here.
  if (name.size() < base.size() + 1 + kStampChars || name.compare(0, base.size(), base) != 0 ||
      name[base.size()] != '.') {
    return false;
  }
  std::string s = name.substr(base.size() + 1);
  // Only the shape counts, not the calendar. What passes may be deleted by switch_link, so
  // loosening this test widens what is removed.
  if (!all_digits(s.substr(0, 8)) || s[8] != 'T' || !all_digits(s.substr(9, 6))) return false;
  std::string rest = s.substr(kStampChars);
  // What follows the stamp is nothing or the number new_build_dir adds: "20261220T101500-2" leaves
  // "-2".
  return rest.empty() || (rest[0] == '-' && all_digits(rest.substr(1)));
}

// The new link is made as link + kSwitchMark + the process number and
// renamed over the link.
constexpr char kSwitchMark[] = ".switch";

// Removes the new links that builders of the link named `base` in `parent`
// left when they were killed before their rename: a link of that name that
// leads to one of its builds. Called holding the link's lock, which every
// switch holds from before it makes its link to after the rename, so none
// of them can belong to a builder still running (whatever process now has
// its number).
void remove_dead_switch_links(const fs::path& parent, const std::string& base, Diagnostics& diag) {
  const std::string prefix = base + kSwitchMark;
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0 || !all_digits(name.substr(prefix.size()))) {
      continue;
    }
    std::error_code bad;
    if (!it->is_symlink(bad)) continue;
    const fs::path target = fs::read_symlink(it->path(), bad);
    if (bad || !is_build_name(target.string(), base)) continue;
    if (fs::remove(it->path(), bad)) {
      diag.warning(0, "removed " + it->path().string() +
                          ", the new link of a build killed before its switch");
    } else if (bad) {
      diag.warning(0, "cannot remove " + it->path().string() +
                          ", the new link of a build killed before its switch: " + bad.message());
    }
  }
}

// A bare "callbook" has an empty parent path, which cannot be opened as a directory; "." stands
// for it.
fs::path parent_of(const fs::path& link) {
  fs::path parent = link.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// The mask drops the file type bits: 040700 prints as "0700".
std::string octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

}  // namespace

BuildLock::~BuildLock() {
  if (fd_ < 0) return;
  // What the lock says names a build that runs: emptied when none does, so
  // that a sysop who reads it is not told of one that has ended.
  (void)ftruncate(fd_, 0);
  close(fd_);
}

bool BuildLock::acquire(const std::string& link, const std::string& what, Diagnostics& diag) {
  const std::string name = file_name(link);
  // Opening a device or a FIFO could block or act; only a regular file is a lock.
  struct stat st;
  // A name that cannot be looked at counts as free, so that open creates it or reports the reason.
  bool regular = lstat(name.c_str(), &st) != 0 || S_ISREG(st.st_mode);
  int fd = -1;
  if (regular) {
    // No O_TRUNC here: until flock succeeds the contents are another holder's, and the refusal
    // below quotes them. O_NOFOLLOW makes a link fail with ELOOP, which goes on to the "not a
    // regular file" message.
    fd = open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kFileMode);
    if (fd < 0 && errno != ELOOP) {
      diag.error(0, "cannot open the lock " + name + ": " + std::strerror(errno));
      return false;
    }
    // The name may have changed hands since lstat, so the opened file itself is checked.
    regular = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  }
  if (!regular) {
    if (fd >= 0) close(fd);
    diag.error(0, "will not lock " + name + ": it is not a regular file; only builds of " + link +
                      " write that name, so remove what stands there");
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved at once, since pread and close may overwrite errno.
    int error = errno;
    char holder[256] = {};
    ssize_t n = pread(fd, holder, sizeof holder - 1, 0);
    close(fd);
    // Empty when the holder has locked the file but not yet written into it; the message then
    // names the lock file instead.
    std::string who = n > 0 ? std::string(holder, static_cast<size_t>(n)) : "";
    while (!who.empty() && (who.back() == '\n' || who.back() == '\r')) who.pop_back();
    if (error != EWOULDBLOCK) {
      diag.error(0, "cannot lock " + name + ": " + std::strerror(error));
    } else {
      diag.error(0, "another build of " + link + " is running (" +
                        (who.empty() ? "it holds " + name : who) +
                        "); start this one when it has ended");
    }
    return false;
  }
  std::string me = "process " + std::to_string(getpid()) + ", started " +
                   stamp(std::time(nullptr), "%Y-%m-%d %H:%M:%S UTC") + ", building " + what +
                   "\n";
  // Who holds it is for the message only; a lock that says nothing still locks.
  if (ftruncate(fd, 0) != 0 || pwrite(fd, me.data(), me.size(), 0) < 0) {
    diag.warning(0, "cannot write into the lock " + name + ": " + std::strerror(errno));
  }
  // Set only on success, so a refused attempt leaves the destructor nothing to close.
  fd_ = fd;
  return true;
}

// Names are built by appending to the link: "callbook/" would put the lock at "callbook/.lock",
// inside the build. A lone "/" is kept.
std::string without_trailing_separators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string switch_problem(const std::string& link) {
  struct stat st;
  // lstat judges the link itself, so one that leads nowhere can still be switched.
  if (lstat(link.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return "";
    std::string base = fs::path(link).filename().string();
    return link + " is " + (S_ISDIR(st.st_mode) ? "a directory" : "a file") +
           ", not a link to a build; make it one once (users then meet no" +
           " callbook for that moment): mv " + link + " " + link + ".first && ln -s " + base +
           ".first " + link;
  }
  // Nothing there yet is the first build, and switch_link will create the link.
  if (errno == ENOENT) return "";
  return "cannot look at " + link + ": " + std::strerror(errno);
}

std::string new_build_dir(const std::string& link, std::time_t now, Diagnostics& diag) {
  std::string problem = switch_problem(link);
  if (!problem.empty()) {
    diag.error(0, problem);
    return "";
  }
  for (int n = 1; n <= kMostBuildsASecond; ++n) {
    // The stamp stays that of `now` through all tries; only the suffix grows, from none to "-2"
    // and up to "-1000".
    std::string dir = link + "." + stamp(now) + (n == 1 ? "" : "-" + std::to_string(n));
    // Made here or taken: a name that exists is another build's.
    if (mkdir(dir.c_str(), kDirectoryMode) == 0) {
      // mkdir's mode is reduced by the umask; chmod sets it in full.
      if (chmod(dir.c_str(), kDirectoryMode) == 0) return dir;
      diag.error(0, "cannot set the mode of " + dir + ": " + std::strerror(errno));
      rmdir(dir.c_str());
      return "";
    }
    if (errno != EEXIST) {
      diag.error(0, "cannot create " + dir + ": " + std::strerror(errno));
      return "";
    }
  }
  diag.error(0, "cannot create a build directory beside " + link + ": " +
                    std::to_string(kMostBuildsASecond) + " names of this second are taken");
  return "";
}

bool switch_link(const std::string& link, const std::string& build_dir, bool remove_previous,
                 SwitchResult& result, Diagnostics& diag,
                 const std::function<void()>& switched) {
  fs::path parent = parent_of(link);
  std::string base = fs::path(link).filename().string();
  std::error_code ec;
  fs::path before = fs::read_symlink(link, ec);
  if (!ec) result.previous = (parent / before).lexically_normal().string();
  // The build's own entry, before a link can lead to it.
  std::string problem = sync_directory(parent.string());
  if (!problem.empty()) {
    diag.error(0, problem);
    return false;
  }
  remove_dead_switch_links(parent, base, diag);
  // Relative, so the installation can be moved or seen from a chroot whole.
  std::string temporary = link + kSwitchMark + std::to_string(getpid());
  std::remove(temporary.c_str());
  std::string target = fs::path(build_dir).filename().string();
  if (symlink(target.c_str(), temporary.c_str()) != 0) {
    diag.error(0, "cannot make the link " + temporary + ": " + std::strerror(errno));
    return false;
  }
  sigset_t stopping, before_switch;
  sigemptyset(&stopping);
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&stopping, signal);
  if (switched) sigprocmask(SIG_BLOCK, &stopping, &before_switch);
  if (std::rename(temporary.c_str(), link.c_str()) != 0) {
    if (switched) sigprocmask(SIG_SETMASK, &before_switch, nullptr);
    diag.error(0, "cannot switch " + link + " to " + target + ": " + std::strerror(errno));
    std::remove(temporary.c_str());
    return false;
  }
  if (switched) {
    switched();
    sigprocmask(SIG_SETMASK, &before_switch, nullptr);
  }
  problem = sync_directory(parent.string());
  if (!problem.empty()) {
    diag.warning(0, problem + "; the switch is made, but a power loss now could undo it");
  }

  std::string previous_name = before.filename().string();
  // Where the link leads now, which is this build's directory unless someone
  // switched it by hand meanwhile: that one stays too.
  std::string current = fs::read_symlink(link, ec).filename().string();
  std::vector<fs::path> older;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name == target || name == current || !is_build_name(name, base)) continue;
    if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
    if (name != previous_name || remove_previous) older.push_back(it->path());
  }
  for (const fs::path& path : older) {
    std::error_code gone;
    fs::remove_all(path, gone);
    if (gone) {
      diag.warning(0, "cannot remove the older build " + path.string() + ": " + gone.message());
    } else if (path.filename() == previous_name) {
      result.previous_removed = true;
    } else {
      result.removed.push_back(path.string());
    }
  }
  return true;
}

void warn_if_only_the_owner_reaches(const std::string& link, Diagnostics& diag) {
  std::error_code ec;
  // Links are resolved first, because access depends on the real directories above the link.
  fs::path dir = fs::weakly_canonical(fs::absolute(parent_of(link), ec), ec);
  if (ec) return;
  for (;; dir = dir.parent_path()) {
    struct stat st;
    // Mode 0700 has neither search bit and warns; 0710 lets the group in and passes.
    if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        (st.st_mode & (S_IXGRP | S_IXOTH)) == 0) {
      diag.warning(0, dir.string() + " lets only its owner in (mode " + octal(st.st_mode) +
                          "): a service that runs as another user cannot read the callbook");
      return;
    }
    // The root is its own parent, which ends the climb.
    if (dir == dir.parent_path()) return;
  }
}

}  // namespace torvel::mkbook
