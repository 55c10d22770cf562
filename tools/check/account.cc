#include "tools/check/account.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sstream>
#include <vector>

#include "platform/file.h"
#include "run/text_lines.h"

namespace torvel::check {
namespace {

const char* const kUnits[] = {
    "/etc/systemd/system/torvel@.service",
    "/lib/systemd/system/torvel@.service",
    "/usr/lib/systemd/system/torvel@.service",
};
constexpr const char* kAx25dConfig = "/etc/ax25/ax25d.conf";
constexpr const char* kInetdConfig = "/etc/inetd.conf";

std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

bool starts_torvel_host(const std::string& word) {
  return word == "torvel-host" ||
         (word.size() > 12 && word.compare(word.size() - 12, 12, "/torvel-host") == 0);
}

// The first user a line of the file at path names, "" when none does. These
// are the system's own files, which only root writes.
std::string first_user(const char* path, const std::function<std::string(const std::string&)>& of) {
  platform::File file;
  if (!file.open(path, platform::File::kWholeFile)) return "";
  TextLines lines(file);
  bool inside_long_line = false;
  for (;;) {
    const TextLines::Read read = lines.next();
    if (read == TextLines::Read::kEnd) return "";
    const bool continues = inside_long_line;
    inside_long_line = read == TextLines::Read::kTooLong;
    if (continues || inside_long_line) continue;
    std::string line = lines.text();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::string user = of(line);
    if (!user.empty()) return user;
  }
}

}  // namespace

std::string unit_line_user(const std::string& line) {
  if (line.rfind("User=", 0) != 0) return "";
  std::string user = line.substr(5);
  while (!user.empty() && (user.back() == ' ' || user.back() == '\t')) user.pop_back();
  return user;
}

// peer window T1 T2 T3 idle N2 mode user command argv...
std::string ax25d_line_user(const std::string& line) {
  const std::vector<std::string> w = words_of(line);
  if (w.size() < 10 || w[0][0] == '#' || w[0][0] == '[' || w[0][0] == '<') return "";
  return starts_torvel_host(w[9]) ? w[8] : "";
}

// service socket-type protocol wait user[.group|:group] server argv..., the
// server torvel-host itself or a wrapper (tcpd) that starts it.
std::string inetd_line_user(const std::string& line) {
  const std::vector<std::string> w = words_of(line);
  if (w.size() < 6 || w[0][0] == '#') return "";
  bool starts = false;
  for (size_t k = 5; k < w.size() && !starts; ++k) starts = starts_torvel_host(w[k]);
  return starts ? w[4].substr(0, w[4].find_first_of(".:")) : "";
}

ServiceUser service_user() {
  for (const char* unit : kUnits) {
    std::string user = first_user(unit, unit_line_user);
    if (!user.empty()) return {user, std::string("User= of ") + unit};
  }
  std::string user = first_user(kAx25dConfig, ax25d_line_user);
  if (!user.empty()) return {user, std::string("the torvel-host line of ") + kAx25dConfig};
  user = first_user(kInetdConfig, inetd_line_user);
  if (!user.empty()) return {user, std::string("the torvel-host line of ") + kInetdConfig};
  return {};
}

bool become_user(const std::string& name, std::string* why) {
  errno = 0;
  const passwd* pw = getpwnam(name.c_str());
  if (pw == nullptr) {
    *why = "no user " + name + (errno ? std::string(": ") + strerror(errno) : std::string());
    return false;
  }
  if (pw->pw_uid == 0) {
    *why = "no check as root (" + name +
           "): what a configuration names would be read with root's rights; name the user "
           "the service runs the program as with --user NAME";
    return false;
  }
  const uid_t uid = pw->pw_uid;
  const gid_t gid = pw->pw_gid;
  if (getuid() == uid && geteuid() == uid) return true;
  if (geteuid() != 0) {
    *why = "cannot check as " + name + ": only root can check as another user";
    return false;
  }
  if (initgroups(pw->pw_name, gid) != 0 || setresgid(gid, gid, gid) != 0 ||
      setresuid(uid, uid, uid) != 0) {
    *why = "cannot check as " + name + ": " + strerror(errno);
    return false;
  }
  uid_t ruid, euid, suid;
  gid_t rgid, egid, sgid;
  if (getresuid(&ruid, &euid, &suid) != 0 || getresgid(&rgid, &egid, &sgid) != 0 ||
      ruid != uid || euid != uid || suid != uid || rgid != gid || egid != gid || sgid != gid ||
      setuid(0) == 0) {
    *why = "cannot check as " + name + ": root's rights are not given up";
    return false;
  }
  return true;
}

}  // namespace torvel::check
