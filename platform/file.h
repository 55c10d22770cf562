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
// Only regular files are read or written. A FIFO, a device or a directory in
// a file's place fails like a file that cannot be opened, and never blocks:
// every open is non-blocking, and the type comes from the one fstat an open
// makes anyway.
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

  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Whether the file itself may be a symbolic link. A user's dialogue file is
  // never reached through one, so that nothing outside the dialogue directory
  // is read or written in its name.
  enum class Links { kFollow, kRefuse };

  // Opens an existing regular file for reading. False when it cannot be
  // opened, is no regular file, or (kRefuse) is a symbolic link.
  [[nodiscard]] bool open(const char* composed, Mode mode = Mode::kBinary,
                          Links links = Links::kFollow);
  void close();
  bool is_open() const { return fd_ >= 0; }

  // Absolute byte position; positions past the end are allowed (reads then
  // give nothing). False for a negative position or a closed file.
  bool seek(int64_t pos);
  int64_t tell() const { return pos_; }
  // Length in bytes, or -1 when it cannot be told.
  int64_t length();

  // A bisection whose remaining probes all lie in the n bytes at pos reads
  // them here in one read (n at most kOneRead), so that its last steps cost
  // no system call. False on a read error or a closed file. 2 KiB takes the
  // last 7 or 8 steps; 4 KiB took one more but made the bytes a call-sign
  // lookup reads grow 2.45 times from 1.5k to 1.5M stations (2 KiB: 1.79).
  static constexpr size_t kOneRead = 2048;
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

  // Text reading in pieces, as a line reader with a length limit: at most
  // max_chars characters, ending after an LF when one comes first. The piece
  // is NUL-terminated in buf (which holds max_chars + 1 bytes). Returns the
  // number of characters, 0 at the end of the file (or after a Ctrl-Z).
  size_t read_piece(char* buf, size_t max_chars);

 private:
  int peek_byte();  // next byte without taking it, or -1
  size_t buffered() const;  // bytes buffered from the position on
  // How many of the n bytes come before the first LF (or, in text mode, CR or Ctrl-Z).
  size_t plain_run(const unsigned char* bytes, size_t n) const;
  // Reads from the position; false on a read error. At the end of the file
  // it reads nothing and keeps the buffered bytes.
  bool fill(size_t want);

  int fd_ = -1;
  bool text_ = false;
  int64_t pos_ = 0;  // logical position of the next byte
  int64_t length_ = -1;
  int64_t end_ = -1;  // where a short read showed the file to end, or -1
  static constexpr size_t kLineStretch = 512;  // the longest line and its LF
  static constexpr size_t kLongStretch = 32768;

  int64_t buf_start_ = 0;  // file position of buf_[0]
  size_t buf_len_ = 0;
  size_t stretch_ = kLineStretch;  // bytes the last fill asked for
  unsigned char buf_[kLongStretch];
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
