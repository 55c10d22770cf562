/*
 * Prints the program's name and version as one line of output.
 */
#include "base/banner.h"

#include "platform/output.h"

namespace torvel {
namespace {
constexpr const char* kVersion = "0.04";
}

void print_banner_line() { platform::out_format("TORVEL.EXE Version %s\n", kVersion); }

}  // namespace torvel
