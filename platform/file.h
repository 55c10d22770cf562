// Reading files by composed path (platform/host_path.h), on Linux.
//
// A caller says at the open what it is about to read, and the file chooses
// from that how much its first read fetches and how far a read reaches
// ahead; no caller names a byte count to save a system call.
//
// Only regular files are read. A FIFO, a device or a directory in a file's
// place fails like a file that cannot be opened, and never blocks: every open
// is non-blocking. The type comes from an fstat, or, where the reading starts
// with a read made with the open, from that read: a FIFO or a directory fails
// it, and a read that comes out short shows a file that ends there. An empty
// or a full first read still asks, so that a device (which reads as empty, or
// on for ever) fails as well.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/buffer_pool.h"

namespace torvel::platform {

// For one run of the program, which is short: from now on a File that is
// closed or dropped leaves its descriptor (up to a few dozen in all) to the
// process's exit, which closes them at no cost. Tests and tools, which open
// many files in one process, keep the default.
void leave_descriptors_to_exit();
// Closes fd, or leaves it to the exit where the run leaves descriptors so.
void close_or_leave_to_exit(int fd);

// A file that is rewritten in place (platform/save.h) is read under a shared
// lock and written under an exclusive one, so that no read ever sees half of
// a save. The wait is bounded: a save holds its lock for one write, so a lock
// held for longer is none of this program's, and the read or the save fails
// rather than hang the host. False when the lock could not be had.
enum class Lock { kShared, kExclusive, kNone };
[[nodiscard]] bool lock_file(int fd, Lock lock);

class File {
 public:
  // What the caller reads.
  struct Reading {
    enum class Kind : uint8_t {
      // A file read from its start on, a whole buffer at a time: a small one
      // (a configuration, a catalogue, a dialogue file) comes with the open.
      kWholeFile,
      // One record at a known place, fetched with the open. Where its size is
      // not given (a file whose layout its bytes tell), the records around it
      // come too, and the end of a small file.
      kRecord,
      // A bisection over the file (an index, a sorted data file), then
      // reading on from where it ends: each read fetches what is asked, and
      // reading on fetches ever more at a time.
      kBisection,
    };
    Kind kind;
    int64_t at;   // kRecord: where the record starts
    size_t size;  // kRecord: its size, or 0
  };
  static constexpr Reading kWholeFile{Reading::Kind::kWholeFile, 0, 0};
  static constexpr Reading kBisection{Reading::Kind::kBisection, 0, 0};
  static constexpr Reading record(int64_t at, size_t size = 0) {
    return {Reading::Kind::kRecord, at, size};
  }

  // Whether the file itself may be a symbolic link. A user's dialogue file is
  // never reached through one, so that nothing outside the dialogue directory
  // is read or written in its name.
  enum class Links { kFollow, kRefuse };

  // kReadWrite opens for reading and for a rewrite (platform/save.h) where
  // the file may be written, and for reading alone where it may not; the
  // read that comes with the open is made under the shared lock (lock_file).
  enum class Access { kRead, kReadWrite };

  constexpr File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing regular file. False when it cannot be opened, is no
  // regular file, or (kRefuse) is a symbolic link.
  [[nodiscard]] bool open(const char* composed, Reading reading, Links links = Links::kFollow,
                          Access access = Access::kRead);
  void close();
  bool is_open() const { return fd_ >= 0; }
  // Gives the buffer back for the next file to open, the file staying open:
  // for a file read once and written later. A later read takes one again.
  void release_buffer();

  // Absolute byte position; positions past the end are allowed (reads then
  // give nothing). False for a negative position or a closed file.
  bool seek(int64_t pos);
  int64_t tell() const { return pos_; }
  // Length in bytes, or -1 when it cannot be told.
  int64_t length();

  // A bisection tells, before a probe, the n bytes at pos that this and
  // every later probe lie in: once they are few, they are fetched in one
  // read, so that the last steps cost no system call. False on a read error
  // or a closed file.
  bool will_probe(int64_t pos, int64_t n) {
    // The most steps of a bisection: too many bytes still, or those fetched.
    if (n > kProbesFetched || (pos >= probes_from_ && n <= probes_to_ - pos)) return true;
    return fetch_probes(pos, n);
  }
  // The reads that follow lie in the n bytes at pos (a search window): where
  // they fit one read they are fetched at once. False on a read error or a
  // closed file.
  bool will_read(int64_t pos, int64_t n);

  // Up to n bytes; fewer at the end of the file. Returns the count, or -1 on
  // a read error.
  long read(void* dst, size_t n);

  // The n bytes at pos for a bisection's probe to compare where they lie:
  // in the buffer when it holds all n, else read into spare (n bytes) as a
  // seek and a read would read them. The position is left after them;
  // nullptr on a read error or when fewer than n bytes are there.
  const unsigned char* bytes_at(int64_t pos, size_t n, unsigned char* spare) {
    if (fd_ >= 0 && pos >= buf_start_ && buf_len_ >= n &&
        pos - buf_start_ <= static_cast<int64_t>(buf_len_ - n)) {
      pos_ = pos + static_cast<int64_t>(n);
      return buffer_.bytes + (pos - buf_start_);
    }
    return bytes_fetched(pos, n, spare);
  }

  // The bytes buffered from the position on, fetching when none are: sets
  // *bytes and returns their count, 0 at the end of the file, -1 on a read
  // error. skip() then moves the position past those that were used, so a
  // reader can look for a line end without copying what follows it.
  long peek(const unsigned char** bytes);
  void skip(size_t n) { pos_ += static_cast<int64_t>(n); }
  // As peek, but only what is buffered already, and inline: 0 where peek
  // would fetch. A search that reads a line a step tries this first.
  long peek_buffered(const unsigned char** bytes) const {
    const int64_t end = buf_start_ + static_cast<int64_t>(buf_len_);
    if (fd_ < 0 || pos_ < buf_start_ || pos_ >= end) return 0;
    *bytes = buffer_.bytes + (pos_ - buf_start_);
    return static_cast<long>(end - pos_);
  }
  // Whether the bytes peek() gives reach the end of the file: the read that
  // fetched them came out short.
  bool peek_reaches_end() const {
    return end_ >= 0 && end_ == buf_start_ + static_cast<int64_t>(buf_len_);
  }

  // Whether the file at `composed` is still the one open here: not removed,
  // renamed away or replaced since it was opened, and not a link to it.
  [[nodiscard]] bool is_named_by(const char* composed);

  // For a save through the descriptor the file was read from: hands the
  // descriptor over, with the file's length in *length, and leaves the File
  // closed. -1 when the file is open for reading only or is no regular file
  // (the File is then left as it was).
  int hand_over_for_writing(int64_t* length);

 private:
  // A bisection's remaining probes are fetched at once when they lie in this
  // many bytes: one read of a page costs about what one of an entry does.
  static constexpr int64_t kProbesFetched = 4096;
  bool fetch_probes(int64_t pos, int64_t n);
  const unsigned char* bytes_fetched(int64_t pos, size_t n, unsigned char* spare);

  size_t buffered() const;  // bytes buffered from the position on
  // Whether every byte of the file from pos up to pos + n is buffered.
  bool holds(int64_t pos, int64_t n) const;
  // Fetches the n bytes at pos (at most a buffer) afresh; false on a read
  // error or a closed file.
  bool fetch(int64_t pos, size_t n);
  // Reads from the position; false on a read error. At the end of the file
  // it reads nothing and keeps the buffered bytes.
  bool fill(size_t want);
  // Asks the file's type and length once; false when it is no regular file.
  bool ask_type();

  int fd_ = -1;
  bool whole_ = false;     // read a whole buffer at a time
  bool writable_ = false;
  bool regular_ = false;   // the type is known to be a regular file
  int64_t pos_ = 0;        // logical position of the next byte
  int64_t length_ = -1;    // -1: not known yet
  int64_t end_ = -1;       // where a short read showed the file to end, or -1

  int64_t buf_start_ = 0;  // file position of buffer_.bytes[0]
  size_t buf_len_ = 0;
  size_t last_fill_ = 0;   // bytes the last fill asked for
  int64_t probes_from_ = 0;  // the probes' bytes fetched, from and to
  int64_t probes_to_ = 0;
  Buffer buffer_;          // kBufferSize bytes while open
};

}  // namespace torvel::platform
