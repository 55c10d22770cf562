#include "platform/log.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/host_path.h"

namespace torvel::platform {
namespace {

[[gnu::format(printf, 2, 3)]] void say(AppendFailure* failure, const char* format, ...) {
  if (!failure) return;
  va_list args;
  va_start(args, format);
  vsnprintf(failure->reason, sizeof failure->reason, format, args);
  va_end(args);
}

// A write that took only part of the line: the file size limit of the
// process, or the disk, is full. Looked into only when it happened.
void say_why_short(int fd, size_t written, size_t size, AppendFailure* failure) {
  struct stat st;
  struct rlimit limit;
  struct statvfs disk;
  if (fstat(fd, &st) == 0 && getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
      limit.rlim_cur != RLIM_INFINITY && static_cast<rlim_t>(st.st_size) >= limit.rlim_cur) {
    say(failure, "the file size limit of %llu bytes is reached: %zu of %zu bytes written",
        static_cast<unsigned long long>(limit.rlim_cur), written, size);
  } else if (fstatvfs(fd, &disk) == 0 && disk.f_bavail == 0) {
    say(failure, "the disk is full: %zu of %zu bytes written", written, size);
  } else {
    say(failure, "%zu of %zu bytes written", written, size);
  }
}

// Whether the file's last byte is a line end (or it is empty). A file the
// account may append to but not read is taken as ending in one.
bool ends_a_line(int fd, const struct stat& st) {
  if (st.st_size == 0) return true;
  char last;
  ssize_t n;
  do {
    n = ::pread(fd, &last, 1, st.st_size - 1);
  } while (n < 0 && errno == EINTR);
  return n != 1 || last == '\n';
}

}  // namespace

bool append_log_line(const char* composed, const char* line, size_t size,
                     AppendFailure* failure) {
  char path[kHostPath];
  if (!translate_path(composed, path, sizeof path)) {
    OpenFailure why;
    describe_open_failure(composed, why);
    say(failure, "%s", why.reason);
    return false;
  }
  // Read and write, for the last byte; a file that only takes writes is
  // opened for them alone.
  const int flags = O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = open_host_path(path, O_RDWR | flags, 0640);
  bool readable = fd >= 0;
  if (fd < 0 && errno == EACCES) fd = open_host_path(path, O_WRONLY | flags, 0640);
  if (fd < 0) {
    say(failure, "%s", errno == ELOOP ? "a symbolic link" : strerror(errno));
    return false;
  }
  struct stat st;
  bool ok = false;
  if (fstat(fd, &st) != 0) {
    say(failure, "%s", strerror(errno));
  } else if (!S_ISREG(st.st_mode)) {
    say(failure, "%s", "no regular file");
  } else {
    // The line end is in the same write as the line, so no other run's
    // line comes between them.
    const bool mend = readable && !ends_a_line(fd, st);
    iovec parts[2] = {{const_cast<char*>("\n"), 1}, {const_cast<char*>(line), size}};
    iovec* first = mend ? &parts[0] : &parts[1];
    const size_t whole = size + (mend ? 1 : 0);
    ssize_t w;
    do {
      w = ::writev(fd, first, mend ? 2 : 1);
    } while (w < 0 && errno == EINTR);
    ok = w == static_cast<ssize_t>(whole);
    if (w < 0) {
      say(failure, "%s", strerror(errno));
    } else if (!ok) {
      say_why_short(fd, static_cast<size_t>(w), whole, failure);
    }
  }
  ::close(fd);
  return ok;
}

bool send_system_log(const char* message, size_t size, const char* socket_path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The terminating NUL must fit too: with Linux's 108-byte sun_path, 107 characters is the
  // longest name.
  if (strlen(socket_path) >= sizeof address.sun_path) return false;
  strcpy(address.sun_path, socket_path);
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ssize_t sent;
  do {
    sent = sendto(fd, message, size, MSG_DONTWAIT | MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (sent < 0 && errno == EINTR);
  ::close(fd);
  return sent == static_cast<ssize_t>(size);
}

void utc_timestamp(char* out, size_t out_size) {
  time_t now = time(nullptr);
  struct tm utc;
  // The text takes 20 characters and a NUL, so a buffer under 21 bytes gets "-" instead.
  if (!gmtime_r(&now, &utc) || strftime(out, out_size, "%Y-%m-%d %H:%M:%SZ", &utc) == 0) {
    snprintf(out, out_size, "-");
  }
}

long process_id() { return static_cast<long>(getpid()); }

}  // namespace torvel::platform
