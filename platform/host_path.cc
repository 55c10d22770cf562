#include "platform/host_path.h"

#include "platform/buffer_pool.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace torvel::platform {
namespace {

bool exists(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

// Appends `part` (of `len` bytes) to the path in out; false when it does not fit.
bool append(char* out, size_t out_size, size_t& used, const char* part, size_t len) {
  if (used + len + 1 > out_size) return false;
  memcpy(out + used, part, len);
  used += len;
  out[used] = '\0';
  return true;
}

// What a look through a directory came to.
enum class Scan { kFound, kAbsent, kNoDirectory };

// Looks in directory `dir` for an entry that matches `name` case-blind and
// puts the entry's own spelling into name. Reads the entries into a fixed
// buffer, so a run allocates nothing even here. kNoDirectory: `dir` itself
// is not there as written.
Scan find_case_blind(const char* dir, char* name) {
  int fd = open_host_path(*dir ? dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? Scan::kNoDirectory : Scan::kAbsent;
  alignas(dirent64) char entries[8192];
  bool found = false;
  ssize_t got;
  while (!found && (got = getdents64(fd, reinterpret_cast<dirent64*>(entries), sizeof entries)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const dirent64*>(entries + at);
      if (strcasecmp(e->d_name, name) == 0) {
        memcpy(name, e->d_name, strlen(name));  // same length by the match
        found = true;
        break;
      }
      at += e->d_reclen;
    }
  }
  ::close(fd);
  return found ? Scan::kFound : Scan::kAbsent;
}

// Drive and separators only: the composed path as the host names it.
bool translate_text(const char* composed, char* out, size_t out_size, size_t& drive_prefix) {
  if (out_size == 0) return false;
  const char* src = composed;
  size_t used = 0;
  out[0] = '\0';
  if (is_drive_path(src)) {
    const char* dir = getenv(drive_variable(src).name);
    if (!dir || !*dir) return false;
    if (!append(out, out_size, used, dir, strlen(dir))) return false;
    src += 2;
    if (*src != '\\' && *src != '/' && !append(out, out_size, used, "/", 1)) return false;
  }
  drive_prefix = used;
  size_t n = strlen(src);
  if (used + n + 1 > out_size) return false;
  for (size_t i = 0; i <= n; ++i) out[used + i] = src[i] == '\\' ? '/' : src[i];
  return true;
}

// The file's own name in the path: after the last separator past the drive.
char* file_name_in(char* path, size_t drive_prefix) {
  char* slash = strrchr(path + drive_prefix, '/');
  return slash ? slash + 1 : path + drive_prefix;
}

// Walks the components after the drive; where one is missing under its exact
// name, takes the directory's entry that matches it case-blind. True when a
// component was spelled otherwise.
bool walk_case_blind(char* out, size_t drive_prefix) {
  bool changed = false;
  char* p = out + drive_prefix;
  while (*p) {
    while (*p == '/') ++p;
    if (!*p) break;
    char* end = strchr(p, '/');
    char saved = end ? *end : '\0';
    if (end) *end = '\0';
    if (!exists(out)) {
      char component[256];
      size_t len = strlen(p);
      if (len >= sizeof component) {
        if (end) *end = saved;
        break;
      }
      memcpy(component, p, len + 1);
      char keep = *p;
      *p = '\0';  // out is now the component's directory
      bool found = find_case_blind(out, component) == Scan::kFound;
      *p = keep;
      if (found) memcpy(p, component, len);
      changed = changed || found;
    }
    if (end) *end = saved;
    if (!end) break;
    p = end;
  }
  return changed;
}

// The path's spelling as the directories hold it, for a path not there as
// written. Mostly only the file's own name is spelled otherwise, so its
// directory, as written, is looked through first; only where that directory
// is not there either are the components walked from the start. True when
// the path was spelled otherwise.
bool resolve_case_blind(char* out, size_t drive_prefix) {
  char* name = file_name_in(out, drive_prefix);
  char wanted[256];
  const size_t len = strlen(name);
  if (len == 0 || len >= sizeof wanted) return walk_case_blind(out, drive_prefix);
  memcpy(wanted, name, len + 1);
  const char keep = *name;
  *name = '\0';  // out is now the file's directory
  const Scan scan = find_case_blind(out, wanted);
  *name = keep;
  if (scan == Scan::kNoDirectory) return walk_case_blind(out, drive_prefix);
  if (scan == Scan::kAbsent) return false;
  memcpy(name, wanted, len);
  return true;
}

// Puts the file's own name in capitals, the likeliest other spelling: a
// DOS-style installation names its files so (TORVEL.CFG beside torvel). The
// name as it was goes into `was`; false when the capitals are the same.
bool spell_in_capitals(char* path, size_t drive_prefix, char (&was)[256]) {
  char* name = file_name_in(path, drive_prefix);
  const size_t len = strlen(name);
  if (len >= sizeof was) return false;
  memcpy(was, name, len + 1);
  bool changed = false;
  for (char* c = name; *c; ++c) {
    if (*c >= 'a' && *c <= 'z') {
      *c = static_cast<char>(*c - 'a' + 'A');
      changed = true;
    }
  }
  return changed;
}

void spell_as_was(char* path, size_t drive_prefix, const char (&was)[256]) {
  strcpy(file_name_in(path, drive_prefix), was);
}

// Whether a path not there as written is there in another spelling: the
// capitals of its name first, then the directory's own entries. `there`
// tells whether a spelling in `path` is there; `path` is left naming what
// was found, or as it would be made.
template <typename There>
bool find_spelling(char* path, size_t drive_prefix, There there) {
  char was[256];
  if (errno == ENOENT && spell_in_capitals(path, drive_prefix, was)) {
    if (there(path)) return true;
    spell_as_was(path, drive_prefix, was);
  }
  return resolve_case_blind(path, drive_prefix) && there(path);
}

// lstat of the translated host path in `path`, looked up case-blind only
// when the path is not there as written (`path` then names what was found).
bool lstat_case_blind(char* path, size_t drive_prefix, struct stat& st) {
  if (lstat(path, &st) == 0) return true;
  if (errno != ENOENT && errno != ENOTDIR) return false;
  return find_spelling(path, drive_prefix, [&](const char* p) { return lstat(p, &st) == 0; });
}

}  // namespace

DriveVariable drive_variable(const char* drive_path) {
  DriveVariable variable = {"TORVEL_DRIVE_X"};
  variable.name[sizeof variable.name - 2] = static_cast<char>(drive_path[0] & ~0x20);
  return variable;
}

int open_host_path(const char* path, int flags, mode_t mode) {
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

bool translate_path(const char* composed, char* out, size_t out_size) {
  size_t drive_prefix = 0;
  if (!translate_text(composed, out, out_size, drive_prefix)) return false;
  if (!exists(out)) find_spelling(out, drive_prefix, exists);
  return true;
}

int open_composed(const char* composed, int flags, char* path, size_t path_size) {
  size_t drive_prefix = 0;
  if (!translate_text(composed, path, path_size, drive_prefix)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = open_host_path(path, flags);
  if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR)) return fd;
  // A spelling that is there but cannot be opened ends the look with its own
  // failure, as the open by its exact name would.
  int missing = errno;
  auto there = [&](const char* p) {
    fd = open_host_path(p, flags);
    if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR)) return true;
    missing = errno;
    return false;
  };
  if (find_spelling(path, drive_prefix, there)) return fd;
  errno = missing;
  return -1;
}

bool lstat_composed(const char* composed, char* path, size_t path_size, struct stat& st) {
  size_t drive_prefix = 0;
  return translate_text(composed, path, path_size, drive_prefix) &&
         lstat_case_blind(path, drive_prefix, st);
}

namespace {

// The directory the link at host leads to, into out. Apart from the check
// for a link, which every run makes, so that the frame of the check, below
// which its lstat runs, holds no room for the target.
[[gnu::noinline]] bool follow_directory_link(const char* host, char* out, size_t out_size) {
  struct stat st;
  char target[PATH_MAX];
  if (realpath(host, target) == nullptr || stat(target, &st) != 0 || !S_ISDIR(st.st_mode)) {
    return false;
  }
  // The result is composed on and translated again: a backslash would turn
  // into a separator there.
  size_t length = strlen(target);
  if (strchr(target, '\\') != nullptr || length + 2 > out_size) return false;
  memcpy(out, target, length);
  out[length] = '/';
  out[length + 1] = '\0';
  return true;
}

}  // namespace

bool resolve_directory_link(const char* composed, char* out, size_t out_size) {
  // The host path is made in a file buffer, as an open makes it: the check
  // comes before any file is read, so that buffer's pages are the ones the
  // first read fills, and no frame of the stack needs room for the path.
  Buffer buffer = take_buffer();
  if (!buffer.bytes) return false;
  char* host = reinterpret_cast<char*>(buffer.bytes);
  size_t drive_prefix = 0;
  bool followed = false;
  if (translate_text(composed, host, kHostPath, drive_prefix)) {
    size_t n = strlen(host);
    while (n > 1 && host[n - 1] == '/') host[--n] = '\0';
    struct stat st;
    followed = lstat_case_blind(host, drive_prefix, st) && S_ISLNK(st.st_mode) &&
               follow_directory_link(host, out, out_size);
  }
  give_back(buffer);
  return followed;
}

void describe_open_failure(const char* composed, OpenFailure& failure) {
  failure.host_path[0] = '\0';
  failure.reason[0] = '\0';
  auto say = [&](const char* text) { snprintf(failure.reason, sizeof failure.reason, "%s", text); };
  if (!translate_path(composed, failure.host_path, sizeof failure.host_path)) {
    failure.host_path[0] = '\0';
    if (!is_drive_path(composed)) return say("the path is too long");
    const DriveVariable var = drive_variable(composed);
    const char* dir = getenv(var.name);
    if (!dir || !*dir) {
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

}  // namespace torvel::platform
