// The account torvel-check checks as: the one the service runs the program
// as, so that what that user cannot read or write shows before a user meets it.
#pragma once

#include <string>

namespace torvel::check {

// The user an installed launcher runs the program as, and where that was
// read (a systemd unit's User=, the user column of an ax25d line that starts
// torvel-host); "" when none says.
std::string service_user(std::string* where);

// Gives up this process's rights for those of `name` (its groups too). False
// with the reason when there is no such user or the change is refused.
bool become_user(const std::string& name, std::string* why);

}  // namespace torvel::check
