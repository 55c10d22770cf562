// torvel-mkusers: writes the host's user file INF.SYS from a text list; the
// users tool of a node with no host program of its own.
//
// One user per line, in record order (the first user is record 0):
//   CALL LANGUAGE [TEXT]
// CALL is the text of macro $U (at most 6 characters), LANGUAGE the number
// that picks the message catalogue (0 the first of the language list), TEXT
// the rest of the line, the text of macro $I (at most 12 characters). Lines
// that are empty or begin with "#" are skipped. The host's other bytes of each
// record are written as zeros.
#include <getopt.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/common/command_line.h"
#include "run/banner.h"
#include "run/user_file.h"

namespace {

using torvel::kUserCallOffset;
using torvel::UserLayout;

constexpr size_t kMaxCall = 6;
constexpr size_t kMaxText = 12;

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// One record from one line; false with a reason in *error.
bool make_record(const std::string& line, const UserLayout& layout, std::vector<uint8_t>* record,
                 std::string* error) {
  std::istringstream in(line);
  std::string call, language;
  in >> call >> language;
  std::string text;
  std::getline(in, text);
  text = trim(text);
  if (call.empty() || call.size() > kMaxCall) {
    *error = "call '" + call + "' must have 1 to 6 characters";
    return false;
  }
  char* end = nullptr;
  errno = 0;
  long number = strtol(language.c_str(), &end, 10);
  if (language.empty() || *end != '\0' || errno != 0 || number < -128 || number > 127) {
    *error = "language '" + language + "' must be a number from -128 to 127";
    return false;
  }
  if (text.size() > kMaxText) {
    *error = "text '" + text + "' has more than 12 characters";
    return false;
  }
  record->assign(layout.record_size, 0);
  memcpy(record->data() + kUserCallOffset, call.data(), call.size());
  (*record)[layout.language_offset] = static_cast<uint8_t>(static_cast<int8_t>(number));
  memcpy(record->data() + layout.first_name_offset, text.data(), text.size());
  return true;
}


constexpr const char* kUsage = "Usage: torvel-mkusers [--layout 360|380] USERS.TXT INF.SYS\n";

constexpr const char* kHelp =
    "Writes the host's user file INF.SYS: one user record per line\n"
    "\"CALL LANGUAGE [TEXT]\" of USERS.TXT, in order (the first is record 0).\n"
    "CALL has 1 to 6 characters, LANGUAGE is a number from -128 to 127 (0 the\n"
    "first catalogue of the language list), TEXT at most 12 characters. Empty\n"
    "lines and lines beginning with \"#\" are skipped.\n"
    "\n"
    "  --layout 360   records of 360 bytes, as DOS hosts and 32-bit builds write\n"
    "                 them (the default)\n"
    "  --layout 380   records of 380 bytes, as the mailbox's 64-bit Linux build\n"
    "                 writes them\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 when INF.SYS was written, 1 when a line was refused or a\n"
    "file could not be read or written (INF.SYS then stays as it was), 64 for a\n"
    "bad command line.\n";

int usage_error(const std::string& what) {
  return torvel::tools::usage_error("torvel-mkusers", kUsage, what);
}

}  // namespace

int main(int argc, char** argv) {
  enum { kHelpOpt = 1, kVersionOpt, kLayoutOpt };
  static const option kLong[] = {
      {"layout", required_argument, nullptr, kLayoutOpt},
      {"help", no_argument, nullptr, kHelpOpt},
      {"version", no_argument, nullptr, kVersionOpt},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;
  int opt;
  const UserLayout* layout = &torvel::kDosUserLayout;
  while ((opt = getopt_long(argc, argv, ":", kLong, nullptr)) != -1) {
    switch (opt) {
      case kLayoutOpt:
        if (std::string(optarg) == "360") {
          layout = &torvel::kDosUserLayout;
        } else if (std::string(optarg) == "380") {
          layout = &torvel::kLinuxUserLayout;
        } else {
          return usage_error("--layout is 360 or 380, not '" + std::string(optarg) + "'");
        }
        break;
      case kHelpOpt: std::cout << kUsage << kHelp; return 0;
      case kVersionOpt: return torvel::tools::print_version("torvel-mkusers");
      default: return usage_error(torvel::tools::option_problem(opt, argv, optind));
    }
  }
  if (argc - optind != 2) return usage_error("two files are needed: the users list and the INF.SYS to write");
  const std::string users_path = argv[optind];
  const std::string target = argv[optind + 1];
  std::ifstream in(users_path);
  if (!in) {
    std::cerr << "torvel-mkusers: cannot open " << users_path << ": " << strerror(errno) << "\n";
    return 1;
  }
  std::string bytes;
  std::string line;
  int line_number = 0;
  int users = 0;
  while (std::getline(in, line)) {
    ++line_number;
    std::string text = trim(line);
    if (text.empty() || text[0] == '#') continue;
    std::vector<uint8_t> record;
    std::string error;
    if (!make_record(text, *layout, &record, &error)) {
      std::cerr << users_path << ":" << line_number << ": " << error << "\n";
      return 1;
    }
    bytes.append(reinterpret_cast<const char*>(record.data()), record.size());
    ++users;
  }
  // Written beside the target and renamed, so the host never sees half a file.
  std::string temporary = target + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      std::cerr << "torvel-mkusers: cannot write " << temporary << "\n";
      out.close();
      std::remove(temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    std::cerr << "torvel-mkusers: cannot replace " << target << ": " << strerror(errno) << "\n";
    std::remove(temporary.c_str());
    return 1;
  }
  std::cout << target << ": " << users << " user records\n";
  // Where both record sizes divide the file, its call fields decide its
  // layout; a file they would read in the other one needs the setting.
  torvel::UserFileInMemory written(bytes.data(), bytes.size());
  if (torvel::decide_user_layout(written, nullptr).layout != layout) {
    std::cout << "torvel-mkusers: " << users << " records of " << layout->record_size
              << " bytes also read as records of the other size: put ;user-layout="
              << layout->record_size << " in torvel.CFG\n";
  }
  return 0;
}
