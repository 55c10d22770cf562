#include "platform/program.h"

#include "platform/buffer_pool.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file.h"
#include "platform/host_path.h"

namespace torvel::platform {
namespace {

// Only a file that can be read counts as found: a directory or an unreadable
// file of the name does not hide a good one further along the search.
bool is_readable_file(const char* composed, char* out, size_t out_size) {
  if (!translate_path(composed, out, out_size)) return false;
  struct stat st;
  return stat(out, &st) == 0 && S_ISREG(st.st_mode) && access(out, R_OK) == 0;
}

// Appends the components of `path` to the plain absolute path in out[0,
// used) ("" for the root): empty and "." components drop out and ".." takes
// the last one off, as a walk through real directories, none a link, goes.
bool append_plainly(const char* path, char* out, size_t out_size, size_t& used) {
  for (const char* p = path; *p;) {
    while (*p == '/') ++p;
    const char* end = strchrnul(p, '/');
    const auto len = static_cast<size_t>(end - p);
    if (len == 2 && p[0] == '.' && p[1] == '.') {
      while (used > 0 && out[used - 1] != '/') --used;
      if (used > 0) --used;
    } else if (len > 0 && !(len == 1 && p[0] == '.')) {
      if (used + 1 + len >= out_size) return false;
      out[used++] = '/';
      memcpy(out + used, p, len);
      used += len;
    }
    p = end;
  }
  return true;
}

// Opens `path` (O_PATH) only where no symbolic link lies on the way; with
// O_NOFOLLOW a link in the last place is opened itself. Linux 5.6 on; an
// older kernel refuses. The caller closes the descriptor (a run leaves it
// to the exit, which closes it for free).
int open_with_no_link_on_the_way(const char* path, int flags) {
  struct {
    uint64_t flags, mode, resolve;
  } how = {static_cast<uint64_t>(O_PATH | O_CLOEXEC | flags), 0, 0x04 /* RESOLVE_NO_SYMLINKS */};
  return static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how));
}

// The current directory into out, as the system names it: the system call
// itself, since the C library's getcwd keeps a frame of a whole path that
// every run would fault a stack page in for. False when it does not fit or
// lies outside the process's root.
bool current_directory(char* out, size_t out_size) {
  const long n = syscall(SYS_getcwd, out, out_size);
  return n > 0 && out[0] == '/';
}

// The path the system reports for the running program, made from the name
// it was started by: that name spelled plainly, or where it is a link, the
// links followed one by one. Each step is taken only where the system finds
// no other link on its way, so that the plain spelling is the real place.
// False where that cannot be told (a link to a directory on the way, an
// older kernel, a chain too long).
bool follow_exec_name_in(const char* exec_name, char* out, size_t out_size, char (&walked)[1024],
                         char (&target)[1024]);

// The two paths of the walk lie in a file buffer, as an open's host path
// does: the walk comes before any file is read, so that buffer's pages are
// the ones the first read fills, and no frame of the stack needs room for
// them.
bool follow_exec_name(const char* exec_name, char* out, size_t out_size) {
  struct WalkPaths {
    char walked[1024];  // the step's path as the system walks it
    char target[1024];
  };
  static_assert(sizeof(WalkPaths) <= kBufferSize);
  Buffer buffer = take_buffer();
  if (!buffer.bytes) return false;
  auto* paths = reinterpret_cast<WalkPaths*>(buffer.bytes);
  const bool followed = follow_exec_name_in(exec_name, out, out_size, paths->walked, paths->target);
  give_back(buffer);
  return followed;
}

bool follow_exec_name_in(const char* exec_name, char* out, size_t out_size, char (&walked)[1024],
                         char (&target)[1024]) {
  // A longer path than these hold is left to the system's answer.
  if (strlen(exec_name) >= sizeof walked) return false;
  strcpy(walked, exec_name);
  for (int step = 0; step < 8; ++step) {
    size_t used = 0;
    if (walked[0] != '/') {
      if (!current_directory(out, out_size)) return false;
      used = strlen(out) == 1 ? 0 : strlen(out);
    }
    if (!append_plainly(walked, out, out_size, used) || used == 0) return false;
    out[used] = '\0';
    const int plain = open_with_no_link_on_the_way(walked, 0);
    if (plain >= 0) {
      close_or_leave_to_exit(plain);
      return true;
    }
    if (errno != ELOOP) return false;
    const int link = open_with_no_link_on_the_way(walked, O_NOFOLLOW);
    if (link < 0) return false;
    const ssize_t n = readlinkat(link, "", target, sizeof target);
    close_or_leave_to_exit(link);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return false;
    target[n] = '\0';
    // A relative target goes on from the link's own directory.
    const size_t dir = target[0] == '/' ? 0 : static_cast<size_t>(strrchr(out, '/') - out) + 1;
    if (dir + static_cast<size_t>(n) >= sizeof walked) return false;
    memcpy(walked, out, dir);
    memcpy(walked + dir, target, static_cast<size_t>(n) + 1);
  }
  return false;
}

}  // namespace

bool program_path(const char* argv0, char* out, size_t out_size) {
  // Asking the system (its per-process files, whose first use in a process
  // costs more than the rest of a start-up) only where the name the program
  // was started by does not tell.
  const auto* exec_name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (exec_name && follow_exec_name(exec_name, out, out_size)) return true;
  ssize_t n = readlink("/proc/self/exe", out, out_size);
  if (n > 0 && static_cast<size_t>(n) < out_size) {
    out[n] = '\0';
    // A program file replaced while it starts (an upgrade) is reported with
    // this mark; its directory still holds the configuration.
    constexpr char kDeleted[] = " (deleted)";
    size_t mark = sizeof kDeleted - 1;
    if (static_cast<size_t>(n) > mark && strcmp(out + n - mark, kDeleted) == 0) out[n - mark] = '\0';
    return true;
  }
  if (!argv0 || strlen(argv0) >= out_size) return false;
  strcpy(out, argv0);
  return true;
}

bool real_path_of(const char* path, char* out, size_t out_size) {
  char real[PATH_MAX];
  if (!realpath(path, real) || strlen(real) >= out_size) return false;
  strcpy(out, real);
  return true;
}

bool find_on_search_path(const char* name, char* out, size_t out_size) {
  if (is_readable_file(name, out, out_size)) return true;
  const char* path = getenv("PATH");
  if (!path) return false;
  char candidate[kHostPath];
  while (true) {
    const char* colon = strchr(path, ':');
    size_t len = colon ? static_cast<size_t>(colon - path) : strlen(path);
    // An empty element of PATH stands for the current directory.
    int n = len == 0 ? snprintf(candidate, sizeof candidate, "%s", name)
                     : snprintf(candidate, sizeof candidate, "%.*s/%s", static_cast<int>(len),
                                path, name);
    if (n > 0 && static_cast<size_t>(n) < sizeof candidate &&
        is_readable_file(candidate, out, out_size)) {
      return true;
    }
    if (!colon) return false;
    path = colon + 1;
  }
}

}  // namespace torvel::platform
