#include "tools/mkbook/build.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/bytes.h"
#include "record/record.h"
#include "tools/mkbook/file_set.h"

namespace torvel::mkbook {
namespace {

using callbook::Family;

// kCall must stay first: build_callbook makes its plans in this order and takes plans[0] as the
// call-sign plan.
constexpr Family kFamilies[] = {Family::kCall, Family::kName, Family::kState, Family::kZip};

// The bytes before the numbers are not read; they name the maker.
constexpr char kHeaderLabel[] = "torvel-mkbook";

struct Plan {
  Family family;
  unsigned threads = 1;         // for its sort
  std::vector<uint32_t> order;  // indexes into records.lines, in file order
  int32_t entry_count = 0;
};

const char* family_name(Family family) { return callbook::family_files(family).data_name; }

// count_entries and write_family both add this to each line's length. It must equal the length of
// the eol text in write_family, or the index would lead to the wrong lines.
size_t line_end_size(const Options& options) { return options.layout == Layout::kOld ? 2 : 1; }

// The fields each family's order reads: its key fields. The sort compares copies of the lines that keep only these fields, each at
// its own place and with its own text (a last field keeps its LF), so the
// comparison gives what it gives on the whole lines while it reads a few
// bytes instead of a line scattered through memory. The tests check the files
// against compare_record_lines on whole lines.
std::vector<int> sort_fields(Family family) {
  const record::FamilyKey& key = record::family_key(family);
  std::vector<int> fields;
  for (int i = 0; i < key.count; ++i) fields.push_back(static_cast<int>(key.fields[i].field));
  return fields;
}

// std::stable_sort over `threads` threads: the parts are sorted side by side,
// then merged, each merge keeping equal elements of the left part first.
template <typename It, typename Less>
void parallel_stable_sort(It first, It last, unsigned threads, const Less& less) {
  constexpr ptrdiff_t kSmall = 1 << 14;
  if (threads <= 1 || last - first < kSmall) {
    std::stable_sort(first, last, less);
    return;
  }
  It middle = first + (last - first) / 2;
  // The calling thread sorts the right half itself, which also gets the spare thread of an odd
  // count: 3 threads become 1 and 2. The lambda refers to this call's locals, which stay alive
  // because of the join below.
  std::thread left([&] { parallel_stable_sort(first, middle, threads / 2, less); });
  parallel_stable_sort(middle, last, threads - threads / 2, less);
  left.join();
  std::inplace_merge(first, middle, last, less);
}

// For fields 1 and 3, the line "A,B,C,D,E" becomes ",B,,D" and a NUL: dropped fields leave their
// commas, so the kept ones keep their numbers. fields must hold at least one number, as the
// largest sets where the copy stops, and the line must end in a NUL.
void append_sort_copy(const char* line, const std::vector<int>& fields, std::string& out) {
  int last = *std::max_element(fields.begin(), fields.end());
  const char* piece = line;
  for (int n = 0; n <= last; ++n) {
    const char* end = std::strchr(piece, ',');
    bool kept = std::find(fields.begin(), fields.end(), n) != fields.end();
    if (n > 0) out.push_back(',');
    if (kept) out.append(piece, end != nullptr ? end : piece + std::strlen(piece));
    if (end == nullptr) break;
    piece = end + 1;
  }
  // All copies stand end to end in one string, and this NUL is where the comparison of one copy
  // stops.
  out.push_back('\0');
}

void sort_family(const Records& records, Plan& plan) {
  std::vector<int> fields = sort_fields(plan.family);
  std::string copies;
  struct Item {
    // An offset outlives the reallocations of copies while it grows; a pointer would not.
    uint32_t copy;  // offset in copies
    uint32_t line;  // index in records.lines
  };
  std::vector<Item> items;
  for (uint32_t i = 0; i < records.lines.size(); ++i) {
    const Records::Line& line = records.lines[i];
    if (plan.family != Family::kCall && line.forwarding) continue;
    items.push_back({static_cast<uint32_t>(copies.size()), i});
    append_sort_copy(records.line(line), fields, copies);
  }
  parallel_stable_sort(items.begin(), items.end(), plan.threads, [&](const Item& a, const Item& b) {
    return callbook::compare_record_lines(plan.family, copies.data() + a.copy,
                                          copies.data() + b.copy) < 0;
  });
  plan.order.reserve(items.size());
  for (const Item& item : items) plan.order.push_back(item.line);
}

// The reader finds only the first line of a call sign.
void warn_about_repeated_calls(const Records& records, const Plan& plan, Diagnostics& diag) {
  // Needs the sorted call-sign plan, where equal signs are neighbours, so one look at each
  // adjacent pair is enough.
  for (size_t i = 1; i < plan.order.size(); ++i) {
    const Records::Line& before = records.lines[plan.order[i - 1]];
    const Records::Line& line = records.lines[plan.order[i]];
    if (callbook::compare_call_signs(records.line(before), records.line(line)) != 0) continue;
    diag.warning(line.number,
                 "call sign " +
                     written_call(std::string(records.line(line), record::kCallSignChars)) +
                                  " is also on line " + std::to_string(before.number) +
                                  "; a search by call sign finds only that one");
  }
}

// Blocks after which some line begins: those up to the last line's start.
bool count_entries(const Records& records, const Options& options, Plan& plan, Diagnostics& diag) {
  int64_t eol = static_cast<int64_t>(line_end_size(options));
  // Walks through the positions write_family will reach, without writing. Afterwards last_start is
  // where the last record begins, or 0 when there is none, and pos is the size of the data file.
  int64_t last_start = 0;
  int64_t pos = static_cast<int64_t>(kFirstLine.size()) + eol;
  for (uint32_t i : plan.order) {
    last_start = pos;
    pos += records.lines[i].length + eol;
  }
  if (pos > INT32_MAX) {
    diag.error(0, std::string(family_name(plan.family)) + " would be " + std::to_string(pos) +
                      " bytes; positions in a data file are signed 32-bit");
    return false;
  }
  int64_t b = options.block_size;
  // Rounds up, which counts the multiples of b below last_start. With b = 4096, a last line at
  // 4096 gives 1 entry (byte 0 only), while one at 4097 gives 2 (bytes 0 and 4096).
  int64_t n = (last_start + b - 1) / b;
  if (n > kMaxEntries) {
    // The smallest block size that brings the count down to the limit: a last line at 200000000
    // gives 6104, which makes 32766 entries, while 6103 would make 32771.
    int64_t needed = (last_start + kMaxEntries - 1) / kMaxEntries;
    diag.error(0, std::string(callbook::family_files(plan.family).index_name) + " would need " +
                      std::to_string(n) + " entries; at most " + std::to_string(kMaxEntries) +
                      " fit: use a block size of at least " + std::to_string(needed));
    return false;
  }
  // An index the reader can open needs one entry even when no line follows
  // block 0; an empty key sorts before every search key.
  plan.entry_count = static_cast<int32_t>(std::max<int64_t>(n, 1));
  return true;
}

void put_decimal(uint8_t* slot, long value) {
  std::string digits = std::to_string(value);
  memcpy(slot, digits.data(), digits.size());
}

std::vector<uint8_t> index_header(const Options& options, int32_t entry_count, int entry_size) {
  if (options.layout == Layout::kOld) {
    std::vector<uint8_t> h(callbook::kOldHeaderSize, 0);
    memcpy(h.data(), kHeaderLabel, sizeof kHeaderLabel);
    // The casts of the block size and the count lose nothing: check_options holds the first to
    // 65535 in this layout and count_entries holds the second to kMaxEntries.
    platform::PutFixed16(&h[callbook::kOldBlockOffset], static_cast<uint16_t>(options.block_size));
    platform::PutFixed16(&h[callbook::kOldCountOffset], static_cast<uint16_t>(entry_count));
    platform::PutFixed16(&h[callbook::kOldSizeOffset], static_cast<uint16_t>(entry_size));
    return h;
  }
  std::vector<uint8_t> h(callbook::kTextHeaderSize, 0);
  memcpy(h.data(), kHeaderLabel, sizeof kHeaderLabel);
  put_decimal(&h[callbook::kBlockSlot], options.block_size);
  put_decimal(&h[callbook::kCountSlot], entry_count);
  put_decimal(&h[callbook::kSizeSlot], entry_size);
  return h;
}

// Runs on a thread of its own, so it takes no Diagnostics: a failure returns false and leaves the
// reason in files, where build_callbook picks it up after the join.
bool write_family(const Records& records, const Plan& plan, const std::string& dir,
                  const Options& options, FileSet& files) {
  const callbook::FamilyFiles& names = callbook::family_files(plan.family);
  const char* eol = options.layout == Layout::kOld ? "\r\n" : "\n";
  size_t eol_size = line_end_size(options);
  int entry_size = entry_size_of(options, plan.family);

  // Entry i: the first line that begins after byte i * B.
  std::vector<char> entries(static_cast<size_t>(plan.entry_count) * entry_size, 0);
  int64_t block_size = options.block_size;
  int32_t next_entry = 0;

  if (!files.create(dir + "/" + names.data_name)) return false;
  files.write(kFirstLine.data(), kFirstLine.size());
  files.write(eol, eol_size);
  int64_t pos = static_cast<int64_t>(kFirstLine.size() + eol_size);
  for (uint32_t i : plan.order) {
    const Records::Line& line = records.lines[i];
    // One line can fill several entries. With 100-byte blocks and next_entry 1, a line at 250
    // fills entries 1 and 2 (100 and 200 lie before it) and leaves 3 for a later line. The strict
    // comparison keeps a line at exactly 200 out of entry 2.
    while (next_entry < plan.entry_count && next_entry * block_size < pos) {
      callbook::make_index_entry(plan.family, records.line(line),
                                 &entries[static_cast<size_t>(next_entry) * entry_size],
                                 static_cast<size_t>(entry_size));
      ++next_entry;
    }
    files.write(records.line(line), line.length);
    files.write(eol, eol_size);
    // Must advance just as in count_entries: the last line then lies past the start of every
    // counted block, so no entry is left unfilled. With no records the single entry stays all
    // zeros.
    pos += line.length + eol_size;
  }
  if (!files.close()) return false;

  if (!files.create(dir + "/" + names.index_name)) return false;
  std::vector<uint8_t> header = index_header(options, plan.entry_count, entry_size);
  files.write(header.data(), header.size());
  files.write(entries.data(), entries.size());
  return files.close();
}

}  // namespace

int32_t max_block_size(Layout layout) { return layout == Layout::kOld ? 65535 : 9999999; }

EntrySizeRange entry_size_range(Family family) {
  int largest = callbook::family_files(family).max_entry_size;
  switch (family) {
    case Family::kCall:
      return {static_cast<int>(record::kCallSignChars), largest};
    case Family::kName:
      return {1, largest};
    case Family::kState:
      return {static_cast<int>(record::kStateChars + record::kCityChars + 1), largest};
    case Family::kZip:
      return {static_cast<int>(record::kZipChars), largest};
  }
  return {1, largest};
}

int entry_size_of(const Options& options, Family family) {
  int size = options.entry_size[static_cast<int>(family)];
  return size != 0 ? size : callbook::family_files(family).max_entry_size;
}

int32_t block_size_for(size_t records_bytes) {
  int32_t block = kDefaultBlockSize;
  while (records_bytes / static_cast<size_t>(block) >= kMaxEntries * 9 / 10) block *= 2;
  return block;
}

std::string check_options(const Options& options) {
  int32_t max_block = max_block_size(options.layout);
  if (options.block_size < 1 || options.block_size > max_block) {
    return "block size " + std::to_string(options.block_size) + " is outside 1 to " +
           std::to_string(max_block) + " for the " +
           (options.layout == Layout::kOld ? "OLD" : "current") + " layout";
  }
  for (Family family : kFamilies) {
    EntrySizeRange range = entry_size_range(family);
    int size = entry_size_of(options, family);
    if (size < range.min || size > range.max) {
      return std::string("entry size ") + std::to_string(size) + " for " +
             callbook::family_files(family).index_name + " is outside " +
             std::to_string(range.min) + " to " + std::to_string(range.max);
    }
  }
  return "";
}

std::vector<std::string> callbook_file_names() {
  std::vector<std::string> names;
  for (Family family : kFamilies) {
    names.push_back(callbook::family_files(family).index_name);
    names.push_back(callbook::family_files(family).data_name);
  }
  return names;
}

long long stations_in_callbook(const std::string& dir) {
  std::string path = dir + "/" + callbook::family_files(Family::kName).data_name;
  // Without O_NONBLOCK, opening a FIFO would wait for a writer before fstat could turn it down.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  long long lines = 0;
  std::vector<char> buffer(1 << 20);
  ssize_t n;
  while ((n = read(fd, buffer.data(), buffer.size())) > 0) {
    lines += std::count(buffer.data(), buffer.data() + n, '\n');
  }
  close(fd);
  // A failed read gives -1, not the part counted so far, which would pass for a smaller callbook.
  if (n < 0) return -1;
  // The first line is no station: 3 line ends mean 2 stations. An empty file gives 0.
  return lines > 0 ? lines - 1 : 0;
}

namespace {

bool is_marked_sample(const std::string& dir) {
  struct stat st;
  return lstat((dir + "/" + kSampleMarker).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string shrink_problem(const std::string& dir, size_t stations, const std::string& option) {
  if (is_marked_sample(dir)) return "";
  long long before = stations_in_callbook(dir);
  if (before < 0 || static_cast<long long>(stations) * 2 >= before) return "";
  return "this build keeps " + std::to_string(stations) + " stations of the " +
         std::to_string(before) + " in " + dir + ", under half; nothing written (" + option +
         " builds it all the same)";
}

bool check_callbook_outputs(const std::string& dir, Diagnostics& diag) {
  return check_outputs(dir, callbook_file_names(), diag);
}

bool build_callbook(const Records& records, const std::string& dir, const Options& options,
                    Diagnostics& diag, Progress& progress) {
  std::string problem = check_options(options);
  if (!problem.empty()) {
    diag.error(0, problem);
    return false;
  }
  // Before the sorts, which take a while for a national file.
  if (!check_callbook_outputs(dir, diag)) return false;
  if (options.sample && !check_outputs(dir, {kSampleMarker}, diag)) return false;
  // The four sorts share nothing but the records, which they only read.
  progress.step("sorting");
  unsigned threads = std::max(1u, std::thread::hardware_concurrency() / 4);
  std::vector<Plan> plans;
  for (Family family : kFamilies) plans.push_back(Plan{family, threads, {}, 0});
  std::vector<std::thread> sorts;
  for (Plan& plan : plans) sorts.emplace_back([&records, &plan] { sort_family(records, plan); });
  for (std::thread& t : sorts) t.join();
  warn_about_repeated_calls(records, plans[0], diag);
  for (Plan& plan : plans) count_entries(records, options, plan, diag);
  if (diag.failed()) return false;

  if (!make_directory(dir, diag)) return false;
  std::vector<std::string> names = callbook_file_names();
  names.push_back(kSampleMarker);
  FileSet::remove_stale(dir, names, diag);
  progress.step("writing");
  std::vector<FileSet> files(plans.size() + (options.sample ? 1 : 0));
  std::vector<char> written(plans.size(), 0);
  std::vector<std::thread> writes;
  for (size_t i = 0; i < plans.size(); ++i) {
    writes.emplace_back(
        [&, i] { written[i] = write_family(records, plans[i], dir, options, files[i]); });
  }
  for (std::thread& t : writes) t.join();
  for (size_t i = 0; i < plans.size(); ++i) {
    if (!written[i]) diag.error(0, files[i].error());
  }
  if (diag.failed()) return false;
  if (options.sample) {
    FileSet& marker = files.back();
    if (!marker.create(dir + "/" + kSampleMarker)) {
      diag.error(0, marker.error());
      return false;
    }
    marker.write(kSampleMarkerText.data(), kSampleMarkerText.size());
    if (!marker.close()) {
      diag.error(0, marker.error());
      return false;
    }
  }
  for (FileSet& set : files) {
    if (!set.commit()) {
      diag.error(0, set.error());
      return false;
    }
  }
  // Only now: the sample's files stay marked as long as they are there.
  const std::string marker = dir + "/" + kSampleMarker;
  if (!options.sample && is_marked_sample(dir)) {
    std::string problem = unlink(marker.c_str()) == 0 ? sync_directory(dir) : std::strerror(errno);
    if (!problem.empty()) {
      diag.warning(0, "cannot remove " + marker + ", the sample's marker: " + problem +
                          "; a build that replaces this callbook is never refused as a shrink");
    }
  }
  return true;
}

}  // namespace torvel::mkbook
