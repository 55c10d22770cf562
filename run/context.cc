#include "run/context.h"

#include <cstring>

#include "base/text.h"

namespace torvel {
namespace {
RunContext* g_run = nullptr;
}

RunContext& context() { return *g_run; }

void set_context(RunContext* run) { g_run = run; }

void RunPaths::clear(Name name) {
  start_[name] = 0;
  length_[name] = 0;
}

void RunPaths::set(Name name, const char* text) {
  set(name, text, text_length(text, kPathField - 1));
}

void RunPaths::keep(Name name, size_t length) {
  char* path = room();
  path[length] = '\0';
  start_[name] = static_cast<uint16_t>(kFirstStart + used_);
  length_[name] = static_cast<uint16_t>(length);
  used_ = static_cast<uint16_t>(used_ + length + 1);
  // The next path must find its room: the paths a kept one replaced are
  // dropped, the others moved down in the order they lie. The paths held
  // take at most kCount * kPathField bytes, so packed they leave the room.
  if (kFirstStart + used_ + kPathField > kAreaSize) pack();
}

void RunPaths::pack() {
  size_t end = kFirstStart;
  for (;;) {
    // The held path that lies first past the ones moved (one not kept lies at 0).
    int next = -1;
    for (int n = 0; n < kCount; ++n) {
      if (start_[n] >= end && (next < 0 || start_[n] < start_[next])) next = n;
    }
    if (next < 0) break;
    memmove(area_ + end, area_ + start_[next], length_[next] + 1u);
    start_[next] = static_cast<uint16_t>(end);
    end += length_[next] + 1u;
  }
  used_ = static_cast<uint16_t>(end - kFirstStart);
}

}  // namespace torvel
