// The ends of a run. Every path of the program ends here: with the exit status
// the host reads, after the failure texts where a file let the run down.
//
// A run that fails leaves one line in the sysop's log (base/sysop_log.h)
// naming what failed, the file and why. The user is told only that the
// callbook cannot answer now: the catalogue's failure end where the catalogue
// is open, else kNotAvailableText; no path or reason of the sysop's reaches
// the air. A run ended through a test's or tool's hook writes no log line.
#pragma once

#include <cstddef>

namespace torvel {

// Exit statuses the host understands.
inline constexpr int kDialogueOver = 0;
inline constexpr int kDialogueGoesOn = 1;
inline constexpr int kDialogueLeft = 2;  // the B command: the user leaves the host too

// Ends the run with `status`: flushes standard output and exits. Tests replace
// the ending with a hook that must not return (it throws, for instance).
[[noreturn]] void end_run(int status);
using EndRunHook = void (*)(int status);
void set_end_run_hook(EndRunHook hook);

// What let a run down, for the sysop's log.
enum class Failure {
  kCannotOpen,    // the file cannot be opened (or saved)
  kCannotRead,    // a line of it cannot be read
  kDamagedIndex,  // an index the search cannot use
  kLineTooLong,   // a line (or a path value) longer than the program takes
  kCallSignShape, // argument 1 has no call-sign shape, so names no dialogue file
};

// What a user is told of a failure before the catalogue is open.
inline constexpr char kNotAvailableText[] =
    "Sorry, the callbook is not available now; please try again later.\n";

// A failure before the catalogue is open: kNotAvailableText, then
// end_failed_run.
[[noreturn]] void fail_unavailable(Failure failure, const char* path, int line = 0);

// The end of a failed run, once its texts for the user are printed: the
// sysop's log line, then status 0. `line` is the refused line's number.
[[noreturn]] void end_failed_run(Failure failure, const char* path, int line = 0);

// What the last failed run's log line said after its call sign ("" for none):
// for tools, whose runs end through a hook and log nothing.
const char* last_failure();
void forget_last_failure();

// The call sign the run serves (argument 1), named in its log lines.
void set_failure_caller(const char* call);

// The `length` bytes of text in double quotes into out, each byte outside
// printable ASCII (and the quote and backslash) as a C escape, so that the
// sysop reads exactly what came and no byte reaches a terminal raw; cut with
// "..." where it would not fit. out_size is at least 16.
void escape_quoted(const char* text, size_t length, char* out, size_t out_size);

// A file that cannot be opened: the failure end; status 0.
[[noreturn]] void fail_open(const char* path);
// A refusal once the catalogue is open (a line too long): the failure end.
[[noreturn]] void fail_refused(Failure failure, const char* path, int line);
// Argument 1 of no call-sign shape, which must not reach the file system:
// the failure end; status 0. The log line says it was refused for its shape
// and shows argument 1's bytes escaped.
[[noreturn]] void refuse_call_sign(const char* dialogue_path);
// The cannot-read message and the failure end; status 0. The user is not
// shown the path; the sysop's log names it.
[[noreturn]] void fail_read(const char* path);
// The same for an index the search cannot use.
[[noreturn]] void fail_index_read(const char* path);

}  // namespace torvel
