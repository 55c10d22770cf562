// The read buffers of open files, taken from a few in one static area: a
// run's stack stays a few pages deep, and the files read one after another
// (the configurations, INF.SYS) fill the same pages. Past those few, a buffer
// is allocated (tools and tests that hold many files open).
//
// This is also where the program learns whether it runs under the address
// sanitizer (gcc defines a macro, clang answers a feature test): the
// sanitizer is told which pooled buffers are given back, and the exit must
// let its leak check run.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define TORVEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TORVEL_ADDRESS_SANITIZER 1
#endif
#endif

namespace torvel::platform {

#ifdef TORVEL_ADDRESS_SANITIZER
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// The size of every buffer: the most one read of a file fetches.
inline constexpr size_t kBufferSize = 32768;

struct Buffer {
  unsigned char* bytes = nullptr;
  int slot = -1;  // the pooled buffer taken, or -1 for an allocated one
};

// The lowest free pooled buffer, else an allocated one; bytes is nullptr
// when neither can be had. Safe from several threads (the tools use them).
[[nodiscard]] Buffer take_buffer();

// Gives the buffer back for the next file to take, and empties `buffer`.
void give_back(Buffer& buffer);

}  // namespace torvel::platform
