// Composed DOS-style paths and the host paths they stand for, on Linux.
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
#pragma once

#include <sys/stat.h>

#include <cstddef>

namespace torvel::platform {

// The longest host path the platform layer makes, with its NUL.
inline constexpr size_t kHostPath = 4096;

// Whether `path` begins with a drive prefix "X:".
inline bool is_drive_path(const char* path) {
  const char c = path[0];
  return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':';
}

// The environment variable that maps the drive of a drive path:
// "TORVEL_DRIVE_X", the letter in upper case.
struct DriveVariable {
  char name[sizeof "TORVEL_DRIVE_X"];
};
DriveVariable drive_variable(const char* drive_path);

// Translates `composed` into a host path in `out` (NUL-terminated). Components
// that exist under no spelling are kept as written, so the result also names
// a file yet to be created. Returns false for an unmapped drive or a path that
// does not fit.
[[nodiscard]] bool translate_path(const char* composed, char* out, size_t out_size);

// Where `composed` names a directory through a symbolic link (a callbook
// that torvel-mkbook --switch replaces by switching the link), the host path
// of the directory the link leads to now, ending with a separator, into out.
// A run that takes its files from there reads one build from start to end,
// even when the link is switched meanwhile. False, out left alone, when the
// directory is no link or its target does not fit.
[[nodiscard]] bool resolve_directory_link(const char* composed, char* out, size_t out_size);

// The open system call on a host path, as one call: musl's open() follows an
// O_CLOEXEC open with an fcntl, for kernels older than 2.6.23.
int open_host_path(const char* path, int flags, mode_t mode = 0);

// Opens the file `composed` names, its host path left in `path` (kHostPath
// bytes or fewer). The names are looked up case-blind only when the path is
// not there as written, so the common case costs one system call. A file that
// exists under no spelling fails with ENOENT, and `path` then names it as it
// would be made.
int open_composed(const char* composed, int flags, char* path, size_t path_size);

// lstat of the file `composed` names, its host path made in `path`; the names
// are looked up case-blind as for open_composed.
[[nodiscard]] bool lstat_composed(const char* composed, char* path, size_t path_size,
                                  struct stat& st);

// Why the composed path cannot be opened, for the sysop: the host path it
// translates to (or "" when it translates to none) and the reason, such as
// "TORVEL_DRIVE_D is not set", "No such file or directory", "a directory",
// or "" when the file looks sound now.
struct OpenFailure {
  char host_path[kHostPath];
  char reason[160];
};
void describe_open_failure(const char* composed, OpenFailure& failure);

}  // namespace torvel::platform
