// Standard output: the one writer for everything a user sees. The host relays
// these bytes over the air, so nothing else may write to standard output.
#pragma once

#include <cstddef>

namespace torvel::platform {

void out_write(const char* data, size_t size);
void out_text(const char* text);
void out_char(char c);
// value in decimal, zeros after any sign until it fills `width` characters:
// what printf's "%0*ld" prints, without printf's cost.
void out_decimal(long value, int width = 0);
void out_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes what is buffered to standard output.
void out_flush();

// Tests capture the output instead: `sink` gets every byte written, with
// `context`; nullptr restores standard output.
using OutputSink = void (*)(void* context, const char* data, size_t size);
void set_output_sink(OutputSink sink, void* context);

// Flushes standard output and ends the process with `status`.
[[noreturn]] void exit_process(int status);

}  // namespace torvel::platform
