/*
 * Finds the account an installed launcher runs the program under, and turns this process into a
 * given account. The systemd units are asked in their listed order, then the ax25d configuration;
 * a file that cannot be opened yields no lines and so names nobody.
 */
#include "tools/check/account.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace torvel::check {
namespace {

const char* const kUnits[] = {
    "/etc/systemd/system/torvel@.service",
    "/lib/systemd/system/torvel@.service",
    "/usr/lib/systemd/system/torvel@.service",
};
constexpr const char* kAx25dConfig = "/etc/ax25/ax25d.conf";

std::string unit_user(const char* unit) {
  std::ifstream in(unit);
  std::string line;
  std::string user;
  while (std::getline(in, line)) {
    // A later User= line replaces an earlier one, and an empty one clears it.
    if (line.rfind("User=", 0) == 0) user = line.substr(5);
  }
  while (!user.empty() && (user.back() == ' ' || user.back() == '\t')) user.pop_back();
  return user;
}

// An ax25d line: peer window T1 T2 T3 idle N2 mode uid command argv...
std::string ax25d_user() {
  std::ifstream in(kAx25dConfig);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // Ten words are needed to reach the uid at w[8] and the command at w[9]. The size test comes
    // first because w[0] exists only when the line has words.
    if (w.size() < 10 || w[0][0] == '#' || w[0][0] == '[') continue;
    if (w[9].find("torvel-host") != std::string::npos) return w[8];
  }
  return "";
}

}  // namespace

std::string service_user(std::string* where) {
  for (const char* unit : kUnits) {
    std::string user = unit_user(unit);
    if (!user.empty()) {
      *where = std::string("User= of ") + unit;
      return user;
    }
  }
  std::string user = ax25d_user();
  if (!user.empty()) *where = std::string("the torvel-host line of ") + kAx25dConfig;
  return user;
}

bool become_user(const std::string& name, std::string* why) {
  // getpwnam returns null both for an unknown name and for a failed search; errno, cleared
  // beforehand, tells them apart.
  errno = 0;
  const passwd* pw = getpwnam(name.c_str());
  if (pw == nullptr) {
    *why = "no user " + name + (errno ? std::string(": ") + strerror(errno) : std::string());
    return false;
  }
  if (pw->pw_uid == geteuid()) return true;
  // The uid goes last: once setuid has given up root, the two group calls would be refused.
  if (initgroups(pw->pw_name, pw->pw_gid) != 0 || setgid(pw->pw_gid) != 0 ||
      setuid(pw->pw_uid) != 0) {
    *why = std::string("cannot check as ") + name + ": " + strerror(errno) +
           (geteuid() != 0 ? " (only root can check as another user)" : "");
    return false;
  }
  return true;
}

}  // namespace torvel::check
