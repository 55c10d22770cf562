// The input files of the builder, taken one line at a time: the records and
// the white pages are read from a file, the tests hand over a text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace torvel::mkbook {

// Calls take(line, number) for each line of text, without its LF, numbered
// from 1. A last line without LF counts; nothing follows a final LF.
template <typename Take>
void for_each_line(std::string_view text, Take&& take) {
  uint32_t number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    take(text.substr(0, end), ++number);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// The same for the lines of the file at path, read as it goes. False when the
// file cannot be opened or read. A directory would open as a stream of no
// lines, and a FIFO would wait for a writer: neither is an input file.
template <typename Take>
bool for_each_file_line(const std::string& path, Take&& take) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  uint32_t number = 0;
  while (std::getline(in, line)) take(std::string_view(line), ++number);
  return !in.bad();
}

}  // namespace torvel::mkbook
