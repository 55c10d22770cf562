// The program's configuration (beside the program, extension .CFG) and the
// host's configuration file that it names.
#pragma once

#include <cstddef>
#include <cstdint>

namespace torvel {

// Value-line cleaning, in place: leading bytes 1 to 20 and 128 to 255 skipped,
// everything from the first line feed, ";" or "#" dropped, trailing blanks removed.
void clean_value_line(char* line);

// The configuration's name for a program path: the file name's extension,
// from its first ".", replaced by ".CFG" (appended when there is none).
void config_name_for(const char* program_path, char* out, size_t out_size);

// Reads values 1 to 5 of the program configuration at context().config_path.
// False when it cannot be opened.
[[nodiscard]] bool read_program_values();

// Finds and reads the program configuration; fills config_path,
// host_config_path, dialogue_dir, callbook_dir, old_layout and list_limit.
// Failure prints "%s Cannot be opened.\n\n" and ends the run, status 0.
void read_program_config(const char* argv0);

// Puts the raw catalogue path for `language` (the fallback: language 0) into
// dst. Returns 1 for the language's own entry, 0 for the fallback. When the
// program configuration cannot be opened, prints "Cannot open %s" and ends the
// run, status 0.
int choose_catalogue(int language, char* dst, size_t dst_size);

// Reads host_line4, host_dir, host_line11 and host_line12. With `quiet`, a
// file that cannot be opened leaves the fields empty and returns false;
// otherwise it ends the run with the fatal open failure.
bool read_host_config(bool quiet = false);

}  // namespace torvel
