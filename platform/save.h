// Saving a small file whole: by name, or through the descriptor it was read
// from. Either way the new bytes go in with one write over the old ones and
// only then is anything beyond them cut, so there is no moment at which the
// file is empty or short, and the exclusive lock (platform/file.h) keeps
// every read of the file off the bytes in between: a run killed during the save leaves the old record
// or the new one, whole, as long as the record lies within one page of the
// file. (A temporary file renamed over the old one would do the same at many
// times the cost: the file system then flushes the new file before the
// rename, on every run.)
#pragma once

#include <cstddef>

#include "platform/file.h"

namespace torvel::platform {

// Puts `size` bytes at the start of the file at `composed`, creating it when
// missing and cutting it to that size. A symbolic link, or anything but a
// regular file, in its place fails the save and is left as it is. A file
// made new is written whole before it gets its name, so it never exists
// empty.
[[nodiscard]] bool save_file(const char* composed, const void* data, size_t size);

// The same through the descriptor `file` was read from, which must have been
// opened File::Access::kReadWrite; the file is closed. False when it is open
// for reading only, is no regular file, or the write or the close fails.
[[nodiscard]] bool rewrite(File& file, const void* data, size_t size);

}  // namespace torvel::platform
