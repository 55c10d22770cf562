// The account torvel-check checks as: the one the service runs the program
// as, so that what that user cannot read or write shows before a user meets
// it. Root never checks: a configuration is the sysop's to name files in, and
// what it names is read as the service's user or not at all.
#pragma once

#include <string>

namespace torvel::check {

// The user an installed launcher runs the program as, and where that was read
// (a systemd unit's User=, the user column of an ax25d or inetd line that
// starts torvel-host); name "" when no set-up says.
struct ServiceUser {
  std::string name;
  std::string where;
};
ServiceUser service_user();

// One line of each set-up's file: the user it runs torvel-host (the unit:
// the program) as, or "" when the line says nothing of it.
std::string unit_line_user(const std::string& line);    // "User=torvel"
std::string ax25d_line_user(const std::string& line);   // peer window ... mode user command
std::string inetd_line_user(const std::string& line);   // service ... wait user[.group] command

// Gives up this process's rights for those of `name`: its groups, its group
// and its user, real, effective and saved, and checks that none of root's
// can be taken back. False with the reason when there is no such user, it is
// root, or a change is refused. A user who already is `name` keeps going.
bool become_user(const std::string& name, std::string* why);

}  // namespace torvel::check
