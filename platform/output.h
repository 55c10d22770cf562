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

// The same characters into out, for a caller that gathers a line before it
// writes it; their count is returned. out holds kDecimalChars bytes, enough for
// any long and its sign; a width beyond it is taken as kDecimalChars.
inline constexpr size_t kDecimalChars = 24;
size_t format_decimal(char* out, long value, int width = 0);

// Writes what is buffered to standard output.
void out_flush();

// Tests capture the output instead: `sink` gets every byte written, with
// `context`; nullptr restores standard output.
using OutputSink = void (*)(void* context, const char* data, size_t size);
void set_output_sink(OutputSink sink, void* context);

// Flushes standard output and ends the process with `status`.
[[noreturn]] void exit_process(int status);

}  // namespace torvel::platform
