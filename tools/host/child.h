// One run of the program, as the host starts it for each typed line.
#pragma once

#include <string>
#include <vector>

namespace torvel::host {

// The line end the user's terminal wants: LF for a local terminal or a pipe,
// CR for packet terminals, CR LF for TCP terminals.
enum class LineEnd { kLf, kCr, kCrLf };

// `text` with every LF turned into the line end.
std::string with_line_end(const std::string& text, LineEnd end);

struct RunOutcome {
  enum class Kind { kExited, kSignalled, kNotStarted, kLost };
  Kind kind = Kind::kNotStarted;
  int value = 0;  // the exit status, the signal number, or the errno of the start or wait
  bool output_gone = false;  // our standard output failed while relaying: the user has gone
};

// Starts argv[0] with argv (no shell: the words arrive as they are) and waits
// for it. The program's standard input is /dev/null, so it cannot take lines
// typed ahead for later runs; its standard error is ours. Its standard output
// comes through a pipe and is relayed as it arrives, with every LF turned into
// the line end, by write_all with idle_seconds: the program never blocks on a
// connection nobody reads, and neither does the harness for longer than that.
RunOutcome run_once(const std::vector<std::string>& argv, LineEnd end, int idle_seconds);

// Writes all of data to fd, retrying short writes. False when fd fails, or,
// with idle_seconds above 0, when it takes no byte for that long: a reader
// that has stopped reading is as gone as one that has hung up. Only the
// descriptor's own flags are left as they are (it may be shared with a
// launcher or a shell): a socket is written with MSG_DONTWAIT, anything else
// once poll finds room, at most PIPE_BUF bytes at a time.
bool write_all(int fd, const char* data, size_t size, int idle_seconds = 0);

}  // namespace torvel::host
