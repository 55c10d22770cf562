#include "run/banner.h"

#include "platform/output.h"

namespace torvel {

// Written in pieces rather than formatted: the start of every dialogue prints
// it, and the C library's formatter is several KB of code that no other
// question runs.
void print_banner_line() {
  platform::out_text("TORVEL.EXE Version ");
  platform::out_text(kVersion);
  platform::out_text("\n");
}

}  // namespace torvel
