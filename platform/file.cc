#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <cstdint>
#include <cstring>

#include "platform/host_path.h"

namespace torvel::platform {
namespace {

// The longest line of a callbook file and its LF: what a first peek fetches.
constexpr size_t kLineFetch = 512;

// What a record of no stated size fetches: a page, which holds a record of
// any layout and the records around it, and the whole of a small file.
constexpr size_t kRecordPage = 4096;

static_assert(kBufferSize >= kHostPath);

// Descriptors left to the exit; a run that opens more closes the rest.
int g_left_to_exit = -1;  // -1: every File closes its own
constexpr int kMostLeftToExit = 48;

}  // namespace

// Counted per process, not per call: a process that runs the program's flow
// more than once (a fuzzer) leaves no more than the limit in all.
void leave_descriptors_to_exit() {
  if (g_left_to_exit < 0) g_left_to_exit = 0;
}

bool lock_file(int fd, Lock lock) {
  const int how = lock == Lock::kShared ? LOCK_SH : lock == Lock::kExclusive ? LOCK_EX : LOCK_UN;
  // About a second in all: far beyond any save's write, short enough for a
  // host that waits for the run.
  constexpr int kTries = 1000;
  const timespec step = {0, 1000 * 1000};
  for (int tries = 0;; ++tries) {
    if (flock(fd, how | LOCK_NB) == 0) return true;
    if ((errno != EWOULDBLOCK && errno != EINTR) || tries == kTries) return false;
    nanosleep(&step, nullptr);
  }
}

void close_or_leave_to_exit(int fd) {
  if (fd < 0) return;
  if (g_left_to_exit >= 0 && g_left_to_exit < kMostLeftToExit) {
    ++g_left_to_exit;
  } else {
    ::close(fd);
  }
}

File::~File() { close(); }

bool File::open(const char* composed, Reading reading, Links links, Access access) {
  close();
  int flags = access == Access::kReadWrite ? O_RDWR : O_RDONLY;
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer; on a
  // regular file it changes nothing.
  flags |= O_CLOEXEC | O_NONBLOCK | (links == Links::kRefuse ? O_NOFOLLOW : 0);
  Buffer buffer = take_buffer();
  if (!buffer.bytes) return false;
  // The host path is made in the buffer, which holds nothing yet: no frame
  // of the stack needs room for it.
  char* path = reinterpret_cast<char*>(buffer.bytes);
  int fd = open_composed(composed, flags, path, kHostPath);
  // Readable but not writable (permissions, a read-only mount, an immutable
  // or append-only file): read it; the save then fails by name.
  if (fd < 0 && (flags & O_ACCMODE) == O_RDWR &&
      (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY)) {
    flags = (flags & ~O_ACCMODE) | O_RDONLY;
    fd = open_host_path(path, flags);
  }
  if (fd < 0) {
    give_back(buffer);
    return false;
  }
  fd_ = fd;
  buffer_ = buffer;
  whole_ = reading.kind == Reading::Kind::kWholeFile;
  writable_ = (flags & O_ACCMODE) == O_RDWR;
  regular_ = false;
  pos_ = 0;
  length_ = -1;
  end_ = -1;
  buf_start_ = 0;
  buf_len_ = 0;
  last_fill_ = kLineFetch;
  probes_from_ = probes_to_ = 0;

  int64_t first_at = 0;
  size_t first_size = 0;
  switch (reading.kind) {
    case Reading::Kind::kWholeFile:
      first_size = kBufferSize;
      break;
    case Reading::Kind::kRecord:
      first_at = reading.at;
      first_size = reading.size != 0 ? reading.size : kRecordPage;
      break;
    case Reading::Kind::kBisection:
      break;  // the bisection needs the length: asked with the type
  }
  if (first_size == 0) {
    if (!ask_type()) {
      close();
      return false;
    }
    // Nothing is read yet, so the buffer goes back until the first read
    // takes one: a file opened before another's search (a data file before
    // its index) then leaves that search the pages already touched.
    release_buffer();
    return true;
  }
  // The first read tells the type: a FIFO (ESPIPE) or a directory (EISDIR)
  // fails it. One that comes out short, but not empty, ends the file there.
  const bool locked = access == Access::kReadWrite;
  if (locked && !lock_file(fd_, Lock::kShared)) {
    close();
    return false;
  }
  const bool fetched = first_at >= 0 && fetch(first_at, first_size);
  if (locked) (void)lock_file(fd_, Lock::kNone);
  if (!fetched) {
    close();
    return false;
  }
  if (buf_len_ > 0 && buf_len_ < (first_size < kBufferSize ? first_size : kBufferSize)) {
    regular_ = true;
    if (first_at == 0) length_ = static_cast<int64_t>(buf_len_);
  } else if (!ask_type()) {
    close();  // empty or full: a device that reads as empty, or reads on for ever
    return false;
  }
  return true;
}

bool File::ask_type() {
  if (regular_ && length_ >= 0) return true;
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  regular_ = true;
  length_ = static_cast<int64_t>(st.st_size);
  return true;
}

void File::close() {
  close_or_leave_to_exit(fd_);
  fd_ = -1;
  release_buffer();
}

void File::release_buffer() {
  if (buffer_.bytes) give_back(buffer_);
  buf_len_ = 0;
}

bool File::seek(int64_t pos) {
  if (fd_ < 0 || pos < 0) return false;
  pos_ = pos;
  return true;
}

int64_t File::length() { return ask_type() ? length_ : -1; }

size_t File::buffered() const {
  const int64_t end = buf_start_ + static_cast<int64_t>(buf_len_);
  return pos_ >= buf_start_ && pos_ < end ? static_cast<size_t>(end - pos_) : 0;
}

bool File::holds(int64_t pos, int64_t n) const {
  const int64_t end = buf_start_ + static_cast<int64_t>(buf_len_);
  if (buf_len_ == 0 || pos < buf_start_ || pos > end) return false;
  // Past a short read's end the file has no bytes to hold.
  return n <= end - pos || (end_ >= 0 && end_ == end);
}

bool File::fill(size_t want) {
  // A short read has shown where the file ends: nothing lies beyond.
  if (end_ >= 0 && pos_ >= end_) return true;
  if (want > kBufferSize) want = kBufferSize;
  if (whole_) {
    last_fill_ = kBufferSize;
  } else if (buf_len_ > 0 && pos_ == buf_start_ + static_cast<int64_t>(buf_len_)) {
    // Reading on: each fill fetches twice what the last did.
    last_fill_ = last_fill_ * 2 < kBufferSize ? last_fill_ * 2 : kBufferSize;
    if (last_fill_ < want) last_fill_ = want;
  } else {
    last_fill_ = want;
  }
  if (!buffer_.bytes && !(buffer_ = take_buffer()).bytes) return false;
  ssize_t got;
  do {
    got = pread(fd_, buffer_.bytes, last_fill_, pos_);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return false;
  if (static_cast<size_t>(got) < last_fill_) end_ = pos_ + got;
  // Nothing read keeps what is buffered, for the seeks back that follow.
  if (got == 0) return true;
  buf_start_ = pos_;
  buf_len_ = static_cast<size_t>(got);
  return true;
}

bool File::fetch(int64_t pos, size_t n) {
  if (fd_ < 0 || pos < 0) return false;
  if (n > kBufferSize) n = kBufferSize;
  // No fetch reaches past the largest position (a record number from the
  // command line can put one there); a read there gives nothing.
  if (static_cast<uint64_t>(n) > static_cast<uint64_t>(INT64_MAX - pos)) {
    n = static_cast<size_t>(INT64_MAX - pos);
  }
  if (pos >= buf_start_ && pos + static_cast<int64_t>(n) <= buf_start_ + static_cast<int64_t>(buf_len_)) {
    return true;
  }
  const int64_t saved = pos_;
  pos_ = pos;
  buf_len_ = 0;  // a fresh fetch of n bytes, not a reading on
  const bool ok = fill(n);
  pos_ = saved;
  return ok;
}

bool File::fetch_probes(int64_t pos, int64_t n) {
  if (fd_ < 0 || pos < 0) return false;
  if (n <= 0) return true;
  probes_from_ = pos;
  // Near the largest position the stretch ends there.
  probes_to_ = n > INT64_MAX - pos ? INT64_MAX : pos + n;
  return holds(pos, n) || fetch(pos, static_cast<size_t>(n));
}

bool File::will_read(int64_t pos, int64_t n) {
  if (fd_ < 0 || pos < 0) return false;
  if (n <= 0 || n > static_cast<int64_t>(kBufferSize) || holds(pos, n)) return true;
  return fetch(pos, static_cast<size_t>(n));
}

long File::peek(const unsigned char** bytes) {
  if (fd_ < 0) return -1;
  if (buffered() == 0 && !fill(kLineFetch)) return -1;
  const size_t n = buffered();
  *bytes = n > 0 ? buffer_.bytes + (pos_ - buf_start_) : buffer_.bytes;
  return static_cast<long>(n);
}

const unsigned char* File::bytes_fetched(int64_t pos, size_t n, unsigned char* spare) {
  if (fd_ < 0 || pos < 0) return nullptr;
  const int64_t end = buf_start_ + static_cast<int64_t>(buf_len_);
  const bool none_buffered = buf_len_ == 0 || pos < buf_start_ || pos > end;
  if (none_buffered && n <= kBufferSize && !(end_ >= 0 && pos >= end_)) {
    // A probe away from the bytes buffered: fetched there as a read would
    // fetch it (n bytes at pos), without the read's copy.
    pos_ = pos;
    if (!fill(n)) return nullptr;
    if (buffered() < n) return nullptr;
    pos_ = pos + static_cast<int64_t>(n);
    return buffer_.bytes;
  }
  // Partly buffered, or reading on from the buffer's end: the read's own way.
  return seek(pos) && read(spare, n) == static_cast<long>(n) ? spare : nullptr;
}

long File::read(void* dst, size_t n) {
  if (fd_ < 0) return -1;
  auto* out = static_cast<unsigned char*>(dst);
  size_t done = 0;
  while (done < n) {
    if (size_t take = buffered()) {
      if (take > n - done) take = n - done;
      memcpy(out + done, buffer_.bytes + (pos_ - buf_start_), take);
      done += take;
      pos_ += static_cast<int64_t>(take);
      continue;
    }
    if (!fill(n - done)) return done > 0 ? static_cast<long>(done) : -1;
    if (buffered() == 0) break;
  }
  return static_cast<long>(done);
}

bool File::is_named_by(const char* composed) {
  if (fd_ < 0) return false;
  // The host path is made in a pooled buffer, as an open makes it.
  Buffer scratch = take_buffer();
  if (!scratch.bytes) return false;
  char* path = reinterpret_cast<char*>(scratch.bytes);
  struct stat by_name;
  struct stat open_file;
  const bool named = lstat_composed(composed, path, kHostPath, by_name) &&
                     fstat(fd_, &open_file) == 0 && S_ISREG(open_file.st_mode) &&
                     by_name.st_dev == open_file.st_dev && by_name.st_ino == open_file.st_ino;
  give_back(scratch);
  if (named) {
    regular_ = true;
    length_ = static_cast<int64_t>(open_file.st_size);
  }
  return named;
}

int File::hand_over_for_writing(int64_t* length) {
  // The length is known from the first read when that read came out short;
  // otherwise (an empty or a long file) it is asked, with the type.
  if (fd_ < 0 || !writable_ || !ask_type()) return -1;
  const int fd = fd_;
  *length = length_;
  fd_ = -1;
  release_buffer();
  return fd;
}

}  // namespace torvel::platform
