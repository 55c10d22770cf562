#include "tools/mkbook/switch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace torvel::mkbook {
namespace {

namespace fs = std::filesystem;

constexpr size_t kStampChars = 15;  // YYYYMMDDTHHMMSS

std::string stamp(std::time_t now) {
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[kStampChars + 1];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &utc);
  return text;
}

bool all_digits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Whether `name` is one of the builds of the link named `base`.
bool is_build_name(const std::string& name, const std::string& base) {
  if (name.size() < base.size() + 1 + kStampChars || name.compare(0, base.size(), base) != 0 ||
      name[base.size()] != '.') {
    return false;
  }
  std::string s = name.substr(base.size() + 1);
  if (!all_digits(s.substr(0, 8)) || s[8] != 'T' || !all_digits(s.substr(9, 6))) return false;
  std::string rest = s.substr(kStampChars);
  return rest.empty() || (rest[0] == '-' && all_digits(rest.substr(1)));
}

fs::path parent_of(const fs::path& link) {
  fs::path parent = link.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

std::string without_trailing_separators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string new_build_dir(const std::string& link, std::time_t now, Diagnostics& diag) {
  struct stat st;
  if (lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      std::string base = fs::path(link).filename().string();
      diag.error(0, link + " is " + (S_ISDIR(st.st_mode) ? "a directory" : "a file") +
                        ", not a link to a build; make it one once (users then meet no" +
                        " callbook for that moment): mv " + link + " " + link + ".first && ln -s " +
                        base + ".first " + link);
      return "";
    }
  } else if (errno != ENOENT) {
    diag.error(0, "cannot look at " + link + ": " + std::strerror(errno));
    return "";
  }
  std::string dir = link + "." + stamp(now);
  std::error_code ec;
  for (int n = 2; fs::exists(fs::symlink_status(dir, ec)); ++n) {
    dir = link + "." + stamp(now) + "-" + std::to_string(n);
  }
  return dir;
}

bool switch_link(const std::string& link, const std::string& build_dir, bool remove_previous,
                 SwitchResult& result, Diagnostics& diag) {
  fs::path parent = parent_of(link);
  std::string base = fs::path(link).filename().string();
  std::error_code ec;
  fs::path before = fs::read_symlink(link, ec);
  if (!ec) result.previous = (parent / before).lexically_normal().string();

  // Relative, so the installation can be moved or seen from a chroot whole.
  std::string temporary = link + ".switch" + std::to_string(getpid());
  std::remove(temporary.c_str());
  std::string target = fs::path(build_dir).filename().string();
  if (symlink(target.c_str(), temporary.c_str()) != 0) {
    diag.error(0, "cannot make the link " + temporary + ": " + std::strerror(errno));
    return false;
  }
  if (std::rename(temporary.c_str(), link.c_str()) != 0) {
    diag.error(0, "cannot switch " + link + " to " + target + ": " + std::strerror(errno));
    std::remove(temporary.c_str());
    return false;
  }

  std::string previous_name = before.filename().string();
  std::vector<fs::path> older;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name == target || !is_build_name(name, base)) continue;
    if (name == previous_name && !remove_previous) continue;
    if (it->is_directory(ec) && !it->is_symlink(ec)) older.push_back(it->path());
  }
  for (const fs::path& path : older) {
    std::error_code gone;
    fs::remove_all(path, gone);
    if (gone) {
      diag.warning(0, "cannot remove the older build " + path.string() + ": " + gone.message());
    } else {
      result.removed.push_back(path.string());
    }
  }
  return true;
}

}  // namespace torvel::mkbook
