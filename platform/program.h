// Where the running program lies, and the program search of the system.
#pragma once

#include <cstddef>

namespace torvel::platform {

// The full path of the running executable as the system names it, every
// link on the way followed; argv0 only when the system cannot tell. False
// when neither fits in out.
[[nodiscard]] bool program_path(const char* argv0, char* out, size_t out_size);

// The file `path` names, every link on the way followed, as the system names
// a program started from that path (program_path). False when it names
// nothing or does not fit in out.
[[nodiscard]] bool real_path_of(const char* path, char* out, size_t out_size);

// Searches `name` in the current directory, then in each directory of PATH
// (":"-separated), matching case-blind. Puts the first match's path in out.
[[nodiscard]] bool find_on_search_path(const char* name, char* out, size_t out_size);

}  // namespace torvel::platform
