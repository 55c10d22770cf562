// Files by composed DOS-style path, on Linux.
//
// A composed path is the program's own text: a directory prefix from a
// configuration file followed by a fixed file name. Before it reaches the
// file system it is translated:
//   - a backslash is a directory separator;
//   - a drive prefix "X:" stands for the directory named by the environment
//     variable TORVEL_DRIVE_X (upper-case letter); an unmapped drive fails the
//     open like a missing file;
//   - each component that does not exist under its exact name is matched
//     case-blind against the directory's entries (TORVEL.CFG finds torvel.cfg).
// A file created for writing that does not exist yet keeps its composed name.
//
// Reading is buffered, so the many short seeks and reads of a bisection cost
// no system call while they stay inside the buffered stretch. A read of a
// record fetches just that record and a line its longest length, so a
// bisection's probe costs one short read; reading on where the last stretch
// ended doubles it, so a scan soon moves in large steps. Text files
// (configuration, catalogue) are small and re-read from their start: they
// come in one stretch.
//
// The buffers are not the File's own: an open takes the first free one of a
// few in one static area and a close gives it back, so a run's stack stays
// a few pages deep and the files read one after another (the configurations,
// INF.SYS) fill the same pages. Past those few, a buffer is allocated (tools
// and tests that hold many files open).
//
// Only regular files are read or written. A FIFO, a device or a directory in
// a file's place fails like a file that cannot be opened, and never blocks:
// every open is non-blocking. The type comes from an fstat, or, where the
// caller names what it reads first, from that read made with the open: a
// FIFO or a directory fails it, and a read that comes out short shows a file
// that ends there. An empty or a full first read still asks, so that a
// device (which reads as empty, or on for ever) fails as before. One that
// reads short is taken at its word.
#pragma once

#include <cstddef>
#include <cstdint>

namespace torvel::platform {

// Translates `composed` into a host path in `out` (NUL-terminated). Components
// that exist under no spelling are kept as written, so the result also names
// a file yet to be created. Returns false for an unmapped drive or a path that
// does not fit.
[[nodiscard]] bool translate_path(const char* composed, char* out, size_t out_size);

// For one run of the program, which is short: from now on a File that is
// closed or dropped leaves its descriptor (up to a few dozen in all) to the
// process's exit, which closes them at no cost. Tests and tools, which open
// many files in one process, keep the default.
void leave_descriptors_to_exit();

// Where `composed` names a directory through a symbolic link (a callbook
// that torvel-mkbook --switch replaces by switching the link), the host path
// of the directory the link leads to now, ending with a separator, into out.
// A run that takes its files from there reads one build from start to end,
// even when the link is switched meanwhile. False, out left alone, when the
// directory is no link or its target does not fit.
[[nodiscard]] bool resolve_directory_link(const char* composed, char* out, size_t out_size);

class File {
 public:
  // Text mode drops a CR just before an LF and ends the file at a Ctrl-Z byte.
  enum class Mode { kBinary, kText };

  constexpr File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Whether the file itself may be a symbolic link. A user's dialogue file is
  // never reached through one, so that nothing outside the dialogue directory
  // is read or written in its name.
  enum class Links { kFollow, kRefuse };

  // The largest stretch one read fetches: the buffer's size.
  static constexpr size_t kLongStretch = 32768;

  // The stretch a caller reads first, fetched with the open (see above). A
  // file read from its start in one go names {0, kLongStretch}.
  struct FirstRead {
    int64_t at;
    size_t size;
  };
  static constexpr FirstRead kWholeFile{0, kLongStretch};

  // kReadWrite opens for reading and for rewrite() where the file may be
  // written, and for reading alone where it may not.
  enum class Access { kRead, kReadWrite };

  // Opens an existing regular file for reading. False when it cannot be
  // opened, is no regular file, or (kRefuse) is a symbolic link.
  [[nodiscard]] bool open(const char* composed, Mode mode = Mode::kBinary,
                          Links links = Links::kFollow);
  // The same, fetching `first` with the open instead of asking the file's
  // type and length (a length() asks later, when it is wanted).
  [[nodiscard]] bool open(const char* composed, Mode mode, Links links, FirstRead first,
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

  // A bisection whose remaining probes all lie in the n bytes at pos reads
  // them here in one read (n at most kLongStretch), so that its last steps
  // cost no system call. False on a read error or a closed file. The index
  // bisections hold their last kOneRead bytes, the last 8 or 9 steps. (When a
  // data-file probe read 512 bytes, 4 KiB made the bytes a call-sign lookup
  // reads grow 2.45 times from 1.5k to 1.5M stations; with the block read
  // whole they grow 1.52 times.)
  static constexpr size_t kOneRead = 4096;
  bool hold(int64_t pos, size_t n);

  // Binary reading: up to n bytes; fewer at the end of the file.
  // Returns the count, or -1 on a read error.
  long read(void* dst, size_t n);

  // The bytes buffered from the position on, fetching when none are: sets
  // *bytes and returns their count, 0 at the end of the file, -1 on a read
  // error. skip() then moves the position past those that were used, so a
  // reader can look for a line end without copying what follows it.
  long peek(const unsigned char** bytes);
  void skip(size_t n) { pos_ += static_cast<int64_t>(n); }
  // Whether the bytes peek() gives reach the end of the file: the read that
  // fetched them came out short.
  bool peek_reaches_end() const {
    return end_ >= 0 && end_ == buf_start_ + static_cast<int64_t>(buf_len_);
  }

  // Text reading in pieces, as a line reader with a length limit: at most
  // max_chars characters, ending after an LF when one comes first. The piece
  // is NUL-terminated in buf (which holds max_chars + 1 bytes). Returns the
  // number of characters, 0 at the end of the file (or after a Ctrl-Z).
  size_t read_piece(char* buf, size_t max_chars);

  // Whether the file at `composed` is still the one open here: not removed,
  // renamed away or replaced since it was opened, and not a link to it.
  [[nodiscard]] bool is_named_by(const char* composed);

  // Puts `size` bytes at the start of a file opened kReadWrite and cuts it to
  // that size, as save_file does, through the descriptor the file was read
  // from, and closes the file. False when the file is open for reading only,
  // is no regular file, or the write or the close fails.
  [[nodiscard]] bool rewrite(const void* data, size_t size);

 private:
  bool open_descriptor(const char* composed, Mode mode, Links links, int flags);
  int peek_byte();  // next byte without taking it, or -1
  size_t buffered() const;  // bytes buffered from the position on
  // How many of the n bytes come before the first LF (or, in text mode, CR or Ctrl-Z).
  size_t plain_run(const unsigned char* bytes, size_t n) const;
  // Reads from the position; false on a read error. At the end of the file
  // it reads nothing and keeps the buffered bytes.
  bool fill(size_t want);
  // Asks the file's type and length once; false when it is no regular file.
  bool know_type();

  int fd_ = -1;
  bool text_ = false;
  bool writable_ = false;
  bool regular_ = false;  // the type is known to be a regular file
  int slot_ = -1;         // the static buffer taken, or -1 for an allocated one
  int64_t pos_ = 0;       // logical position of the next byte
  int64_t length_ = -1;   // -1: not known yet
  int64_t end_ = -1;      // where a short read showed the file to end, or -1
  static constexpr size_t kLineStretch = 512;  // the longest line and its LF

  int64_t buf_start_ = 0;  // file position of buf_[0]
  size_t buf_len_ = 0;
  size_t stretch_ = kLineStretch;  // bytes the last fill asked for
  unsigned char* buf_ = nullptr;   // kLongStretch bytes while open
};

// Puts `size` bytes at the start of the file at `composed`, creating it when
// missing and cutting it to that size. A symbolic link, or anything but a
// regular file, in its place fails the save and is left as it is. A file
// made new is written under a temporary name and renamed into place, so it
// never exists empty. The bytes go in with one write over the
// old ones, with no moment at which the file is empty or cut: a run killed
// during the save leaves the old record or the new one, whole, as long as the
// record lies within one page of the file. (A temporary file renamed over the
// old one would do the same at many times the cost: the file system then
// flushes the new file before the rename, on every run.)
[[nodiscard]] bool save_file(const char* composed, const void* data, size_t size);

}  // namespace torvel::platform
