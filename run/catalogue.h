// The message catalogue: every user-visible wording, addressed by number.
//
// A text file read as whole lines. A line whose first character is "#" or
// ";" is a separator line; every other line is a text line (an empty line
// too). A block is a run of text lines, numbered from 1; text lines are also
// numbered from 1 across the whole file. Block 1 holds the catalogue lines
// (month names, labels); blocks 2 to 40 are the messages. Where the blocks
// and lines begin is found once, when the catalogue is opened; a print seeks
// to its block or line.
#pragma once

#include <cstdint>

#include "run/messages.h"

namespace torvel {

// Cleans the raw path (as the language list gives it) and opens it for the rest
// of the run. On failure tells the user the callbook is not available and
// ends the run, status 0 (run/fatal.h); a
// catalogue with a line too long is refused as the configuration's lines are.
void open_catalogue(const char* raw_path);

// Whether a line of a catalogue separates blocks: its first character is "#"
// or ";".
inline bool is_catalogue_separator(const char* line) { return line[0] == '#' || line[0] == ';'; }

// Opens an already clean path; false on failure. For tests and tools.
[[nodiscard]] bool open_catalogue_file(const char* path);
void close_catalogue();

// The message's block, each line with its line feed, through the macro
// expansion. Nothing when there is no such block.
void print_message(Message message);

// Whether the catalogue has the message's block: a catalogue written before
// a message was added lacks it.
[[nodiscard]] bool has_message(Message message);

// The catalogue line (text line n of the file), cut at its first line feed,
// ";" or "#", expanded, then one blank. Nothing when there is no such line.
void print_catalogue_line(CatalogueLine line);

// Writes text to standard output with the $-macros replaced:
// $$ "$", $I user_first_name, $O node_location, $U user_call, $V node_name,
// $W a line feed, $c station_name; "$" and any other character print nothing.
void expand_macros(const char* text);

}  // namespace torvel
