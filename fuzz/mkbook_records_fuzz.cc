// torvel-mkbook's records reader. The input is a records file.
//
// The file is read both as a text and from the disk, which must take the same
// lines with the same messages. Every line taken must be one the callbook
// files can carry and the program answer: the call sign in key form, no byte
// a data-file line cannot hold, at most the fields and characters a line
// has, the key fields in upper case. Written back as a sysop would write it,
// the records read the same again.
#include <cstring>
#include <string>
#include <string_view>

#include "callbook/format.h"
#include "fuzz/support.h"
#include "record/record.h"
#include "tools/mkbook/records.h"

using namespace torvel;

namespace {

bool same_lines(const mkbook::Records& a, const mkbook::Records& b) {
  if (a.text != b.text || a.lines.size() != b.lines.size()) return false;
  for (size_t i = 0; i < a.lines.size(); ++i) {
    const auto &x = a.lines[i], &y = b.lines[i];
    if (x.offset != y.offset || x.length != y.length || x.forwarding != y.forwarding) return false;
  }
  return true;
}

void check_line(const mkbook::Records& records, const mkbook::Records::Line& l) {
  const std::string_view line(records.line(l), l.length);
  fuzz::require(l.offset + l.length + 2 <= records.text.size() &&
                    records.text.compare(l.offset + l.length, 2, std::string("\n\0", 2)) == 0,
                "a stored line is not followed by its LF and NUL");
  fuzz::require(l.length <= callbook::kMaxLineChars, "a stored line is longer than a line holds");
  for (char c : line) {
    unsigned char u = static_cast<unsigned char>(c);
    fuzz::require(u != 0 && u != '\r' && u != '\n' && u != 0x1a && u < 0x80,
                  "a stored line holds a byte a callbook line cannot carry");
  }
  const std::string key(line.substr(0, record::kCallSignChars));
  char again[callbook::kCallKeySize];
  fuzz::require(key.size() == record::kCallSignChars &&
                    callbook::make_call_key(mkbook::written_call(key).c_str(), again) &&
                    key == again,
                "a stored call sign is not the key of the call sign it writes");
  size_t fields = 1;
  size_t start = record::kCallSignChars;
  fuzz::require(line.size() == start || line[start] == ',', "the call sign runs into field 1");
  while (start < line.size()) {
    size_t end = std::min(line.find(',', start + 1), line.size());
    const std::string_view text = line.substr(start + 1, end - start - 1);
    const auto field = static_cast<record::Field>(fields);
    if (!l.forwarding) {
      fuzz::require(mkbook::field_problem(field, text).empty(), "a stored field is refused");
      if (field == record::Field::kSurname || field == record::Field::kGivenName ||
          field == record::Field::kInitial || field == record::Field::kCity ||
          field == record::Field::kState || field == record::Field::kZip) {
        for (char c : text) fuzz::require(!(c >= 'a' && c <= 'z'), "a key field is not raised");
      }
    }
    ++fields;
    start = end;
  }
  fuzz::require(fields <= static_cast<size_t>(record::kFieldCount), "a stored line has too many fields");
  fuzz::require(l.forwarding == (fields == 2), "a forwarding line is not one of two fields");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  mkbook::Progress quiet;
  mkbook::Records records;
  mkbook::Diagnostics diag;
  mkbook::read_records_text(input, records, diag, quiet);

  mkbook::Records from_file;
  mkbook::Diagnostics file_diag;
  const std::string path = fuzz::put_file("records.txt", data, size);
  fuzz::require(mkbook::read_records_file(path, from_file, file_diag, quiet),
                "a records file cannot be read");
  fuzz::require(same_lines(records, from_file) && records.raised_lines == from_file.raised_lines &&
                    diag.errors() == file_diag.errors() && diag.warnings() == file_diag.warnings(),
                "the file and the text give different records");

  std::string written;
  uint32_t last = 0;
  for (const mkbook::Records::Line& l : records.lines) {
    fuzz::require(l.number > last, "line numbers do not rise");
    last = l.number;
    check_line(records, l);
    written += mkbook::written_call(std::string(records.line(l), record::kCallSignChars));
    written.append(records.line(l) + record::kCallSignChars, l.length - record::kCallSignChars);
    written += '\n';
  }
  mkbook::Records again;
  mkbook::Diagnostics again_diag;
  mkbook::read_records_text(written, again, again_diag, quiet);
  fuzz::require(!again_diag.failed() && again.raised_lines == 0 && same_lines(records, again),
                "the records taken, written back, do not read the same");
  return 0;
}
