// Small callbooks for the lookup tests: record lines, a family's data file
// from its lines and a sparse index over it, in either layout, and a fixture
// that hands the callbook readers that book.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "callbook/format.h"
#include "callbook/full_record.h"
#include "platform/bytes.h"
#include "tests/support/test_support.h"

namespace torvel::testing {

// A callbook record line (without its LF), fields in their order; the dates
// are fixed.
struct RecordLine {
  std::string call;  // as the data files hold it (key form) or as the builder's input writes it
  std::string surname, suffix, given, initial;
  std::string street = "1 MAIN ST";
  std::string city = "ANYTOWN", state = "PA", zip = "12345";
  std::string licence_class = "E";
  std::string first_text = "AAA", second_text = "BBB";

  std::string text() const {
    return call + "," + surname + "," + suffix + "," + given + "," + initial +
           ",85123,90045,96031," + street + "," + city + "," + state + "," + zip + "," +
           licence_class + "," + first_text + "," + second_text;
  }
};

// The line of a station with the fields the lookups search by.
inline std::string book_record(const std::string& call, const std::string& surname,
                               const std::string& given = "", const std::string& initial = "",
                               const std::string& city = "ANYTOWN", const std::string& state = "PA",
                               const std::string& zip = "12345") {
  RecordLine r;
  r.call = call;
  r.surname = surname;
  r.given = given;
  r.initial = initial;
  r.city = city;
  r.state = state;
  r.zip = zip;
  return r.text();
}

// Where line i of a data file written from lines begins: each line ends in
// LF, or CR LF in the OLD layout.
inline int32_t line_start(const std::vector<std::string>& lines, size_t i,
                          bool old_layout = false) {
  int32_t pos = 0;
  for (size_t k = 0; k < i; ++k) pos += static_cast<int32_t>(lines[k].size()) + (old_layout ? 2 : 1);
  return pos;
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

// Writes the family's data file, each line followed by its own end (ends[i],
// which may hold CRs the layout does not expect), and its index: entry i is
// the key of the first line that begins after i * block. entry_size 0 takes
// the family's largest. Returns where each line begins.
inline std::vector<int32_t> write_book_with_ends(const TempDir& dir, callbook::Family family,
                                                 const std::vector<std::string>& lines,
                                                 const std::vector<std::string>& ends,
                                                 int32_t block, bool old_layout,
                                                 int entry_size = 0) {
  const callbook::FamilyFiles& files = callbook::family_files(family);
  if (entry_size == 0) entry_size = files.max_entry_size;
  std::string data;
  std::vector<int32_t> starts;
  for (size_t i = 0; i < lines.size(); ++i) {
    starts.push_back(static_cast<int32_t>(data.size()));
    data += lines[i] + ends[i];
  }
  std::string entries;
  int count = 0;
  for (size_t pos = 0; pos < data.size(); pos += static_cast<size_t>(block)) {
    size_t i = 0;
    while (i < starts.size() && static_cast<size_t>(starts[i]) <= pos) ++i;
    if (i == starts.size()) break;
    std::string entry(static_cast<size_t>(entry_size), '\0');
    callbook::make_index_entry(family, lines[i].c_str(), entry.data(), entry.size());
    entries += entry;
    ++count;
  }
  dir.write(files.data_name, data);
  dir.write(files.index_name, index_header(block, count, entry_size, old_layout) + entries);
  return starts;
}

// The same with the layout's line ends: LF, or CR LF in the OLD layout.
inline void write_book(const TempDir& dir, callbook::Family family,
                       const std::vector<std::string>& lines, int32_t block,
                       bool old_layout = false, int entry_size = 0) {
  const std::vector<std::string> ends(lines.size(), old_layout ? "\r\n" : "\n");
  (void)write_book_with_ends(dir, family, lines, ends, block, old_layout, entry_size);
}

// A run fixture whose callbook and white pages lie in its directory: the book
// the callbook readers take, and the list limit the page functions take.
class CallbookFixture : public RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    book_dir_ = dir.path() + "/";
    book.dir = book_dir_.c_str();
    book.host_dir = book_dir_.c_str();
  }

  // What a lookup shows for a record line in full: the display and its
  // white-pages line.
  std::function<void(const char*)> in_full() const {
    return [this](const char* line) { callbook::show_full_record(book, line); };
  }

  callbook::Book book;
  int list_limit = 0;

 private:
  std::string book_dir_;
};

// A builder's input line with the fields the families sort by; the rest fixed.
inline std::string family_record(const std::string& call, const std::string& surname,
                                 const std::string& given, const std::string& city = "BRINDLEFORD",
                                 const std::string& state = "PA", const std::string& zip = "17301") {
  RecordLine r;
  r.call = call;
  r.surname = surname;
  r.given = given;
  r.initial = "Q";
  r.street = "1 MILL ROAD";
  r.city = city;
  r.state = state;
  r.zip = zip;
  r.first_text = "";
  r.second_text = "";
  return r.text();
}

}  // namespace torvel::testing
