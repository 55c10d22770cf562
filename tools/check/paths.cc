#include "tools/check/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/text.h"
#include "platform/host_path.h"

namespace torvel::check {

char drive_of(const std::string& path) {
  return path.size() >= 2 && is_ascii_letter(static_cast<unsigned char>(path[0])) && path[1] == ':'
             ? to_upper_ascii(path[0])
             : '\0';
}

std::string drive_variable(char drive) {
  // The platform call takes a path, so the letter is made into the shortest one, such as "C:".
  const char drive_path[] = {drive, ':', '\0'};
  return platform::drive_variable(drive_path).name;
}

bool ends_with_separator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

std::string shown_path(const std::string& composed) {
  char host[4096];
  if (!platform::translate_path(composed.c_str(), host, sizeof host)) return composed;
  // A directory value ends with its separator and a name the program adds
  // begins with one; the system takes the two as one, and so does the report.
  std::string real;
  for (const char* c = host; *c; ++c) {
    if (*c != '/' || real.empty() || real.back() != '/') real += *c;
  }
  return composed == real ? composed : composed + " (" + real + ")";
}

bool check_path(Report& report, const std::string& label, const std::string& composed,
                PathKind kind) {
  char host[4096];
  const bool directory = kind != PathKind::kFile;
  if (composed.empty()) {
    report.fault(label + ": empty");
    return false;
  }
  if (!platform::translate_path(composed.c_str(), host, sizeof host)) {
    char d = drive_of(composed);
    report.fault(
        label + ": " + composed + " cannot be found: " +
        (d ? std::string("drive ") + d + ": is not mapped (" + drive_variable(d) + " is not set)"
           : std::string("the path is too long")));
    return false;
  }
  // Tested before stat, which would accept the directory either way: C:\BOOK exists, yet a file
  // name added to it gives C:\BOOKNAME.
  if (directory && !ends_with_separator(composed)) {
    report.fault(label + ": " + composed + " does not end with its separator, so file names are " +
                 "glued to its last part (" + composed + "NAME)");
    return false;
  }
  struct stat st;
  if (stat(host, &st) != 0) {
    report.fault(label + ": " + shown_path(composed) + ": " + strerror(errno));
    return false;
  }
  if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
    report.fault(label + ": " + shown_path(composed) + " is no " +
                 (directory ? "directory" : "regular file"));
    return false;
  }
  // A directory needs search permission, not read permission, because files in it are opened by
  // name and it is not listed; creating files takes write permission as well.
  int mode = kind == PathKind::kWritableDirectory ? W_OK | X_OK : directory ? X_OK : R_OK;
  if (access(host, mode) != 0) {
    report.fault(label + ": " + shown_path(composed) + " cannot be " +
                 (kind == PathKind::kWritableDirectory ? "written" : "read") +
                 " by this user: " + strerror(errno));
    return false;
  }
  report.ok(label + ": " + shown_path(composed));
  return true;
}

}  // namespace torvel::check
