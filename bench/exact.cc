#include "bench/exact.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_map>

namespace torvel::bench {
namespace {

// substr clamps to the length of s, so a text shorter than the prefix compares unequal.
bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// strtoll needs a terminated string, hence the copy. Base 0 also takes the 0x addresses that
// strace prints, and parsing stops at the first character that does not fit: "-1 ENOENT (...)"
// gives -1. Text without a number gives 0.
int64_t to_number(std::string_view s) {
  std::string text(s);
  return strtoll(text.c_str(), nullptr, 0);
}

// The first "..." of an argument list, without its quotes.
std::string first_quoted(std::string_view args) {
  size_t open = args.find('"');
  if (open == std::string_view::npos) return "";
  std::string out;
  for (size_t i = open + 1; i < args.size(); ++i) {
    // The character after a backslash is kept as it is, so an escaped quote does not end the
    // string.
    if (args[i] == '\\' && i + 1 < args.size()) {
      out += args[++i];
    } else if (args[i] == '"') {
      break;
    } else {
      out += args[i];
    }
  }
  return out;
}

// Arguments split at ", " outside quotes and braces; good enough for the
// numeric arguments the parser reads.
std::vector<std::string_view> split_args(std::string_view args) {
  std::vector<std::string_view> out;
  int depth = 0;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    char c = args[i];
    if (quoted) {
      // Steps over the escaped character, so that \" does not close the quote.
      if (c == '\\') ++i;
      else if (c == '"') quoted = false;
      continue;
    }
    if (c == '"') quoted = true;
    else if (c == '{' || c == '[' || c == '(') ++depth;
    else if (c == '}' || c == ']' || c == ')') --depth;
    else if (c == ',' && depth == 0) {
      out.push_back(args.substr(start, i - start));
      start = i + 1;
      while (start < args.size() && args[start] == ' ') ++start;
    }
  }
  // The last argument has no comma after it. An empty list therefore still yields one empty
  // argument.
  out.push_back(args.substr(start));
  return out;
}

// The ")" that closes the argument list before " = RESULT": the last ")" that
// only blanks separate from " = " (strace pads short calls to a column), so a
// ") = " inside a quoted buffer earlier in the line does not count.
size_t return_marker(std::string_view line) {
  size_t pos = line.rfind(" = ");
  while (pos != std::string_view::npos) {
    size_t k = pos;
    while (k > 0 && line[k - 1] == ' ') --k;
    if (k > 0 && line[k - 1] == ')') return k - 1;
    // At 0, pos - 1 would wrap round to npos and the search would start again from the end of the
    // line.
    if (pos == 0) break;
    pos = line.rfind(" = ", pos - 1);
  }
  return std::string_view::npos;
}

const std::set<std::string_view> kReads = {"read", "pread64", "readv", "preadv", "preadv2"};
const std::set<std::string_view> kSeeks = {"lseek", "_llseek", "llseek"};
const std::set<std::string_view> kWrites = {"write", "pwrite64", "writev", "pwritev"};

}  // namespace

int64_t argument_number(std::string_view arg) { return to_number(arg); }

// The argument views point into the line being parsed, so a visitor must copy whatever it wants to
// keep after it returns.
void for_each_call(const std::string& log, const std::function<void(const TracedCall&)>& visit) {
  // Per process: the start of a call that strace showed as unfinished.
  std::unordered_map<std::string, std::string> pending;
  std::istringstream in(log);
  std::string raw;
  while (std::getline(in, raw)) {
    std::string_view line(raw);
    std::string pid;
    size_t digits = 0;
    while (digits < line.size() && isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
    // Leading digits are a PID only when a blank follows. In a log without PIDs the key stays
    // empty and all lines share one pending slot.
    if (digits > 0 && digits < line.size() && line[digits] == ' ') {
      // strace pads the PID column with blanks.
      pid = std::string(line.substr(0, digits));
      while (digits < line.size() && line[digits] == ' ') ++digits;
      line.remove_prefix(digits);
    }
    // Exit and signal notices are not system calls.
    if (starts_with(line, "+++") || starts_with(line, "---")) continue;
    // Declared out here because line may become a view of it and is read until the visitor
    // returns.
    std::string joined;
    if (line.find("<unfinished ...>") != std::string_view::npos) {
      pending[pid] = std::string(line.substr(0, line.find("<unfinished ...>")));
      continue;
    }
    if (starts_with(line, "<... ")) {
      size_t end = line.find(" resumed>");
      if (end == std::string_view::npos) continue;
      // The 9 is the length of " resumed>". The halves "read(3, " and "\"ab\", 2) = 2" join into
      // one ordinary line, which the code below parses like any other.
      joined = pending[pid] + std::string(line.substr(end + 9));
      pending.erase(pid);
      line = joined;
    }
    size_t paren = line.find('(');
    size_t eq = return_marker(line);
    TracedCall call;
    if (paren == std::string_view::npos || eq == std::string_view::npos || eq < paren) {
      // exit_group and friends end in "= ?": still a system call.
      if (paren != std::string_view::npos && line.find(" = ?") != std::string_view::npos) {
        call.name = line.substr(0, paren);
        visit(call);
      }
      continue;
    }
    call.name = line.substr(0, paren);
    std::string_view args = line.substr(paren + 1, eq - paren - 1);
    std::string_view ret_text = line.substr(line.find("= ", eq) + 2);
    // A result of "?" is stored as -1, yet the call still counts as returned.
    call.ret = ret_text.empty() || ret_text[0] == '?' ? -1 : to_number(ret_text);
    call.returned = true;
    call.args = split_args(args);
    call.first_quoted = first_quoted(args);
    visit(call);
  }
}

// Replays the log in order, since a descriptor number means a different file once it has been
// closed and reused.
SyscallCounts parse_strace(const std::string& log, const std::vector<std::string>& data_markers) {
  SyscallCounts c;
  std::unordered_map<int64_t, std::string> fd_paths;
  // A descriptor is data when the path it was opened with contains one of the markers. One whose
  // opening was not seen is not data.
  auto is_data = [&](int64_t fd) {
    auto it = fd_paths.find(fd);
    if (it == fd_paths.end()) return false;
    for (const std::string& m : data_markers) {
      if (it->second.find(m) != std::string::npos) return true;
    }
    return false;
  };
  for_each_call(log, [&](const TracedCall& call) {
    ++c.syscalls;
    // Counted above first, so a call without a result still adds to the total.
    if (!call.returned) return;
    const std::string_view name = call.name;
    const std::vector<std::string_view>& a = call.args;
    const int64_t ret = call.ret;
    int64_t fd = a.empty() ? -1 : to_number(a[0]);
    if (name == "open" || name == "openat" || name == "openat2" || name == "creat") {
      ++c.opens;
      // A failed open counts as an open but names no descriptor. A reused number takes the new
      // path.
      if (ret >= 0) fd_paths[ret] = call.first_quoted;
    } else if (name == "close") {
      // Otherwise a later descriptor with the same number that came from no open, such as a pipe,
      // would pass for the old file.
      fd_paths.erase(fd);
    } else if (kReads.count(name)) {
      ++c.reads;
      if (ret > 0) c.read_bytes += ret;
      if (is_data(fd)) {
        // Counts the attempt, including one that hits end of file; only bytes really returned are
        // added.
        ++c.data_reads;
        if (ret > 0) c.data_bytes += ret;
      }
    } else if (kSeeks.count(name)) {
      ++c.seeks;
    } else if (kWrites.count(name)) {
      ++c.writes;
    } else if (name == "mmap" && a.size() >= 5) {
      // Arguments 1 and 4 of mmap are the length and the descriptor. Anonymous maps pass -1, which
      // is never in the table. This is the length mapped, not the part touched.
      if (is_data(to_number(a[4]))) c.data_mapped += to_number(a[1]);
    } else if ((name == "dup" || name == "fcntl") && ret >= 0 && fd_paths.count(fd) &&
               (name == "dup" || (a.size() > 1 && starts_with(a[1], "F_DUPFD")))) {
      // The duplicate reads the same file, so it must carry the same path or its reads would not
      // count as data.
      fd_paths[ret] = fd_paths[fd];
    }
  });
  return c;
}

std::string_view function_base_name(std::string_view fn) {
  // Compiler clones keep the function's behaviour: malloc.part.0 is malloc.
  for (std::string_view tail : {".part.", ".isra.", ".constprop.", ".cold"}) {
    size_t at = fn.find(tail);
    if (at != std::string_view::npos) fn = fn.substr(0, at);
  }
  size_t quote = fn.find('\'');  // callgrind's recursion marks
  if (quote != std::string_view::npos) fn = fn.substr(0, quote);
  return fn;
}

namespace {

bool is_allocator_entry(std::string_view fn) {
  static const std::set<std::string_view> kEntries = {
      "malloc",        "calloc",         "realloc",         "reallocarray",   "memalign",
      "aligned_alloc", "posix_memalign", "valloc",          "pvalloc",        "__libc_malloc",
      "__libc_calloc", "__libc_realloc", "__libc_memalign", "__libc_valloc",  "__libc_pvalloc",
      "__posix_memalign"};
  fn = function_base_name(fn);
  return kEntries.count(fn) != 0 || starts_with(fn, "operator new");
}

// The allocator's own insides, whose calls into an entry are not the program's.
bool is_allocator(std::string_view fn) {
  if (is_allocator_entry(fn)) return true;
  fn = function_base_name(fn);
  static const std::set<std::string_view> kInside = {
      "tcache_init", "ptmalloc_init", "malloc_hook_ini", "realloc_hook_ini", "memalign_hook_ini",
      "sysmalloc",   "_mid_memalign", "malloc_consolidate"};
  return kInside.count(fn) != 0 || starts_with(fn, "_int_");
}

}  // namespace

Profile parse_callgrind(const std::string& text) {
  Profile p;
  std::unordered_map<std::string, std::string> names;  // "(12)" -> name
  auto resolve = [&](std::string_view field) {
    // "(12) name", "(12)" or a plain name.
    if (!field.empty() && field[0] == '(') {
      size_t close = field.find(')');
      std::string id(field.substr(0, close + 1));
      if (close + 1 < field.size()) {
        std::string name(field.substr(close + 2));
        names[id] = name;
        return name;
      }
      return names[id];
    }
    return std::string(field);
  };
  std::string fn, cfn;
  int64_t allocations = 0;
  bool saw_calls = false;
  std::istringstream in(text);
  std::string raw;
  while (std::getline(in, raw)) {
    std::string_view line(raw);
    if (starts_with(line, "fn=")) {
      fn = resolve(line.substr(3));
      if (!starts_with(fn, "0x")) p.functions.emplace(function_base_name(fn));
    } else if (starts_with(line, "cfn=")) {
      cfn = resolve(line.substr(4));
    } else if (starts_with(line, "calls=")) {
      saw_calls = true;
      if (is_allocator_entry(cfn) && !is_allocator(fn)) allocations += to_number(line.substr(6));
    } else if (starts_with(line, "summary:")) {
      p.instructions = to_number(line.substr(8));
    } else if (starts_with(line, "totals:") && p.instructions < 0) {
      p.instructions = to_number(line.substr(7));
    }
  }
  if (saw_calls || p.instructions >= 0) p.allocations = allocations;
  return p;
}

// Gives -1 when the log has no heap line or no number in it.
int64_t parse_memcheck_allocs(const std::string& log) {
  size_t at = log.find("total heap usage: ");
  if (at == std::string::npos) return -1;
  std::string digits;
  // Starts after the 18 characters of the label and drops the grouping commas, so "1,234 allocs"
  // gives 1234.
  for (size_t i = at + 18; i < log.size() && log[i] != ' '; ++i) {
    if (isdigit(static_cast<unsigned char>(log[i]))) digits += log[i];
  }
  return digits.empty() ? -1 : strtoll(digits.c_str(), nullptr, 10);
}

}  // namespace torvel::bench
