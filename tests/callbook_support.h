// Small callbooks for the lookup tests: a family's data file from its lines
// and a sparse index over it, in either layout.
#pragma once

#include <string>
#include <vector>

#include "callbook/format.h"
#include "platform/bytes.h"
#include "tests/support/test_support.h"

namespace torvel::testing {

// A callbook record line (without its LF): call sign in key form, surname,
// given name, initial, city, state, ZIP; the other fields fixed.
inline std::string book_record(const std::string& call, const std::string& surname,
                               const std::string& given = "", const std::string& initial = "",
                               const std::string& city = "ANYTOWN", const std::string& state = "PA",
                               const std::string& zip = "12345") {
  return call + "," + surname + ",," + given + "," + initial + ",85123,90045,96031,1 MAIN ST," +
         city + "," + state + "," + zip + ",E,AAA,BBB";
}

// The unreachable first line of every data file: no search scans it.
inline const std::string kFirstLine(14, ',');

// The index header in the current 48-byte text form or the OLD 22-byte form.
inline std::string index_header(int32_t block, int count, int size, bool old_layout) {
  if (old_layout) {
    uint8_t raw[callbook::kOldHeaderSize] = {};
    platform::PutFixed16(raw + 14, static_cast<uint16_t>(block));
    platform::PutFixed16(raw + 18, static_cast<uint16_t>(count));
    platform::PutFixed16(raw + 20, static_cast<uint16_t>(size));
    return std::string(reinterpret_cast<const char*>(raw), sizeof raw);
  }
  // Each number NUL-terminated inside its slot (16, 24 and 32).
  std::string h(callbook::kTextHeaderSize, '\0');
  h.replace(16, std::to_string(block).size(), std::to_string(block));
  h.replace(24, std::to_string(count).size(), std::to_string(count));
  h.replace(32, std::to_string(size).size(), std::to_string(size));
  return h;
}

// Writes the family's data file (LF line ends, CR LF in the OLD layout) and
// its index: entry i is the key of the first line that begins after i * block.
// entry_size 0 takes the family's largest.
inline void write_book(const TempDir& dir, callbook::Family family,
                       const std::vector<std::string>& lines, int32_t block,
                       bool old_layout = false, int entry_size = 0) {
  const callbook::FamilyFiles& files = callbook::family_files(family);
  if (entry_size == 0) entry_size = files.max_entry_size;
  std::string data;
  std::vector<size_t> starts;
  for (const std::string& line : lines) {
    starts.push_back(data.size());
    data += line + (old_layout ? "\r\n" : "\n");
  }
  std::string entries;
  int count = 0;
  for (size_t pos = 0; pos < data.size(); pos += static_cast<size_t>(block)) {
    size_t i = 0;
    while (i < starts.size() && starts[i] <= pos) ++i;
    if (i == starts.size()) break;
    std::string entry(static_cast<size_t>(entry_size), '\0');
    callbook::make_index_entry(family, lines[i].c_str(), entry.data(), entry.size());
    entries += entry;
    ++count;
  }
  dir.write(files.data_name, data);
  dir.write(files.index_name, index_header(block, count, entry_size, old_layout) + entries);
}

}  // namespace torvel::testing
