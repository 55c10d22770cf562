// The ends of a run. Every path of the program ends here: with the exit status
// the host reads, after the failure texts where a file let the run down.
#pragma once

namespace torvel {

// Exit statuses the host understands.
inline constexpr int kDialogueOver = 0;
inline constexpr int kDialogueGoesOn = 1;
inline constexpr int kDialogueLeft = 2;  // the B command and the sequence limit

// Ends the run with `status`: flushes standard output and exits. Tests replace
// the ending with a hook that must not return (it throws, for instance).
[[noreturn]] void end_run(int status);
using EndRunHook = void (*)(int status);
void set_end_run_hook(EndRunHook hook);  // nullptr: exit the process

// "%s " with the composed path, the cannot-open message and the failure end;
// status 0.
[[noreturn]] void fail_open(const char* path);
// The cannot-read message and the failure end; status 0.
[[noreturn]] void fail_read();
// The cannot-read message, "%s \n" with the index path, the failure end; status 0.
[[noreturn]] void fail_index_read(const char* path);

}  // namespace torvel
