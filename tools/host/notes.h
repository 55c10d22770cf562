// torvel-host's notes for the sysop, kept from the user: standard error,
// unless standard error is the connection itself; then the sysop's log. When
// the program's configuration names a log file (";log=PATH"), every note goes
// there too, beside the program's own failures.
#pragma once

#include <string>

namespace torvel::host {

// Whether standard error reaches the user: it is the same file as standard
// output or input, whatever its kind. inetd and ax25d make one socket all
// three; a node's external command gets one pipe as output and error; a
// terminal is all three when a sysop tries a dialogue by hand. A standard
// error that cannot be examined counts as the connection too.
bool error_is_connection();

// The program configuration whose log setting the notes follow ("" for none).
void set_notes_config(const std::string& config_path);

// One note: "torvel-host: TEXT" on standard error, "CALL: TEXT" in the log.
void note_for_sysop(const std::string& call, const std::string& text);

}  // namespace torvel::host
