#include "base/path.h"

#include <cstring>

#include "base/text.h"

namespace torvel {

bool compose_path(char* path, size_t size, const char* prefix, const char* name) {
  // Each part measured once and copied once: every file a run opens is named so.
  const size_t prefix_length = text_length(prefix, size);
  const size_t name_length = text_length(name);
  if (prefix_length + name_length < size) {
    memmove(path, prefix, prefix_length);
    memmove(path + prefix_length, name, name_length + 1);
    return true;
  }
  copy_text(path, size, prefix);
  append_text(path, size, name);
  return false;
}

}  // namespace torvel
