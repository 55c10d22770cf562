#include "platform/save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/host_path.h"

namespace torvel::platform {
namespace {

bool write_at_start(int fd, const void* data, size_t size) {
  ssize_t w;
  do {
    w = pwrite(fd, data, size, 0);
  } while (w < 0 && errno == EINTR);
  return w == static_cast<ssize_t>(size);
}

// Under the exclusive lock (platform/file.h): the one write over the old bytes, then the cut of what lay beyond them
// (`length` bytes were there), then the close: some file systems (NFS,
// quotas) report a failed write only there.
bool write_in_place(int fd, const void* data, size_t size, int64_t length) {
  // Held until the close, past the cut: no reader sees the bytes between.
  bool ok = lock_file(fd, Lock::kExclusive) && write_at_start(fd, data, size);
  if (ok && length > static_cast<int64_t>(size)) ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
  if (::close(fd) != 0) ok = false;
  return ok;
}

// A file that is not there yet is written whole before it gets its name, so
// that no reader and no killed run ever finds it empty. An unnamed file in
// the directory is linked to the name; a run killed before leaves nothing.
// Where the file system makes no unnamed files, or one cannot be named, a
// temporary is renamed instead. (A dialogue file's name has one full stop at
// most, so the temporary's cannot be another user's.) False with EEXIST when
// the name came into being meanwhile.
bool create_whole(const char* path, const void* data, size_t size) {
  char dir[kHostPath];
  snprintf(dir, sizeof dir, "%s", path);
  char* slash = strrchr(dir, '/');
  if (slash) {
    slash[1] = '\0';
  } else {
    snprintf(dir, sizeof dir, ".");
  }
  int fd = open_host_path(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) {
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    bool ok = write_at_start(fd, data, size) &&
              linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0;
    int link_error = errno;
    ::close(fd);
    if (ok) return true;
    errno = link_error;
    if (link_error == EEXIST) return false;
    // Without /proc (a chroot, say) the unnamed file cannot be named.
  }
  char temporary[kHostPath + 32];
  snprintf(temporary, sizeof temporary, "%s.tmp%ld", path, static_cast<long>(getpid()));
  unlink(temporary);  // left by a killed run whose process number this one has
  fd = open_host_path(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return false;
  bool ok = write_at_start(fd, data, size);
  if (::close(fd) != 0) ok = false;
  ok = ok && rename(temporary, path) == 0;
  if (!ok) unlink(temporary);
  return ok;
}

}  // namespace

bool save_file(const char* composed, const void* data, size_t size) {
  // O_NOFOLLOW: a link in the file's place would carry the write elsewhere.
  // O_NONBLOCK: a FIFO without a reader fails at once instead of waiting.
  constexpr int kFlags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  char path[kHostPath];
  int fd = open_composed(composed, kFlags, path, sizeof path);
  if (fd < 0) {
    if (errno != ENOENT) return false;
    if (create_whole(path, data, size)) return true;
    // Made by another run of the same user meanwhile: write over it.
    if (errno != EEXIST) return false;
    fd = open_host_path(path, kFlags);
    if (fd < 0) return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  return write_in_place(fd, data, size, static_cast<int64_t>(st.st_size));
}

bool rewrite(File& file, const void* data, size_t size) {
  int64_t length = 0;
  const int fd = file.hand_over_for_writing(&length);
  return fd >= 0 && write_in_place(fd, data, size, length);
}

}  // namespace torvel::platform
