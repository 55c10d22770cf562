/*
 * Prints the banner with kVersion, so both show the same version.
 */
#include "run/banner.h"

#include "platform/output.h"

namespace torvel {

void print_banner_line() { platform::out_format("TORVEL.EXE Version %s\n", kVersion); }

}  // namespace torvel
