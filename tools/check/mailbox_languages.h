// The packet mailbox's own language list, held against the program's: the
// mailbox keeps a user's language as the 0-based place in its langue.sys,
// and the program takes that number as the place in its list of catalogues.
#pragma once

#include <string>
#include <vector>

#include "tools/check/installation.h"
#include "tools/check/report.h"

namespace torvel::check {

// langue.sys: "#" lines are comments; the first other line begins with the
// number of languages, and the names follow one a line. Empty names when the
// file cannot be read; *why then says so.
std::vector<std::string> read_mailbox_languages(const std::string& path, std::string* why);

// Whether a catalogue serves the mailbox's language of that name: its file
// is named after the language (francais.txt), or after the language's name
// in English for the catalogues Torvel ships (french.txt for FRANCAIS).
bool catalogue_serves(const std::string& catalogue_path, const std::string& language);

// The mailbox at `mailbox` (its configuration folder holding langue.sys, or
// the file itself): the language list must hold its languages in its order,
// one catalogue each, so that every user is answered in the mailbox's choice.
void check_mailbox_languages(Report& report, const Installation& inst, const std::string& mailbox);

}  // namespace torvel::check
