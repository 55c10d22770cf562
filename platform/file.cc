#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace torvel::platform {
namespace {

constexpr int kCtrlZ = 0x1A;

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
  int fd = ::open(*dir ? dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  alignas(dirent64) char entries[8192];
  bool found = false;
  ssize_t got;
  while (!found && (got = getdents64(fd, entries, sizeof entries)) > 0) {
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

}  // namespace

bool translate_path(const char* composed, char* out, size_t out_size) {
  if (out_size == 0) return false;
  // The text after the drive, with backslashes turned into separators.
  char rest[4096];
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
  size_t n = strlen(src);
  if (n >= sizeof rest) return false;
  for (size_t i = 0; i <= n; ++i) rest[i] = src[i] == '\\' ? '/' : src[i];
  if (!append(out, out_size, used, rest, n)) return false;
  if (exists(out)) return true;

  // Walk the components; where one is missing under its exact name, take the
  // directory's entry that matches it case-blind.
  size_t prefix = used - n;  // the drive directory, already as it should be
  char* p = out + prefix;
  while (*p) {
    while (*p == '/') ++p;
    if (!*p) break;
    char* end = strchr(p, '/');
    char saved = end ? *end : '\0';
    if (end) *end = '\0';
    if (!exists(out)) {
      // Split off the component to search its directory.
      char component[256];
      size_t len = strlen(p);
      if (len >= sizeof component) {
        if (end) *end = saved;
        break;
      }
      memcpy(component, p, len + 1);
      char keep = *p;
      *p = '\0';
      bool found = find_case_blind(out, component);
      *p = keep;
      if (found) memcpy(p, component, len);
    }
    if (end) *end = saved;
    if (!end) break;
    p = end;
  }
  return true;
}

File::~File() { close(); }

bool File::open(const char* composed, Mode mode) {
  close();
  char path[4096];
  if (!translate_path(composed, path, sizeof path)) return false;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  text_ = mode == Mode::kText;
  pos_ = 0;
  length_ = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
  buf_start_ = 0;
  buf_len_ = 0;
  return true;
}

void File::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buf_len_ = 0;
}

bool File::seek(int64_t pos) {
  if (fd_ < 0 || pos < 0) return false;
  pos_ = pos;
  return true;
}

int64_t File::length() { return fd_ < 0 ? -1 : length_; }

bool File::fill() {
  ssize_t got;
  do {
    got = pread(fd_, buf_, sizeof buf_, pos_);
  } while (got < 0 && errno == EINTR);
  buf_start_ = pos_;
  buf_len_ = got > 0 ? static_cast<size_t>(got) : 0;
  return got >= 0;
}

int File::get_byte() {
  int c = peek_byte();
  if (c >= 0) ++pos_;
  return c;
}

int File::peek_byte() {
  if (pos_ < buf_start_ || pos_ >= buf_start_ + static_cast<int64_t>(buf_len_)) {
    if (!fill() || buf_len_ == 0) return -1;
  }
  return buf_[pos_ - buf_start_];
}

long File::read(void* dst, size_t n) {
  if (fd_ < 0) return -1;
  auto* out = static_cast<unsigned char*>(dst);
  size_t done = 0;
  while (done < n) {
    int64_t end = buf_start_ + static_cast<int64_t>(buf_len_);
    if (pos_ >= buf_start_ && pos_ < end) {
      size_t take = static_cast<size_t>(end - pos_);
      if (take > n - done) take = n - done;
      memcpy(out + done, buf_ + (pos_ - buf_start_), take);
      done += take;
      pos_ += static_cast<int64_t>(take);
      continue;
    }
    if (!fill()) return done > 0 ? static_cast<long>(done) : -1;
    if (buf_len_ == 0) break;
  }
  return static_cast<long>(done);
}

size_t File::read_piece(char* buf, size_t max_chars) {
  size_t count = 0;
  while (count < max_chars && fd_ >= 0) {
    int c = get_byte();
    if (c < 0) break;
    if (text_) {
      if (c == kCtrlZ) {
        --pos_;  // the file ends here for every later read too
        break;
      }
      if (c == '\r' && peek_byte() == '\n') continue;
    }
    buf[count++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buf[count] = '\0';
  return count;
}

bool write_file_atomically(const char* composed, const void* data, size_t size) {
  char path[4096];
  if (!translate_path(composed, path, sizeof path)) return false;
  char temp[4096 + 16];
  if (snprintf(temp, sizeof temp, "%s.XXXXXX", path) >= static_cast<int>(sizeof temp)) return false;
  int fd = mkstemp(temp);
  if (fd < 0) return false;
  static const mode_t kUmask = [] {
    mode_t m = umask(0);
    umask(m);
    return m;
  }();
  fchmod(fd, 0666 & ~kUmask);
  const auto* p = static_cast<const unsigned char*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t w = ::write(fd, p + done, size - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  bool ok = done == size;
  if (::close(fd) != 0) ok = false;
  if (ok && rename(temp, path) != 0) ok = false;
  if (!ok) unlink(temp);
  return ok;
}

}  // namespace torvel::platform
