// Standard output: the one writer for everything a user sees. The host relays
// these bytes over the air, so nothing else may write to standard output.
#pragma once

#include <cstddef>
#include <string>

namespace torvel::platform {

void out_write(const char* data, size_t size);
void out_text(const char* text);
void out_char(char c);
void out_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes what is buffered to standard output.
void out_flush();

// Tests capture the output in a string instead; nullptr restores standard output.
void set_output_sink(std::string* sink);

// Flushes standard output and ends the process with `status`.
[[noreturn]] void exit_process(int status);

}  // namespace torvel::platform
