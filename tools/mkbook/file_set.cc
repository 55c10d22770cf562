/*
 * Writes each output under a temporary name in its final directory, then renames it into place.
 * For each file the order is create, write, close; one commit follows when all are closed. The
 * list of pending files ties the steps together: create adds to it, commit takes off what it has
 * moved, and the destructor deletes the temporaries still on it. The free functions prepare
 * directories and refuse targets that are not regular files.
 */
#include "tools/mkbook/file_set.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace torvel::mkbook {
namespace {

constexpr size_t kBufferSize = 1 << 20;
constexpr char kTemporaryMark[] = ".tmp";

}  // namespace

bool make_directory(const std::string& dir, Diagnostics& diag) {
  // Each missing one from the top down, so each gets its mode.
  std::string path;
  // Each round cuts dir at the next slash: "a/b" gives "a", then "a/b". The search starts one past
  // the last slash, so a leading one is not taken alone, and the skip below passes over doubled
  // and trailing slashes. An empty dir creates nothing and succeeds.
  for (size_t at = 0; at != std::string::npos;) {
    size_t end = dir.find('/', at + 1);
    path = dir.substr(0, end);
    at = end;
    if (path.empty() || path.back() == '/') continue;
    if (mkdir(path.c_str(), kDirectoryMode) == 0) {
      // mkdir's mode is cut by the umask, chmod's is not. Directories that already existed keep
      // their mode.
      if (chmod(path.c_str(), kDirectoryMode) == 0) continue;
    } else if (errno == EEXIST) {
      struct stat st;
      if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      // The message below is made from errno, and EEXIST would not say that the thing in the way
      // is no directory.
      errno = ENOTDIR;
    }
    diag.error(0, "cannot create " + dir + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

std::string sync_directory(const std::string& dir) {
  int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return "cannot open " + dir + " to flush it: " + std::strerror(errno);
  bool ok = fsync(fd) == 0;
  // Kept before close, which may overwrite errno.
  int error = errno;
  ::close(fd);
  if (ok) return "";
  return "cannot flush " + dir + " to the disk: " + std::strerror(error);
}

std::string replace_problem(const std::string& path) {
  // Filled by lstat, not stat, so that a symbolic link is seen as itself and not as the file it
  // leads to.
  struct stat st;
  // Nothing that can be seen there: creating the directory or the file
  // reports why it cannot be done.
  if (lstat(path.c_str(), &st) != 0) return "";
  const char* what = S_ISREG(st.st_mode)    ? nullptr
                     : S_ISLNK(st.st_mode)  ? "a symbolic link"
                     : S_ISDIR(st.st_mode)  ? "a directory"
                     : S_ISFIFO(st.st_mode) ? "a FIFO"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                     : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                  : "not a regular file";
  if (what == nullptr) return "";
  return "will not replace " + path + ": it is " + what + "; an output is written only in" +
         " place of a regular file";
}

bool check_outputs(const std::string& dir, const std::vector<std::string>& names,
                   Diagnostics& diag) {
  bool ok = true;
  for (const std::string& name : names) {
    std::string problem = replace_problem(dir + "/" + name);
    if (problem.empty()) continue;
    // Goes on after a problem, so one run reports every bad name.
    diag.error(0, problem);
    ok = false;
  }
  return ok;
}

FileSet::~FileSet() {
  // The stream still uses buffer_, so it is closed here, before the members are destroyed.
  if (current_ != nullptr) std::fclose(current_);
  for (const Pending& p : pending_) std::remove(p.temporary.c_str());
}

bool FileSet::fail(const std::string& what, const std::string& path) {
  error_ = "cannot " + what + " " + path + ": " + std::strerror(errno);
  return false;
}

bool FileSet::create(const std::string& path) {
  error_ = replace_problem(path);
  if (!error_.empty()) return false;
  // Named after the process, so two builds into one directory cannot share
  // one; what stands under that name can only be a dead process's leftover.
  Pending p{path, temporary_name(path, getpid())};
  unlink(p.temporary.c_str());
  // O_EXCL and O_NOFOLLOW make the open fail if anything, even a link, has appeared under the name
  // since the unlink.
  int fd = open(p.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                kFileMode);
  if (fd < 0) return fail("create", p.temporary);
  if (fchmod(fd, kFileMode) != 0 || (current_ = fdopen(fd, "wb")) == nullptr) {
    int error = errno;
    ::close(fd);
    unlink(p.temporary.c_str());
    errno = error;
    return fail("create", p.temporary);
  }
  // Listed only once the stream is open; the failures above remove their temporary themselves.
  pending_.push_back(p);
  buffer_.resize(kBufferSize);
  // Must come before the first write to the stream, and the buffer must outlive it.
  std::setvbuf(current_, buffer_.data(), _IOFBF, buffer_.size());
  return true;
}

void FileSet::write(const void* data, size_t size) {
  // The result is not checked here: a failed write sets the stream's error flag, which close()
  // tests.
  if (current_ != nullptr && size > 0) std::fwrite(data, 1, size, current_);
}

bool FileSet::close() {
  if (current_ == nullptr) return false;
  bool ok = std::fflush(current_) == 0 && std::ferror(current_) == 0;
  ok = ok && fsync(fileno(current_)) == 0;
  // fclose stands first in the condition so that it runs even after a failed flush.
  ok = std::fclose(current_) == 0 && ok;
  current_ = nullptr;
  return ok || fail("write", pending_.back().temporary);
}

bool FileSet::commit() {
  // All names are checked before the first rename, so a refusal here leaves every old file in
  // place.
  for (const Pending& p : pending_) {
    error_ = replace_problem(p.path);
    if (!error_.empty()) return false;
  }
  std::vector<std::string> dirs;
  while (!pending_.empty()) {
    const Pending& p = pending_.front();
    if (std::rename(p.temporary.c_str(), p.path.c_str()) != 0) return fail("replace", p.path);
    std::string dir = std::filesystem::path(p.path).parent_path().string();
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
    // Dropped once moved, so the destructor removes only temporaries that were not renamed. p
    // refers to this element and is not used afterwards.
    pending_.erase(pending_.begin());
  }
  for (const std::string& dir : dirs) {
    error_ = sync_directory(dir);
    if (!error_.empty()) return false;
  }
  return true;
}

std::string FileSet::temporary_name(const std::string& path, long pid) {
  return path + kTemporaryMark + std::to_string(pid);
}

void FileSet::remove_stale(const std::string& dir, const std::vector<std::string>& names,
                           Diagnostics& diag) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    size_t mark = entry.rfind(kTemporaryMark);
    if (mark == std::string::npos) continue;
    if (std::find(names.begin(), names.end(), entry.substr(0, mark)) == names.end()) continue;
    // For "calls.tmp123" the mark is at 5 and the digits start at 5 + 4; sizeof counts the final
    // NUL, hence the 1 taken off.
    std::string digits = entry.substr(mark + sizeof kTemporaryMark - 1);
    // Nine digits at most keep the number within long and pid_t, so stol cannot throw.
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    long pid = std::stol(digits);
    // Signal 0 only tests whether the process exists. ESRCH alone proves it gone; EPERM, for one,
    // means it runs under another account.
    if (pid <= 0 || pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
      continue;
    }
    std::error_code gone;
    if (std::filesystem::remove(it->path(), gone)) {
      diag.warning(0, "removed " + it->path().string() + ", left by a build that did not finish");
    }
  }
}

}  // namespace torvel::mkbook
