// The ends of a run. Every path of the program ends here: with the exit status
// the host reads, after the failure texts where a file let the run down.
//
// A run that fails also leaves one line in the sysop's log (base/sysop_log.h)
// naming what failed and the file; the user's bytes and the status stay as
// they are. A run ended through a test's or tool's hook writes no log line.
#pragma once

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
};

// The end of a failed run, once its texts for the user are printed: the
// sysop's log line, then status 0. `line` is the refused line's number.
[[noreturn]] void end_failed_run(Failure failure, const char* path, int line = 0);

// The call sign the run serves (argument 1), named in its log lines.
void set_failure_caller(const char* call);

// "%s " with the composed path, the cannot-open message and the failure end;
// status 0.
[[noreturn]] void fail_open(const char* path);
// The cannot-read message and the failure end; status 0. The user is not
// shown the path; the sysop's log names it.
[[noreturn]] void fail_read(const char* path);
// The cannot-read message, "%s \n" with the index path, the failure end; status 0.
[[noreturn]] void fail_index_read(const char* path);

}  // namespace torvel
