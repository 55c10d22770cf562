#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/scan.h"

#if defined(__SANITIZE_ADDRESS__)
#define TORVEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TORVEL_ASAN 1
#endif
#endif
#ifdef TORVEL_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace torvel::platform {
namespace {

// musl's open() follows an O_CLOEXEC open with an fcntl, for kernels older
// than 2.6.23; the kernels Torvel runs on set the flag themselves, so the
// system call is made directly: one call per open.
int open_path(const char* path, int flags, mode_t mode = 0) {
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

bool is_drive_letter(const char* p) {
  return ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':';
}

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

// Looks in directory `dir` for an entry that matches `name` case-blind and
// puts the entry's own spelling into name. Reads the entries into a fixed
// buffer, so a run allocates nothing even here.
bool find_case_blind(const char* dir, char* name) {
  int fd = open_path(*dir ? dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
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
  return found;
}

// Drive and separators only: the composed path as the host names it.
bool translate_text(const char* composed, char* out, size_t out_size, size_t& drive_prefix) {
  if (out_size == 0) return false;
  const char* src = composed;
  size_t used = 0;
  out[0] = '\0';
  if (is_drive_letter(src)) {
    char var[] = "TORVEL_DRIVE_X";
    var[sizeof var - 2] = static_cast<char>(src[0] & ~0x20);  // upper case
    const char* dir = getenv(var);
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

// Walks the components after the drive; where one is missing under its exact
// name, takes the directory's entry that matches it case-blind.
void resolve_case_blind(char* out, size_t drive_prefix) {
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
      bool found = find_case_blind(out, component);
      *p = keep;
      if (found) memcpy(p, component, len);
    }
    if (end) *end = saved;
    if (!end) break;
    p = end;
  }
}

// lstat of the translated host path in `path`. The names are looked up
// case-blind only when the path is not there as written (and `path` then
// names what was found), so the common case costs one system call.
bool lstat_case_blind(char* path, size_t drive_prefix, struct stat& st) {
  if (lstat(path, &st) == 0) return true;
  if (errno != ENOENT && errno != ENOTDIR) return false;
  resolve_case_blind(path, drive_prefix);
  return lstat(path, &st) == 0;
}

constexpr size_t kHostPath = 4096;

// The buffers the open files take, lowest free first. A run holds at most
// the catalogue, the dialogue record, a data file, an index and the white
// pages open at once.
constexpr int kPoolSlots = 8;
// Its own section, which the linker puts after every other zeroed variable:
// the run's few small ones then share pages instead of lying on both sides
// of it.
alignas(4096) __attribute__((section(".lbss.torvel_pool")))
unsigned char g_pool[kPoolSlots][File::kLongStretch];
unsigned g_pool_taken = 0;  // a bit per slot, changed atomically (tools use threads)

// The address sanitizer is told which buffers are given back, so that a
// use after the release is caught as it would be for an allocated one.
void mark_taken(int slot, bool taken) {
#ifdef TORVEL_ASAN
  if (taken) {
    __asan_unpoison_memory_region(g_pool[slot], sizeof g_pool[slot]);
  } else {
    __asan_poison_memory_region(g_pool[slot], sizeof g_pool[slot]);
  }
#else
  (void)slot;
  (void)taken;
#endif
}

unsigned char* take_buffer(int& slot) {
  for (int i = 0; i < kPoolSlots; ++i) {
    const unsigned bit = 1u << i;
    if (!(__atomic_fetch_or(&g_pool_taken, bit, __ATOMIC_ACQUIRE) & bit)) {
      slot = i;
      mark_taken(i, true);
      return g_pool[i];
    }
  }
  slot = -1;
  return static_cast<unsigned char*>(malloc(File::kLongStretch));
}

void give_back(unsigned char* buffer, int slot) {
  if (slot >= 0) {
    mark_taken(slot, false);
    __atomic_fetch_and(&g_pool_taken, ~(1u << slot), __ATOMIC_RELEASE);
  } else {
    free(buffer);
  }
}

// Descriptors left to the exit; a run that opens more closes the rest.
int g_left_to_exit = -1;  // -1: every File closes its own
constexpr int kMostLeftToExit = 48;

// Opens the translated path (left in `path`); only when that fails for want
// of a name does it look for the names case-blind, so the common case costs
// one system call. A file that does not exist under any spelling fails with
// ENOENT, and `path` then names it as it would be made.
int open_translated(const char* composed, int flags, char* path, size_t path_size) {
  size_t drive_prefix = 0;
  if (!translate_text(composed, path, path_size, drive_prefix)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = open_path(path, flags);
  if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR)) return fd;
  resolve_case_blind(path, drive_prefix);
  return open_path(path, flags);
}

bool write_at_start(int fd, const void* data, size_t size) {
  ssize_t w;
  do {
    w = pwrite(fd, data, size, 0);
  } while (w < 0 && errno == EINTR);
  return w == static_cast<ssize_t>(size);
}

// A file that is not there yet is written whole before it gets its name, so
// that no reader and no killed run ever finds it empty. An unnamed file in
// the directory is linked to the name; a run killed before leaves nothing.
// Where the file system makes no unnamed files, or one cannot be named, a
// temporary is renamed instead. (A dialogue file's name has one full stop at most, so the
// temporary's cannot be another user's.) False with EEXIST when the name
// came into being meanwhile.
bool create_whole(const char* path, const void* data, size_t size) {
  char dir[kHostPath];
  snprintf(dir, sizeof dir, "%s", path);
  char* slash = strrchr(dir, '/');
  if (slash) {
    slash[1] = '\0';
  } else {
    snprintf(dir, sizeof dir, ".");
  }
  int fd = open_path(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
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
  fd = open_path(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return false;
  bool ok = write_at_start(fd, data, size);
  if (::close(fd) != 0) ok = false;
  ok = ok && rename(temporary, path) == 0;
  if (!ok) unlink(temporary);
  return ok;
}

}  // namespace

bool translate_path(const char* composed, char* out, size_t out_size) {
  size_t drive_prefix = 0;
  if (!translate_text(composed, out, out_size, drive_prefix)) return false;
  if (!exists(out)) resolve_case_blind(out, drive_prefix);
  return true;
}

bool resolve_directory_link(const char* composed, char* out, size_t out_size) {
  char host[kHostPath];
  size_t drive_prefix = 0;
  if (!translate_text(composed, host, sizeof host, drive_prefix)) return false;
  size_t n = strlen(host);
  while (n > 1 && host[n - 1] == '/') host[--n] = '\0';
  struct stat st;
  if (!lstat_case_blind(host, drive_prefix, st) || !S_ISLNK(st.st_mode)) return false;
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

File::~File() { close(); }

bool File::open_descriptor(const char* composed, Mode mode, Links links, int flags) {
  close();
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer; on a
  // regular file it changes nothing.
  flags |= O_CLOEXEC | O_NONBLOCK | (links == Links::kRefuse ? O_NOFOLLOW : 0);
  int slot = -1;
  unsigned char* buffer = take_buffer(slot);
  if (!buffer) return false;
  // The host path is made in the buffer, which holds nothing yet: no frame
  // of the stack needs room for it.
  char* path = reinterpret_cast<char*>(buffer);
  static_assert(kLongStretch >= kHostPath);
  int fd = open_translated(composed, flags, path, kHostPath);
  // Readable but not writable (permissions, a read-only mount, an immutable
  // or append-only file): read it; the save then fails by name, as before.
  if (fd < 0 && (flags & O_ACCMODE) == O_RDWR &&
      (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY)) {
    flags = (flags & ~O_ACCMODE) | O_RDONLY;
    fd = open_path(path, flags);
  }
  if (fd < 0) {
    give_back(buffer, slot);
    return false;
  }
  fd_ = fd;
  buf_ = buffer;
  slot_ = slot;
  text_ = mode == Mode::kText;
  writable_ = (flags & O_ACCMODE) == O_RDWR;
  regular_ = false;
  pos_ = 0;
  length_ = -1;
  end_ = -1;
  buf_start_ = 0;
  buf_len_ = 0;
  stretch_ = kLineStretch;
  return true;
}

bool File::know_type() {
  if (regular_ && length_ >= 0) return true;
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  regular_ = true;
  length_ = static_cast<int64_t>(st.st_size);
  return true;
}

bool File::open(const char* composed, Mode mode, Links links) {
  if (!open_descriptor(composed, mode, links, O_RDONLY)) return false;
  if (!know_type()) {
    close();
    return false;
  }
  return true;
}

bool File::open(const char* composed, Mode mode, Links links, FirstRead first, Access access) {
  const int flags = access == Access::kReadWrite ? O_RDWR : O_RDONLY;
  if (!open_descriptor(composed, mode, links, flags)) return false;
  const size_t size = first.size < kLongStretch ? first.size : kLongStretch;
  // The first read tells the type: a FIFO (ESPIPE) or a directory (EISDIR)
  // fails it. One that comes out short, but not empty, ends the file there.
  if (first.at < 0 || size == 0 || !hold(first.at, size)) {
    close();
    return false;
  }
  if (buf_len_ > 0 && buf_len_ < size) {
    regular_ = true;
    if (first.at == 0) length_ = static_cast<int64_t>(buf_len_);
  } else if (!know_type()) {
    close();  // empty or full: a device that reads as empty, or reads on for ever
    return false;
  }
  return true;
}

// Counted per process, not per call: a process that runs the program's flow
// more than once (a fuzzer) leaves no more than the limit in all.
void leave_descriptors_to_exit() {
  if (g_left_to_exit < 0) g_left_to_exit = 0;
}

void File::close() {
  if (fd_ >= 0) {
    if (g_left_to_exit >= 0 && g_left_to_exit < kMostLeftToExit) {
      ++g_left_to_exit;
    } else {
      ::close(fd_);
    }
  }
  fd_ = -1;
  release_buffer();
}

void File::release_buffer() {
  if (buf_) give_back(buf_, slot_);
  buf_ = nullptr;
  slot_ = -1;
  buf_len_ = 0;
}

bool File::seek(int64_t pos) {
  if (fd_ < 0 || pos < 0) return false;
  pos_ = pos;
  return true;
}

int64_t File::length() { return know_type() ? length_ : -1; }

size_t File::buffered() const {
  const int64_t end = buf_start_ + static_cast<int64_t>(buf_len_);
  return pos_ >= buf_start_ && pos_ < end ? static_cast<size_t>(end - pos_) : 0;
}

bool File::fill(size_t want) {
  // A short read has shown where the file ends: nothing lies beyond.
  if (end_ >= 0 && pos_ >= end_) return true;
  if (want > kLongStretch) want = kLongStretch;
  if (text_) {
    stretch_ = kLongStretch;
  } else if (buf_len_ > 0 && pos_ == buf_start_ + static_cast<int64_t>(buf_len_)) {
    stretch_ = stretch_ * 2 < kLongStretch ? stretch_ * 2 : kLongStretch;
    if (stretch_ < want) stretch_ = want;
  } else {
    stretch_ = want;
  }
  if (!buf_ && !(buf_ = take_buffer(slot_))) return false;
  ssize_t got;
  do {
    got = pread(fd_, buf_, stretch_, pos_);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return false;
  if (static_cast<size_t>(got) < stretch_) end_ = pos_ + got;
  // Nothing read keeps what is buffered, for the seeks back that follow.
  if (got == 0) return true;
  buf_start_ = pos_;
  buf_len_ = static_cast<size_t>(got);
  return true;
}

bool File::hold(int64_t pos, size_t n) {
  if (fd_ < 0 || pos < 0) return false;
  if (n > kLongStretch) n = kLongStretch;
  // No stretch reaches past the largest position (a record number from the
  // command line can put one there); a read there gives nothing.
  if (static_cast<uint64_t>(n) > static_cast<uint64_t>(INT64_MAX - pos)) {
    n = static_cast<size_t>(INT64_MAX - pos);
  }
  if (pos >= buf_start_ && pos + static_cast<int64_t>(n) <= buf_start_ + static_cast<int64_t>(buf_len_)) {
    return true;
  }
  const int64_t saved = pos_;
  pos_ = pos;
  buf_len_ = 0;  // a fresh stretch of n bytes, not a reading on
  const bool ok = fill(n);
  pos_ = saved;
  return ok;
}

int File::peek_byte() {
  if (buffered() == 0 && (!fill(kLineStretch) || buffered() == 0)) return -1;
  return buf_[pos_ - buf_start_];
}

long File::peek(const unsigned char** bytes) {
  if (fd_ < 0) return -1;
  if (buffered() == 0 && !fill(kLineStretch)) return -1;
  const size_t n = buffered();
  *bytes = n > 0 ? buf_ + (pos_ - buf_start_) : buf_;
  return static_cast<long>(n);
}

long File::read(void* dst, size_t n) {
  if (fd_ < 0) return -1;
  auto* out = static_cast<unsigned char*>(dst);
  size_t done = 0;
  while (done < n) {
    if (size_t take = buffered()) {
      if (take > n - done) take = n - done;
      memcpy(out + done, buf_ + (pos_ - buf_start_), take);
      done += take;
      pos_ += static_cast<int64_t>(take);
      continue;
    }
    if (!fill(n - done)) return done > 0 ? static_cast<long>(done) : -1;
    if (buffered() == 0) break;
  }
  return static_cast<long>(done);
}

size_t File::plain_run(const unsigned char* bytes, size_t n) const {
  return text_ ? span_until(bytes, n, '\n', '\r', kCtrlZ) : span_until(bytes, n, '\n');
}

size_t File::read_piece(char* buf, size_t max_chars) {
  size_t count = 0;
  const unsigned char* bytes = nullptr;
  long got;
  // Runs of plain bytes are copied straight from the buffer; only a CR, a
  // Ctrl-Z or the LF needs a closer look.
  while (count < max_chars && (got = peek(&bytes)) > 0) {
    size_t n = static_cast<size_t>(got);
    size_t i = 0;
    bool piece_ends = false;
    while (i < n && count < max_chars) {
      size_t room = n - i < max_chars - count ? n - i : max_chars - count;
      if (size_t plain = plain_run(bytes + i, room)) {
        memcpy(buf + count, bytes + i, plain);
        count += plain;
        i += plain;
        continue;
      }
      unsigned char c = bytes[i];
      if (text_ && c == kCtrlZ) {
        piece_ends = true;  // the file ends here for every later read too
        break;
      }
      ++i;
      if (text_ && c == '\r') {
        if (i == n) {  // the CR ends the buffered stretch: look at what follows
          skip(i);
          if (peek_byte() != '\n') buf[count++] = '\r';
          i = n = 0;
          break;
        }
        if (bytes[i] == '\n') continue;
      }
      buf[count++] = static_cast<char>(c);
      if (c == '\n') {
        piece_ends = true;
        break;
      }
    }
    skip(i);
    if (piece_ends) break;
  }
  buf[count] = '\0';
  return count;
}

bool File::is_named_by(const char* composed) {
  if (fd_ < 0) return false;
  // The host path is made in a buffer of the pool, as an open makes it.
  int slot = -1;
  unsigned char* scratch = take_buffer(slot);
  if (!scratch) return false;
  char* path = reinterpret_cast<char*>(scratch);
  size_t drive_prefix = 0;
  struct stat by_name;
  struct stat open_file;
  const bool named = translate_text(composed, path, kHostPath, drive_prefix) &&
                     lstat_case_blind(path, drive_prefix, by_name) &&
                     fstat(fd_, &open_file) == 0 && S_ISREG(open_file.st_mode) &&
                     by_name.st_dev == open_file.st_dev && by_name.st_ino == open_file.st_ino;
  give_back(scratch, slot);
  if (named) {
    regular_ = true;
    length_ = static_cast<int64_t>(open_file.st_size);
  }
  return named;
}

bool File::rewrite(const void* data, size_t size) {
  if (fd_ < 0 || !writable_) return false;
  // The length is known from the first read when that read came out short;
  // otherwise (an empty or a long file) it is asked, with the type.
  if (!know_type()) return false;
  bool ok = write_at_start(fd_, data, size);
  // The new bytes are in place before anything is cut, so no moment leaves
  // the file short of a whole record.
  if (ok && length_ > static_cast<int64_t>(size)) ok = ftruncate(fd_, static_cast<off_t>(size)) == 0;
  // Some file systems (NFS, quotas) report a failed write only at the close.
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  release_buffer();
  return ok;
}

bool save_file(const char* composed, const void* data, size_t size) {
  // O_NOFOLLOW: a link in the file's place would carry the write elsewhere.
  // O_NONBLOCK: a FIFO without a reader fails at once instead of waiting.
  char path[kHostPath];
  int fd = open_translated(composed, O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, path,
                           sizeof path);
  if (fd < 0) {
    if (errno != ENOENT) return false;
    if (create_whole(path, data, size)) return true;
    // Made by another run of the same user meanwhile: write over it.
    if (errno != EEXIST) return false;
    fd = open_path(path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  bool ok = write_at_start(fd, data, size);
  // The new bytes are in place before anything is cut, so no moment leaves
  // the file short of a whole record.
  if (ok && st.st_size > static_cast<off_t>(size)) {
    ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
  }
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace torvel::platform
