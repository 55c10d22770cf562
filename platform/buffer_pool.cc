#include "platform/buffer_pool.h"

#include <cstdlib>

#include "platform/late_zeroed.h"

#ifdef TORVEL_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace torvel::platform {
namespace {

// A run holds at most the catalogue, the dialogue record, a data file, an
// index and the white pages open at once.
constexpr int kPoolSlots = 8;
// Its own section, which the linker puts after every other zeroed variable:
// the run's few small ones then share pages instead of lying on both sides
// of it.
alignas(4096) TORVEL_LATE_ZEROED("torvel_pool")
unsigned char g_pool[kPoolSlots][kBufferSize];
unsigned g_pool_taken = 0;  // a bit per slot, changed atomically

// A use of a buffer after it was given back is caught as it would be for an
// allocated one.
void mark_taken(int slot, bool taken) {
#ifdef TORVEL_ADDRESS_SANITIZER
  if (taken) {
    __asan_unpoison_memory_region(g_pool[slot], sizeof g_pool[slot]);
  } else {
    __asan_poison_memory_region(g_pool[slot], sizeof g_pool[slot]);
  }
#else
  (void)slot;
  (void)taken;
#endif
}

}  // namespace

Buffer take_buffer() {
  for (int i = 0; i < kPoolSlots; ++i) {
    const unsigned bit = 1u << i;
    if (!(__atomic_fetch_or(&g_pool_taken, bit, __ATOMIC_ACQUIRE) & bit)) {
      mark_taken(i, true);
      return {g_pool[i], i};
    }
  }
  return {static_cast<unsigned char*>(malloc(kBufferSize)), -1};
}

void give_back(Buffer& buffer) {
  if (buffer.slot >= 0) {
    mark_taken(buffer.slot, false);
    __atomic_fetch_and(&g_pool_taken, ~(1u << buffer.slot), __ATOMIC_RELEASE);
  } else {
    free(buffer.bytes);
  }
  buffer = Buffer{};
}

}  // namespace torvel::platform
