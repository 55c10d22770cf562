// Composed paths: a directory prefix that ends with its own separator,
// followed by a fixed file name. Nothing inserts a separator.
#pragma once

#include <cstddef>

namespace torvel {

// Path fields are sized for real paths: a configured directory may hold up to
// 991 characters, leaving room for the longest file name joined to it.
inline constexpr size_t kPathField = 1024;

// prefix followed by name, into path. False when the whole does not fit: path
// then holds as much as fits, which names no file to open (a cut path could
// name some other file).
[[nodiscard]] bool compose_path(char* path, size_t size, const char* prefix, const char* name);
template <size_t N>
[[nodiscard]] bool compose_path(char (&path)[N], const char* prefix, const char* name) {
  return compose_path(path, N, prefix, name);
}

}  // namespace torvel
