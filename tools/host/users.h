// What torvel-host reads of the program's installation, as the program itself
// will read it: the user file INF.SYS (to find a caller's record) and the
// dialogue directory (where a lock tells that a call sign's dialogue is going,
// tools/host/lock.h).
#pragma once

#include <string>

#include "run/user_file.h"

namespace torvel::host {

struct InstallationPaths {
  std::string config;        // the program configuration found; "" when none
  std::string users;         // host_dir + INF.SYS, a composed path; "" when unknown
  std::string dialogue_dir;  // the dialogue files' prefix, composed; "" when unknown
  std::string missing;       // while users is "": what the sysop has to mend
  const UserLayout* user_layout = nullptr;  // ;user-layout=; nullptr: the file tells
};

// Reads the installation of the program file `program` as the program will
// (install/installation.h): its configuration, settings and host
// configuration. Paths it cannot learn stay empty, and `missing` says why.
InstallationPaths find_installation(const std::string& program);

// The number of the first record of INF.SYS whose call text (offset 0) is the
// call sign without its SSID, compared case-blind, in the layout the program
// reads the file in (decide_user_layout with `setting`): the record the
// program, given that number, takes for the caller's. -1 when no record holds
// it, -2 when the file cannot be read.
long find_user_record(const std::string& users_path, const std::string& call,
                      const UserLayout* setting);

// The same over a user file's bytes.
long find_user_record(UserFileBytes& users, const std::string& call, const UserLayout* setting);

}  // namespace torvel::host
