// torvel-host's notes for the sysop, kept from the user: standard error,
// unless standard error is the connection itself (inetd and ax25d make the
// socket standard input, output and error alike); then the sysop's log. When
// the program's configuration names a log file (";log=PATH"), every note goes
// there too, beside the program's own failures.
#pragma once

#include <string>

namespace torvel::host {

// The program configuration whose log setting the notes follow ("" for none).
void set_notes_config(const std::string& config_path);

// One note: "torvel-host: TEXT" on standard error, "CALL: TEXT" in the log.
void note_for_sysop(const std::string& call, const std::string& text);

}  // namespace torvel::host
