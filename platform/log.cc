/*
 * Gets a failing run's message out by one of two independent routes, a file append or a datagram,
 * and supplies the failure reason, time and process number that such a message can carry. Both
 * routes make a single send, repeated only when a signal interrupts it, and report failure to the
 * caller through their result. Nothing is kept between calls.
 */
#include "platform/log.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/host_path.h"

namespace torvel::platform {
bool append_log_line(const char* composed, const char* line, size_t size) {
  char path[4096];
  if (!translate_path(composed, path, sizeof path)) return false;
  // O_NONBLOCK makes a FIFO without a reader fail here instead of holding up the run; the fstat
  // below turns away one that does open.
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0640);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    ssize_t w;
    do {
      w = ::write(fd, line, size);
    } while (w < 0 && errno == EINTR);
    // A short write counts as failure and is not continued: a second write could land behind
    // another run's line.
    ok = w == static_cast<ssize_t>(size);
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

void describe_open_failure(const char* composed, OpenFailure& failure) {
  failure.host_path[0] = '\0';
  failure.reason[0] = '\0';
  auto say = [&](const char* text) { snprintf(failure.reason, sizeof failure.reason, "%s", text); };
  if (!translate_path(composed, failure.host_path, sizeof failure.host_path)) {
    // A failed translation may already have put the drive's directory here.
    failure.host_path[0] = '\0';
    if (!is_drive_path(composed)) return say("the path is too long");
    const DriveVariable var = drive_variable(composed);
    const char* dir = getenv(var.name);
    if (!dir || !*dir) {
      // For "d:\x" with nothing mapped: "drive D: is not mapped (TORVEL_DRIVE_D is not set)".
      snprintf(failure.reason, sizeof failure.reason, "drive %c: is not mapped (%s is not set)",
               var.name[sizeof var.name - 2], var.name);
      return;
    }
    return say("the path is too long");
  }
  struct stat st;
  if (stat(failure.host_path, &st) != 0) return say(strerror(errno));
  if (S_ISDIR(st.st_mode)) return say("a directory");
  if (!S_ISREG(st.st_mode)) return say("no regular file");
  if (access(failure.host_path, R_OK) != 0) return say(strerror(errno));
  // Sound for reading: a save must have failed.
  if (access(failure.host_path, W_OK) != 0) {
    snprintf(failure.reason, sizeof failure.reason, "cannot be written: %s", strerror(errno));
  }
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
