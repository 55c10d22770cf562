// Lines for the sysop, apart from everything a user sees: appended to a log
// file the sysop named, or sent to the system log. Only a run that fails
// writes one, so none of this costs a successful run a system call.
#pragma once

#include <cstddef>

namespace torvel::platform {

// Why a line did not go into its file, for the system log: "No space left
// on device", "a symbolic link", "the disk is full: 12 of 57 bytes written".
struct AppendFailure {
  char reason[192];
};

// Appends `size` bytes (one line with its line feed) to the file at the
// composed path, creating it when missing. One write with O_APPEND, so the
// lines of runs at the same moment never interleave. A line that a full disk
// cut keeps no line end, so a file that does not end in one (its last byte
// is read for that) first gets one in the same write: the next line always
// starts a line of its own. A symbolic link, a FIFO or anything but a
// regular file in its place is left alone: the line goes only where the
// sysop named. False, with the reason in `failure` when given, when the line
// was not written whole.
[[nodiscard]] bool append_log_line(const char* composed, const char* line, size_t size,
                                   AppendFailure* failure = nullptr);

// The system log's datagram socket.
inline constexpr const char* kSystemLogSocket = "/dev/log";

// Sends one message (a syslog datagram, "<PRI>TAG: TEXT") to the socket.
// False, and nothing else happens, when there is none or it takes nothing.
[[nodiscard]] bool send_system_log(const char* message, size_t size,
                                   const char* socket_path = kSystemLogSocket);

// The time now as "YYYY-MM-DD HH:MM:SSZ" (UTC, the time of radio logs).
void utc_timestamp(char* out, size_t out_size);

// The process number, for the log lines' tag.
long process_id();

}  // namespace torvel::platform
