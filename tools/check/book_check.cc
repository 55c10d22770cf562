// The callbook side of an installation: each family's data file in its order
// and its index against the lines it samples, and the white pages. Every file
// is read once from start to end, through the program's own line reader.
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <string>

#include "callbook/datafile.h"
#include "callbook/index.h"
#include "platform/bytes.h"
#include "platform/file.h"
#include "platform/host_path.h"
#include "tools/check/book_check.h"
#include "tools/check/paths.h"
#include "whitepages/whitepages.h"
#include "tools/common/wording.h"

namespace torvel::check {
namespace {

using callbook::Family;

// Indexed by the numeric value of Family, so the order here must follow that enumeration.
constexpr const char* kFamilyNames[] = {"call-sign", "name", "state", "ZIP"};
constexpr int kShownFaults = 3;  // of a kind, in one file; the rest are counted

// Faults of one kind in one file: the first few named, the rest counted.
class FaultList {
 public:
  // Every fault is counted but only the first three keep their text: after five, text() gives
  // three and "; 2 more".
  void add(const std::string& text) {
    if (++count_ <= kShownFaults) texts_ += (texts_.empty() ? "" : "; ") + text;
  }
  int count() const { return count_; }
  std::string text() const {
    return texts_ +
           (count_ > kShownFaults ? "; " + std::to_string(count_ - kShownFaults) + " more" : "");
  }

 private:
  int count_ = 0;
  std::string texts_;
};

// Lines are numbered from 1, bytes from 0.
std::string line_at(int64_t number, int64_t pos) {
  return "line " + std::to_string(number) + " (byte " + std::to_string(pos) + ")";
}

// Moves the file just past the next line feed from pos; false at the end.
bool skip_past_line_feed(platform::File& file, int64_t pos) {
  // Starts again from the line's first byte, because the read that failed may have left the file
  // anywhere.
  file.seek(pos);
  const unsigned char* bytes = nullptr;
  long got;
  while ((got = file.peek(&bytes)) > 0) {
    const void* lf = memchr(bytes, '\n', static_cast<size_t>(got));
    if (lf) {
      // peek leaves the position where it is, so the skip covers the bytes before the line feed
      // and one more for the line feed itself.
      file.skip(static_cast<size_t>(static_cast<const unsigned char*>(lf) - bytes) + 1);
      return true;
    }
    file.skip(static_cast<size_t>(got));
  }
  return false;
}

// The text the reader compares of an entry: up to its NUL within the entry,
// and for the call-sign and ZIP families their key's width.
std::string entry_text(Family family, const char* entry, size_t size) {
  // An entry that fills its whole size has no NUL, hence the bounded length.
  size_t n = strnlen(entry, size);
  if (family == Family::kCall && n > record::kCallSignChars) n = record::kCallSignChars;
  if (family == Family::kZip && n > record::kZipChars) n = record::kZipChars;
  return std::string(entry, n);
}

void check_family(Report& report, const callbook::Book& book, Family family,
                  Progress& progress) {
  const callbook::FamilyFiles& names = callbook::family_files(family);
  const std::string kind = kFamilyNames[static_cast<int>(family)];
  char index_path[kPathField];
  char data_path[kPathField];
  (void)callbook::compose_callbook_path(book, index_path, names.index_name);
  (void)callbook::compose_callbook_path(book, data_path, names.data_name);
  const bool index_there = check_path(report, kind + " index", index_path, PathKind::kFile);
  const bool data_there = check_path(report, kind + " data file", data_path, PathKind::kFile);
  if (!index_there || !data_there) return;

  platform::File index;
  platform::File data;
  if (!index.open(index_path, platform::File::kWholeFile) ||
      !data.open(data_path, platform::File::kWholeFile)) {
    return;
  }
  const size_t header_size = book.old_layout ? callbook::kOldHeaderSize : callbook::kTextHeaderSize;
  uint8_t raw[callbook::kTextHeaderSize] = {};
  long got = index.read(raw, header_size);
  callbook::IndexHeader header;
  callbook::decode_index_header(raw, got > 0 ? static_cast<size_t>(got) : 0, book.old_layout,
                                header);
  const std::string numbers = "B " + std::to_string(header.block_size()) + ", N " +
                              std::to_string(header.entry_count()) + ", S " +
                              std::to_string(header.entry_size());
  bool index_usable = header.usable(family);
  if (!index_usable) {
    report.fault(std::string(names.index_name) + ": the header (" + numbers +
                 ") is no index the search can use in the " +
                 (book.old_layout ? "OLD" : "current") + " layout (is value 4 right?)");
  } else if (index.length() < static_cast<int64_t>(header_size) +
                                  int64_t{header.entry_count()} * header.entry_size() ||
             header.entry_count() == 0) {
    report.fault(std::string(names.index_name) + ": " + std::to_string(index.length()) +
                 " bytes, too short for its " + std::to_string(header.entry_count()) +
                 " entries (and at least one)");
    index_usable = false;
  }
  const int64_t block = header.block_size();
  const int entries = index_usable ? header.entry_count() : 0;
  const auto entry_size = static_cast<size_t>(header.entry_size());

  FaultList unreadable, unsorted, entry_faults;
  progress.start(names.data_name, data.length());
  callbook::LineBuffer line;
  std::string before;  // the line read last
  int64_t number = 0;
  int64_t pos = 0;
  int64_t last_start = 0;
  int next_entry = 0;
  for (data.seek(0);; pos = data.tell()) {
    progress.at(pos);
    const callbook::LineRead read = callbook::read_line(data, line, book.old_layout);
    if (read.no_line() && pos >= data.length()) break;
    ++number;
    if (!read.is_line()) {
      unreadable.add(line_at(number, pos) + (read.failed()
                                                 ? " holds a NUL byte"
                                                 : " is over 511 characters or has no line end"));
      if (!skip_past_line_feed(data, pos)) break;
      before.clear();
      continue;
    }
    // A CR the layout does not expect is dropped and not counted, so the
    // positions of the later lines come out short.
    const unsigned char* at_end = nullptr;
    if (!data.seek(read.next - 1) || data.peek(&at_end) <= 0 || at_end[0] != '\n') {
      unreadable.add(line_at(number, pos) + " holds a CR the " +
                     (book.old_layout ? "OLD" : "current") +
                     " layout does not expect (is value 4 right?)");
      if (!skip_past_line_feed(data, pos)) break;
      before.clear();
      continue;
    }
    data.seek(read.next);
    last_start = pos;
    // Line 1 is never searched (the window skips the line at a block's start).
    if (number > 2 && !before.empty() &&
        callbook::compare_record_lines(family, before.c_str(), line) > 0) {
      unsorted.add(line_at(number, pos) + " sorts before the line above it");
    }
    before = line;
    while (next_entry < entries && next_entry * block < pos) {
      char expected[64] = {};
      char found[64] = {};
      callbook::make_index_entry(family, line, expected, entry_size);
      if (!index.seek(static_cast<int64_t>(header_size) +
                      next_entry * static_cast<int64_t>(entry_size)) ||
          index.read(found, entry_size) != static_cast<long>(entry_size) ||
          entry_text(family, found, entry_size) != entry_text(family, expected, entry_size)) {
        entry_faults.add("entry " + std::to_string(next_entry) + " holds " +
                         quoted(entry_text(family, found, entry_size)) + " where " +
                         line_at(number, pos) + " gives " +
                         quoted(entry_text(family, expected, entry_size)));
      }
      ++next_entry;
    }
  }
  progress.at(data.length());

  const std::string data_name = names.data_name;
  report.check(unreadable.count() == 0,
               data_name + ": " + std::to_string(number) + " lines, none over 511 characters",
               data_name + ": " + std::to_string(unreadable.count()) +
                   " lines a search cannot read: " + unreadable.text());
  report.check(
      unsorted.count() == 0, data_name + ": in " + kind + " order",
      data_name + ": not in " + kind + " order, so searches miss stations: " + unsorted.text());
  if (!index_usable) return;
  // Entries for blocks after which no line begins lead a search past the end.
  const int needed = last_start > 0 ? static_cast<int>((last_start + block - 1) / block) : 1;
  if (needed != entries) {
    entry_faults.add(std::to_string(entries) + " entries where the data file has " +
                     std::to_string(needed) + " blocks after which a line begins");
  }
  report.check(entry_faults.count() == 0,
               std::string(names.index_name) + ": " + std::to_string(entries) +
                   " entries, each matching the line it samples (" + numbers + ")",
               std::string(names.index_name) + ": does not match " + data_name +
                   " (rebuilt apart?): " + entry_faults.text());
}

// How old the callbook in service is: the time of its newest file, which is
// when the build that wrote it ended. The files that are missing are told by
// their families.
void report_age(Report& report, const callbook::Book& book) {
  time_t newest = 0;
  for (Family family : {Family::kCall, Family::kName, Family::kState, Family::kZip}) {
    const callbook::FamilyFiles& names = callbook::family_files(family);
    for (const char* name : {names.index_name, names.data_name}) {
      char composed[kPathField];
      char host[4096];
      struct stat st;
      if (callbook::compose_callbook_path(book, composed, name) &&
          platform::translate_path(composed, host, sizeof host) && stat(host, &st) == 0 &&
          st.st_mtime > newest) {
        newest = st.st_mtime;
      }
    }
  }
  if (newest == 0) return;
  std::tm utc{};
  gmtime_r(&newest, &utc);
  char when[32];
  strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", &utc);
  const int64_t age = static_cast<int64_t>(std::time(nullptr)) - newest;
  constexpr int64_t kHour = 3600;
  constexpr int64_t kDay = 24 * kHour;
  std::string text = age < 0           ? std::string("built ") + when + ", later than this clock"
                     : age < kHour     ? "built " + tools::counted(age / 60, "minute") + " ago"
                     : age < 2 * kDay  ? "built " + tools::counted(age / kHour, "hour") + " ago"
                                       : "built " + tools::counted(age / kDay, "day") + " ago";
  if (age >= 0) text += std::string(" (") + when + ")";
  report.ok("callbook: " + text);
}

}  // namespace

void check_callbook(Report& report, const Installation& inst, Progress& progress) {
  // A callbook directory that is not there was told once; its files need no line each.
  if (!inst.callbook_dir_found) return;
  callbook::Book book;
  book.dir = inst.run.callbook_dir();
  book.old_layout = inst.run.old_layout != 0;
  book.host_dir = inst.run.host_dir();
  report_age(report, book);
  for (Family family : {Family::kCall, Family::kName, Family::kState, Family::kZip}) {
    check_family(report, book, family, progress);
  }
}

void check_whitepages(Report& report, const Installation& inst) {
  if (!inst.host_read) return;
  std::string dir = std::string(inst.run.host_dir()) + whitepages::kDirectory;
  std::string index_path = dir + whitepages::kIndexName;
  std::string data_path = dir + whitepages::kDataName;
  const bool index_there = check_path(report, "white-pages index", index_path, PathKind::kFile);
  const bool data_there = check_path(report, "white-pages data", data_path, PathKind::kFile);
  if (!index_there || !data_there) return;
  platform::File index;
  platform::File data;
  if (!index.open(index_path.c_str(), platform::File::kWholeFile) ||
      !data.open(data_path.c_str(), platform::File::kWholeFile)) {
    return;
  }
  const int64_t entries = index.length() / static_cast<int64_t>(whitepages::kEntrySize);
  const int64_t records = data.length() / static_cast<int64_t>(whitepages::kRecordSize);
  FaultList faults;
  if (index.length() % static_cast<int64_t>(whitepages::kEntrySize) != 0) {
    faults.add("MOLK_WP.NDX is " + std::to_string(index.length()) + " bytes, not whole " +
               std::to_string(whitepages::kEntrySize) + "-byte entries");
  }
  if (data.length() % static_cast<int64_t>(whitepages::kRecordSize) != 0) {
    faults.add("MOLK_WP.DAT is " + std::to_string(data.length()) + " bytes, not whole " +
               std::to_string(whitepages::kRecordSize) + "-byte records");
  }
  std::string before;
  for (int64_t n = 0; n < entries; ++n) {
    uint8_t entry[whitepages::kEntrySize];
    if (index.read(entry, sizeof entry) != static_cast<long>(sizeof entry)) break;
    std::string call(reinterpret_cast<const char*>(entry),
                     strnlen(reinterpret_cast<const char*>(entry), whitepages::kEntryCallSize));
    if (n > 0 && !(before < call)) {
      faults.add("entry " + std::to_string(n) + " " + quoted(call) + " does not sort after " +
                 quoted(before));
    }
    before = call;
    auto number =
        static_cast<int32_t>(platform::GetFixed32(entry + whitepages::kEntryRecordOffset));
    uint8_t record[whitepages::kRecordSize];
    if (number < 0 || number >= records ||
        !data.seek(int64_t{number} * static_cast<int64_t>(whitepages::kRecordSize)) ||
        data.read(record, sizeof record) != static_cast<long>(sizeof record)) {
      faults.add("entry " + std::to_string(n) + " " + quoted(call) + " points at record " +
                 std::to_string(number) + " of " + std::to_string(records));
      continue;
    }
    std::string record_call(
        reinterpret_cast<const char*>(record),
        strnlen(reinterpret_cast<const char*>(record), whitepages::kRecordCallSize));
    if (record_call != call) {
      faults.add("entry " + std::to_string(n) + " " + quoted(call) + " points at record " +
                 std::to_string(number) + " of " + quoted(record_call));
    }
  }
  report.check(faults.count() == 0,
               "white pages: " + std::to_string(entries) +
                   " entries, sorted, each pointing at its station's record",
               "white pages: stations shown without their line: " + faults.text());
}

}  // namespace torvel::check
