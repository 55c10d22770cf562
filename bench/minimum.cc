/*
 * Turns a strace log into a short list of opens, reads and writes in two passes. The first replays
 * the calls in log order, tracking the position of each open descriptor, so that a read or write
 * becomes a byte range stamped with the number of its call. The second pass goes file by file,
 * reduces the ranges by a rule that depends on the kind of file, and emits the surviving
 * operations with their stamps. Sorting by stamp at the end puts the operations of different files
 * back into the order of the run.
 */
#include "bench/minimum.h"

#include <algorithm>
#include <unordered_map>

#include "bench/exact.h"

namespace torvel::bench {
namespace {

// A byte range of one file, and when (the call's place in the log) it was
// first wanted.
struct Extent {
  // Half-open: `end` is the first byte past the range, so the length is end - offset.
  int64_t offset = 0, end = 0;
  int64_t when = 0;
};

enum class Kind { kSmall, kIndex, kData, kRecord };

struct FileUse {
  std::string path;
  int64_t opened = 0;                    // the first open
  std::vector<std::vector<Extent>> searches;  // reads, one list per open
  std::vector<Extent> writes;
  bool written = false;
};

bool ends_with(const std::string& s, const char* tail) {
  const std::string t = tail;
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// The written flag is tested before the suffix, so a file that was both read and written counts as
// the record whatever its name ends in.
Kind kind_of(const FileUse& f) {
  if (f.written) return Kind::kRecord;
  if (ends_with(f.path, ".idx") || ends_with(f.path, ".NDX")) return Kind::kIndex;
  if (ends_with(f.path, ".dat") || ends_with(f.path, ".DAT")) return Kind::kData;
  return Kind::kSmall;
}

// One range covering all of `reads`, gaps included, due at the earliest of them: [0,100) and
// [300,400) give [0,400). The list must not be empty, because front() is taken unchecked; both
// callers test for that.
Extent span_of(const std::vector<Extent>& reads) {
  Extent s = reads.front();
  for (const Extent& e : reads) {
    s.offset = std::min(s.offset, e.offset);
    s.end = std::max(s.end, e.end);
    s.when = std::min(s.when, e.when);
  }
  return s;
}

// Single entries while the probes still to come spread wider than one read
// of kIndexReadBytes, then those in one read.
void index_reads(const std::vector<Extent>& probes, std::vector<Extent>& out) {
  // From the last probe backwards: the first probe from which on the rest
  // fits in one read.
  size_t k = probes.size();
  // For example, 64-byte probes at 40000, 8000, 9600 and 8800: from the back, the last three span
  // 8000 to 9664, 1664 bytes, while taking in 40000 would exceed 4096. So 40000 stays a single
  // read and one read of 1664 bytes at 8000 follows.
  Extent rest = probes.back();
  while (k > 0) {
    const Extent& e = probes[k - 1];
    const int64_t lo = std::min(rest.offset, e.offset), hi = std::max(rest.end, e.end);
    if (hi - lo > kIndexReadBytes) break;
    // Going backwards, the stamp assigned last is the earliest, so the joint read is due when its
    // first probe was.
    rest = {lo, hi, e.when};
    --k;
  }
  out.insert(out.end(), probes.begin(), probes.begin() + static_cast<std::ptrdiff_t>(k));
  out.push_back(rest);
}

// Reads in their order, merged while together they fit in one window.
void data_reads(const std::vector<Extent>& reads, int64_t window, std::vector<Extent>& out) {
  // With a window of 4608, reads [8192,12288) and [12288,12800) span exactly 4608 bytes and become
  // one. A following [12800,13312) would make 5120, so it starts a new group.
  Extent group = reads.front();
  for (size_t i = 1; i < reads.size(); ++i) {
    const Extent& e = reads[i];
    const int64_t lo = std::min(group.offset, e.offset), hi = std::max(group.end, e.end);
    if (hi - lo <= window) {
      // `when` is left alone: the merged read is due at the first of its parts.
      group.offset = lo;
      group.end = hi;
    } else {
      out.push_back(group);
      group = e;
    }
  }
  out.push_back(group);
}

bool is_open(std::string_view name) {
  return name == "open" || name == "openat" || name == "openat2" || name == "creat";
}

}  // namespace

std::vector<std::string> minimum_io_plan(const std::string& strace_log, const PlanRules& rules) {
  std::vector<FileUse> files;
  std::unordered_map<std::string, size_t> by_path;
  struct Open {
    // An index into `files`, not a pointer, since push_back may move the elements.
    size_t file;
    int64_t position;
  };
  std::unordered_map<int64_t, Open> fds;
  int64_t printed = 0, when = 0;

  for_each_call(strace_log, [&](const TracedCall& call) {
    // Counted before any filter, so no two calls share a stamp.
    ++when;
    if (!call.returned || call.args.empty()) return;
    const int64_t fd = argument_number(call.args[0]);
    const std::string_view name = call.name;
    if (is_open(name)) {
      // Files outside the installation are none of the formats'.
      const std::string& path = call.first_quoted;
      // The slash is part of the comparison, so that with /opt/t as the installation /opt/t/a.dat
      // is inside and /opt/t2/a.dat is not.
      const bool inside = !path.empty() && (path[0] != '/' ||
                                            (!rules.installation.empty() &&
                                             path.compare(0, rules.installation.size() + 1,
                                                          rules.installation + "/") == 0));
      if (call.ret < 0 || !inside) return;
      // For a path seen before, emplace changes nothing and yields the old index, so the file
      // keeps its first open time. The open still adds a list of its own below, which keeps
      // separate searches of one index apart.
      auto [it, added] = by_path.emplace(call.first_quoted, files.size());
      if (added) files.push_back({call.first_quoted, when, {}, {}, false});
      files[it->second].searches.emplace_back();
      fds[call.ret] = {it->second, 0};
      return;
    }
    if (fd == 1 && (name == "write" || name == "writev") && call.ret > 0) {
      printed += call.ret;
      return;
    }
    auto it = fds.find(fd);
    if (it == fds.end()) return;
    Open& o = it->second;
    FileUse& f = files[o.file];
    if (name == "close") {
      // This leaves `o` dangling; nothing after this branch may use it.
      fds.erase(it);
    } else if (name == "lseek" && call.ret >= 0) {
      // lseek returns the resulting absolute offset, whichever way the move was expressed.
      o.position = call.ret;
    } else if ((name == "read" || name == "pread64") && call.ret > 0) {
      // pread64 takes its offset as the last argument and leaves the file position alone, while
      // read starts at the tracked position and moves it. The range ends after the bytes returned,
      // not the bytes asked for.
      const int64_t at = name == "read" ? o.position : argument_number(call.args.back());
      f.searches.back().push_back({at, at + call.ret, when});
      if (name == "read") o.position += call.ret;
    } else if ((name == "write" || name == "pwrite64") && call.ret > 0) {
      const int64_t at = name == "write" ? o.position : argument_number(call.args.back());
      f.writes.push_back({at, at + call.ret, when});
      f.written = true;
      if (name == "write") o.position += call.ret;
    }
  });

  // Each operation with the time it is needed, so that the plan keeps the
  // order of the run.
  struct Step {
    int64_t when;
    std::string op;
  };
  std::vector<Step> steps;
  int number = 0;
  for (const FileUse& f : files) {
    std::vector<Extent> reads;
    for (const std::vector<Extent>& s : f.searches) reads.insert(reads.end(), s.begin(), s.end());
    if (reads.empty() && f.writes.empty()) continue;  // opened, never read: not needed
    const Kind kind = kind_of(f);
    auto rename = rules.renames.find(f.path);
    const std::string path = rename == rules.renames.end() ? f.path : rename->second;
    steps.push_back({f.opened, (kind == Kind::kRecord ? "u" : "o") + path});
    std::vector<Extent> planned;
    if (!reads.empty()) {
      if (kind == Kind::kIndex) {
        for (const std::vector<Extent>& s : f.searches) {
          if (!s.empty()) index_reads(s, planned);
        }
      } else if (kind == Kind::kData) {
        data_reads(reads, rules.data_window, planned);
      } else {
        planned.push_back(span_of(reads));
      }
    }
    // torvel-minio numbers files in the order of its o and u words. `files` is in order of first
    // open, which is also the order of those words after the sort, so counting here gives the same
    // numbers as long as a skipped file takes none.
    const std::string file = std::to_string(number++);
    for (const Extent& e : planned) {
      steps.push_back({e.when, "r" + file + "," + std::to_string(e.offset) + "," +
                                   std::to_string(e.end - e.offset)});
    }
    if (!f.writes.empty()) {
      const Extent w = span_of(f.writes);
      steps.push_back({w.when, "w" + file + "," + std::to_string(w.offset) + "," +
                                   std::to_string(w.end - w.offset)});
    }
  }
  // An open has a lower stamp than the reads and writes made through it, so no operation can land
  // ahead of its open.
  std::stable_sort(steps.begin(), steps.end(),
                   [](const Step& a, const Step& b) { return a.when < b.when; });
  std::vector<std::string> plan;
  for (const Step& s : steps) plan.push_back(s.op);
  if (printed > 0) plan.push_back("s" + std::to_string(printed));
  return plan;
}

}  // namespace torvel::bench
