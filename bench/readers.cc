#include "bench/readers.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "bench/common.h"
#include "bench/process.h"
#include "tools/common/command_line.h"

namespace torvel::bench {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kMiB = 1 << 20;
// Long lines stay under the 64 KiB the readers take, so that they are read
// and not refused.
constexpr size_t kLongLine = 60 * 1024;
constexpr int64_t kHugeLine = int64_t{1} << 30;

// Writes lines made by line(i) until the file holds at least `bytes`, unless
// a file of that size from an earlier run is there.
void write_lines(const std::string& path, int64_t bytes, const std::function<std::string(int64_t)>& line) {
  std::error_code ec;
  if (fs::exists(path, ec) && static_cast<int64_t>(fs::file_size(path, ec)) >= bytes &&
      fs::file_size(path, ec) < static_cast<uintmax_t>(bytes + 2 * kMiB)) {
    return;
  }
  const std::string fresh = path + ".new";
  FILE* f = fopen(fresh.c_str(), "wb");
  if (!f) die("cannot write " + fresh);
  std::string piece;
  int64_t written = 0;
  for (int64_t i = 0; written < bytes; ++i) {
    piece += line(i);
    if (piece.size() >= static_cast<size_t>(kMiB) ||
        written + static_cast<int64_t>(piece.size()) >= bytes) {
      if (fwrite(piece.data(), 1, piece.size(), f) != piece.size()) die("cannot write " + fresh);
      written += static_cast<int64_t>(piece.size());
      piece.clear();
    }
  }
  if (fclose(f) != 0) die("cannot write " + fresh);
  fs::rename(fresh, path);
}

// A file of `bytes` NUL bytes and no line end that costs no disk.
void write_sparse(const std::string& path, int64_t bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fclose(f) != 0 || truncate(path.c_str(), bytes) != 0) die("cannot write " + path);
}

// A row of EN.dat that is no licensee's (a contact row): the reader splits
// it and takes its identifier, and the join has nothing more to do.
std::string contact_row(int64_t i, size_t bytes) {
  std::string row = "EN|" + std::to_string(100000 + i) + "|||K" + std::to_string(i % 10) +
                    "ABC|CE|L00" + std::to_string(i % 1000000) + "|SMITH, ANN Q|ANN|Q|SMITH|||||" +
                    std::to_string(i % 9999) + " MAIN ST|SPRINGFIELD|IL|60601||||000||I|||";
  if (row.size() + 1 < bytes) row += std::string(bytes - row.size() - 1, 'x');
  return row + "\n";
}

// The licence files: one station, so that the import writes its output, and
// EN.dat of `bytes` in rows of `row` bytes.
void licence_files(const std::string& dir, int64_t bytes, size_t row) {
  fs::create_directories(dir);
  write_file(dir + "/HD.dat", "HD|1|||W1AW|A|HA|03/05/2019|03/05/2029|\n");
  write_file(dir + "/AM.dat", "AM|1|||W1AW|E|D|1||||||||N1OLD|G|\n");
  write_lines(dir + "/EN.dat", bytes, [row](int64_t i) {
    if (i == 0) {
      return std::string("EN|1|||W1AW|L||SMITH, ANN|Ann|Q|Smith|||||1 Main St|Springfield|il|"
                         "60601|||000||I|||\n");
    }
    return contact_row(i, row);
  });
}

std::string usage_line(int64_t i) {
  static const char* const kKinds[] = {"call", "surname", "given-name", "initial", "city", "zip"};
  char line[96];
  snprintf(line, sizeof line, "2026-12-%02d %02d:%02d:%02dZ Q%dABC-%d %s %s\n",
           static_cast<int>(1 + i / 86400 % 28), static_cast<int>(i / 3600 % 24),
           static_cast<int>(i / 60 % 60), static_cast<int>(i % 60), static_cast<int>(i % 10),
           static_cast<int>(i % 16), kKinds[i % 6], i % 3 ? "found" : "not-found");
  return line;
}

struct Case {
  std::string title;
  std::string file;               // the file read, for its size
  std::vector<std::string> argv;
};

struct Measured {
  Case c;
  int64_t bytes = 0;
  int64_t wall_ns = 0, cpu_ns = 0;  // medians
  int64_t peak_kb = -1;
  int status = -1;
};

Measured measure(const Case& c, int runs) {
  Measured m;
  m.c = c;
  m.bytes = static_cast<int64_t>(fs::file_size(c.file));
  std::vector<int64_t> wall, cpu;
  for (int r = 0; r < runs; ++r) {
    RunResult run = run_process(c.argv);
    if (run.status < 0) die(c.title + ": " + c.argv[0] + " did not exit");
    m.status = run.status;
    wall.push_back(run.wall_ns);
    cpu.push_back(run.cpu_ns);
  }
  m.wall_ns = static_cast<int64_t>(quantile(wall, 0.5));
  m.cpu_ns = static_cast<int64_t>(quantile(cpu, 0.5));
  m.peak_kb = peak_memory_kb(c.argv);
  return m;
}

std::string table(const std::vector<Measured>& rows, int runs, const std::string& revision) {
  std::string text = "Line readers of the tools, whole processes on generated files (warm page cache, "
                     "median of " + std::to_string(runs) + " runs)\n" + machine_description() +
                     (revision.empty() ? "" : "; " + revision) + "\n\n";
  text += pad("reader and file", 44, true) + pad("file MB", 9) + pad("wall ms", 10) +
          pad("MB/s", 9) + pad("CPU ms", 10) + pad("peak KB", 10) + pad("status", 8) + "\n";
  for (const Measured& m : rows) {
    const double mb = static_cast<double>(m.bytes) / 1e6;
    const double seconds = static_cast<double>(m.wall_ns) / 1e9;
    text += pad(m.c.title, 44, true) + pad(fixed(mb, 1), 9) +
            pad(fixed(static_cast<double>(m.wall_ns) / 1e6, 1), 10) +
            pad(seconds > 0 ? fixed(mb / seconds, 0) : "-", 9) +
            pad(fixed(static_cast<double>(m.cpu_ns) / 1e6, 1), 10) +
            pad(m.peak_kb < 0 ? "?" : with_commas(m.peak_kb), 10) + pad(std::to_string(m.status), 8) +
            "\n";
  }
  text += "\nMB/s is the file's size over the wall time; a reader that refuses a line stops "
          "early, so its figure says how soon.\n";
  return text;
}

constexpr char kUsage[] =
    "Usage: torvel-bench readers --dir SCRATCH --tools DIR [--megabytes N] [--runs N]\n"
    "                            [--out DIR] [--revision TEXT]\n";

}  // namespace

int readers(int argc, char** argv) {
  enum { kDir = 256, kTools, kMegabytes, kRuns, kOut, kRevision, kHelp };
  static const option kLong[] = {
      {"dir", required_argument, nullptr, kDir},       {"tools", required_argument, nullptr, kTools},
      {"megabytes", required_argument, nullptr, kMegabytes},
      {"runs", required_argument, nullptr, kRuns},     {"out", required_argument, nullptr, kOut},
      {"revision", required_argument, nullptr, kRevision},
      {"help", no_argument, nullptr, kHelp},           {nullptr, 0, nullptr, 0}};
  std::string dir, tool_dir, out, revision;
  long megabytes = 128, runs = 3;
  opterr = 0;
  optind = 2;  // after the mode
  auto count = [](const char* text, long* value) {
    char* end = nullptr;
    errno = 0;
    long n = strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || n < 1 || n > 100000) return false;
    *value = n;
    return true;
  };
  for (int c; (c = getopt_long(argc, argv, ":", kLong, nullptr)) != -1;) {
    switch (c) {
      case kDir: dir = optarg; break;
      case kTools: tool_dir = optarg; break;
      case kOut: out = optarg; break;
      case kRevision: revision = optarg; break;
      case kMegabytes:
        if (!count(optarg, &megabytes)) {
          return torvel::tools::usage_error("torvel-bench", kUsage, "--megabytes takes a whole number from 1");
        }
        break;
      case kRuns:
        if (!count(optarg, &runs)) {
          return torvel::tools::usage_error("torvel-bench", kUsage, "--runs takes a whole number from 1");
        }
        break;
      case kHelp: std::cout << kUsage; return 0;
      default:
        return torvel::tools::usage_error("torvel-bench", kUsage, torvel::tools::option_problem(c, argv, optind));
    }
  }
  if (optind < argc || dir.empty() || tool_dir.empty()) {
    return torvel::tools::usage_error("torvel-bench", kUsage, "readers needs --dir and --tools");
  }
  fs::create_directories(dir);
  dir = fs::absolute(dir).string();
  tool_dir = fs::absolute(tool_dir).string();
  set_child_environment({"PATH=/usr/bin:/bin", "TZ=:/etc/localtime"});
  const int64_t bytes = megabytes * kMiB;

  std::cerr << "torvel-bench: readers, writing the files in " << dir << "\n";
  const std::string import = tool_dir + "/torvel-import";
  auto import_case = [&](const std::string& title, const std::string& name) {
    return Case{title, dir + "/" + name + "/EN.dat",
                {import, "--records", dir + "/" + name + "/records.txt", dir + "/" + name}};
  };
  licence_files(dir + "/rows", bytes, 150);
  licence_files(dir + "/long-rows", bytes, kLongLine);
  fs::create_directories(dir + "/huge-row");
  write_file(dir + "/huge-row/HD.dat", "");
  write_file(dir + "/huge-row/AM.dat", "");
  write_sparse(dir + "/huge-row/EN.dat", kHugeLine);

  // torvel-check reads a log as the service user would; run as root, that
  // is a user who may read only what anybody may.
  std::vector<std::string> check = {tool_dir + "/torvel-check"};
  if (geteuid() == 0) check.insert(check.end(), {"--user", "nobody"});
  auto check_case = [&](const std::string& title, const std::string& name) {
    std::vector<std::string> argv = check;
    argv.insert(argv.end(), {"--usage", dir + "/" + name});
    return Case{title, dir + "/" + name, argv};
  };
  write_lines(dir + "/usage.log", bytes, usage_line);
  write_lines(dir + "/usage-long.log", bytes, [](int64_t i) {
    return usage_line(i).substr(0, 38) + " " + std::string(kLongLine, 'x') + "\n";
  });
  write_sparse(dir + "/usage-huge.log", kHugeLine);
  for (const char* name : {"", "/rows", "/long-rows", "/huge-row"}) chmod((dir + name).c_str(), 0755);

  const std::vector<Case> cases = {
      import_case("torvel-import, rows of 150 B", "rows"),
      import_case("torvel-import, rows of 60 KiB", "long-rows"),
      import_case("torvel-import, one row of 1 GiB", "huge-row"),
      check_case("torvel-check --usage, lines of 40 B", "usage.log"),
      check_case("torvel-check --usage, lines of 60 KiB", "usage-long.log"),
      check_case("torvel-check --usage, one line of 1 GiB", "usage-huge.log"),
  };
  std::vector<Measured> rows;
  for (const Case& c : cases) {
    std::cerr << "torvel-bench: readers, " << c.title << "\n";
    rows.push_back(measure(c, static_cast<int>(runs)));
  }
  const std::string text = table(rows, static_cast<int>(runs), revision);
  std::cout << text << std::flush;
  if (!out.empty()) {
    fs::create_directories(out);
    write_file(out + "/readers.txt", text);
  }
  return 0;
}

}  // namespace torvel::bench
