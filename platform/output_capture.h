// Output captured in a string, for the tools and tests that run the program's
// readers in their own process. Header-only: the program itself, which has
// no C++ library, never includes it.
#pragma once

#include <cstddef>
#include <string>

#include "platform/output.h"

namespace torvel::platform {

// Everything printed from now on is appended to *out instead of going to
// standard output; nullptr gives standard output back.
inline void capture_output(std::string* out) {
  auto append = [](void* sink, const char* data, size_t size) {
    static_cast<std::string*>(sink)->append(data, size);
  };
  set_output_sink(out ? +append : nullptr, out);
}

}  // namespace torvel::platform
