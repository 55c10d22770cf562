// The message catalogue: every user-visible wording, addressed by number.
//
// A text file read as whole lines. A line whose first character is "#" or
// ";" is a separator line; every other line is a text line (an empty line
// too). A block is a run of text lines, numbered from 1; text lines are also
// numbered from 1 across the whole file. Block 1 holds the catalogue lines
// (month names, labels); blocks 2 to 37 are the messages. Every print reads
// the catalogue from its start.
#pragma once

#include <cstdint>

namespace torvel {

// Cleans the raw path (as the language list gives it) and opens it for the rest
// of the run. On failure prints "Cannot open %s" and ends the run, status 0; a
// catalogue with a line too long is refused as the configuration's lines are.
void open_catalogue(const char* raw_path);

// Opens an already clean path; false on failure. For tests and tools.
[[nodiscard]] bool open_catalogue_file(const char* path);
void close_catalogue();

// Block n, each line with its line feed, through the macro expansion. Nothing
// when there is no such block.
void print_message(int16_t n);

// Text line n, cut at its first line feed, ";" or "#", expanded, then one blank.
// Nothing when there is no such line.
void print_catalogue_line(int16_t n);

// Writes text to standard output with the $-macros replaced:
// $$ "$", $I user_text139, $O host_line12, $U user_call, $V host_line11,
// $W a line feed, $c host_line4; "$" and any other character print nothing.
void expand_macros(const char* text);

}  // namespace torvel
