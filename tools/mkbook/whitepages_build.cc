/*
 * Turns a text list of stations into a sorted index file and a data file of fixed-size records.
 * Each line is checked and normalised into a WhitePage, with refusals collected in diag so that
 * one run reports them all. write_whitepages then sorts the pages, refuses duplicates and writes
 * both files from the same vector; that shared order is what ties an index entry to its record.
 */
#include "tools/mkbook/whitepages_build.h"

#include <algorithm>
#include <cstring>

#include "callbook/format.h"
#include "platform/bytes.h"
#include "record/record.h"
#include "tools/mkbook/file_set.h"
#include "tools/mkbook/lines.h"
#include "whitepages/whitepages.h"

namespace torvel::mkbook {
namespace {

// One byte less than the room after the offset, so even the longest text is followed by a zero in
// the zero-filled record.
constexpr size_t kMaxText = whitepages::kRecordSize - whitepages::kRecordTextOffset - 1;

// The white-pages lookup is handed the record's call sign compacted and keeps
// its leading run of letters and digits.
bool normal_call(std::string_view written, std::string& call) {
  char plain[64] = {};
  // Leaves at least one zero in `plain`, which ends the string for make_call_key.
  if (written.size() >= sizeof plain) return false;
  memcpy(plain, written.data(), written.size());
  char key[callbook::kCallKeySize];
  if (!callbook::make_call_key(plain, key)) return false;
  record::compact_call_sign(key);
  // Stops at the first blank, so the key's padding is not stored.
  call.assign(key, strcspn(key, " "));
  return true;
}

// The file names carry the separator the lookup puts before them.
std::string file_name(const char* name) { return name[0] == '\\' ? name + 1 : name; }

// Used for the check, the removal of stale files and the refusals alike; a new output file must be
// added here too.
std::vector<std::string> file_names() {
  return {file_name(whitepages::kIndexName), file_name(whitepages::kDataName)};
}

}  // namespace

void add_whitepages_line(std::string_view raw, uint32_t number, std::vector<WhitePage>& pages,
                         Diagnostics& diag) {
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  if (raw.empty()) return;
  // Only the first blank separates: after "Q2XY  text" the text keeps its own leading blank. A
  // line that begins with a blank has an empty call sign.
  size_t blank = raw.find(' ');
  std::string_view written = raw.substr(0, blank);
  WhitePage page;
  page.number = number;
  if (!normal_call(written, page.call)) {
    diag.error(number, quoted(written) + " is not a call sign");
    return;
  }
  // Without the npos test, npos + 1 would wrap to 0 and take the call sign itself as the text.
  std::string_view text = blank == std::string_view::npos ? "" : raw.substr(blank + 1);
  if (text.empty()) {
    diag.error(number, "no text after the call sign");
    return;
  }
  if (text.find('\0') != std::string_view::npos) {
    diag.error(number, "the text holds a NUL byte");
    return;
  }
  if (text.size() > kMaxText) {
    diag.error(number, "the text is " + std::to_string(text.size()) + " characters; at most " +
                           std::to_string(kMaxText) + " fit");
    return;
  }
  page.text = text;
  pages.push_back(std::move(page));
}

void read_whitepages_text(std::string_view text, std::vector<WhitePage>& pages, Diagnostics& diag) {
  for_each_line(text, [&](std::string_view raw, uint32_t number) {
    add_whitepages_line(raw, number, pages, diag);
  });
}

bool read_whitepages_file(const std::string& path, std::vector<WhitePage>& pages,
                          Diagnostics& diag) {
  return for_each_file_line(path, [&](std::string_view raw, uint32_t number) {
    add_whitepages_line(raw, number, pages, diag);
  });
}

bool check_whitepages_outputs(const std::string& dir, Diagnostics& diag) {
  return check_outputs(dir, file_names(), diag);
}

bool write_whitepages(std::vector<WhitePage> pages, const std::string& dir, Diagnostics& diag) {
  std::stable_sort(pages.begin(), pages.end(),
                   [](const WhitePage& a, const WhitePage& b) { return a.call < b.call; });
  for (size_t i = 1; i < pages.size(); ++i) {
    if (pages[i].call != pages[i - 1].call) continue;
    diag.error(pages[i].number, "call sign " + pages[i].call + " is already on line " +
                                    std::to_string(pages[i - 1].number));
  }
  // Comes before anything on disk is touched. The loop above reports every duplicate before this
  // stops the build.
  if (diag.failed() || !check_whitepages_outputs(dir, diag)) return false;

  if (!make_directory(dir, diag)) return false;
  FileSet::remove_stale(dir, file_names(), diag);
  FileSet files;
  bool ok = files.create(dir + "/" + file_name(whitepages::kIndexName));
  for (size_t n = 0; ok && n < pages.size(); ++n) {
    uint8_t entry[whitepages::kEntrySize] = {};
    memcpy(entry, pages[n].call.data(), pages[n].call.size());
    // The record number is the position after sorting, so the data loop below must run over
    // `pages` in this same order.
    platform::PutFixed32(entry + whitepages::kEntryRecordOffset, static_cast<uint32_t>(n));
    files.write(entry, sizeof entry);
  }
  // The && chain stops at the first failure, so the data file is not begun after a failed index.
  ok = ok && files.close() && files.create(dir + "/" + file_name(whitepages::kDataName));
  for (size_t n = 0; ok && n < pages.size(); ++n) {
    uint8_t record[whitepages::kRecordSize] = {};
    memcpy(record, pages[n].call.data(), pages[n].call.size());
    memcpy(record + whitepages::kRecordTextOffset, pages[n].text.data(), pages[n].text.size());
    files.write(record, sizeof record);
  }
  // Commit comes last, once both files have closed without error.
  ok = ok && files.close() && files.commit();
  if (!ok) diag.error(0, files.error());
  return ok;
}

}  // namespace torvel::mkbook
