// Output files written beside their final names and moved into place only
// once every one of them is written, so a build that fails while writing
// leaves the previous files as they were. (A rename that fails during the
// moves, which takes a broken file system, can leave old and new mixed.)
//
// Every file is flushed to the disk before its rename, and its directory
// after the renames, so that after a power loss a name leads to the whole
// new file or to the old one. Files get kFileMode and the directories made
// here kDirectoryMode whatever the umask: the callbook is read by the
// service's account, which is rarely the one that builds it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/mkbook/diagnostics.h"

namespace torvel::mkbook {

inline constexpr unsigned kFileMode = 0644;
inline constexpr unsigned kDirectoryMode = 0755;

// Creates dir and the directories above it when missing, each of
// kDirectoryMode; false, with the reason in diag, when it cannot.
bool make_directory(const std::string& dir, Diagnostics& diag);

// Flushes a directory's entries to the disk; "" or why it could not.
std::string sync_directory(const std::string& dir);

// Why the output `path` may not be replaced, or "" when nothing or a regular
// file stands there (or nothing can be seen there). A rename would put a
// plain file in the place of a device, a FIFO, a socket or a symbolic link
// (and leave what the link leads to unwritten), and cannot replace a
// directory.
std::string replace_problem(const std::string& path);

// The same for dir/name of each name, every problem an error in diag; false
// when there was one.
bool check_outputs(const std::string& dir, const std::vector<std::string>& names,
                   Diagnostics& diag);

class FileSet {
 public:
  FileSet() = default;
  FileSet(const FileSet&) = delete;
  FileSet& operator=(const FileSet&) = delete;
  ~FileSet();  // removes whatever was not committed

  // Starts the file that will become `path`; writes go through a large buffer.
  // False (with the reason in error()) when it cannot be created or `path`
  // may not be replaced.
  bool create(const std::string& path);
  // Appends to the file created last.
  void write(const void* data, size_t size);
  // Flushes the file created last to the disk and closes it; false when a
  // write failed.
  bool close();
  // Moves every closed file to its name, then flushes their directories;
  // none is moved when one of the names has come to hold what may not be
  // replaced.
  bool commit();

  const std::string& error() const { return error_; }

  // The temporary that `path` is written as until the commit.
  static std::string temporary_name(const std::string& path, long pid);
  // Temporaries of the files `names` in dir that builds killed before their
  // commit left behind: removes those whose process is gone (a live one may
  // still be writing), with a warning for each.
  static void remove_stale(const std::string& dir, const std::vector<std::string>& names,
                           Diagnostics& diag);

 private:
  struct Pending {
    std::string path;
    std::string temporary;
  };

  bool fail(const std::string& what, const std::string& path);

  std::vector<Pending> pending_;
  std::FILE* current_ = nullptr;
  std::vector<char> buffer_;
  std::string error_;
};

}  // namespace torvel::mkbook
