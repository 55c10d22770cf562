// The program's banner line, the one text that names its version.
#pragma once

namespace torvel {

// The version every program of Torvel names: the banner and the tools' --version.
inline constexpr const char* kVersion = "0.04";

// "TORVEL.EXE Version 0.04" and a line feed: the usage text, the start of a
// dialogue and the main menu's help begin with it.
void print_banner_line();

}  // namespace torvel
