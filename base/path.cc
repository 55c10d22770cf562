/*
 * Joins two texts in a bounded buffer and reports a cut.
 */
#include "base/path.h"

#include <cstring>

#include "base/text.h"

namespace torvel {

bool compose_path(char* path, size_t size, const char* prefix, const char* name) {
  copy_text(path, size, prefix);
  append_text(path, size, name);
  // Strict, because the NUL needs one byte.
  return strnlen(prefix, size) + strlen(name) < size;
}

}  // namespace torvel
