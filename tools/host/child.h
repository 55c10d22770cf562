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
// is ours too for LF line ends; otherwise it comes through a pipe and is
// relayed as it arrives with every LF turned into the line end.
RunOutcome run_once(const std::vector<std::string>& argv, LineEnd end);

// Writes all of data to fd, retrying short writes. False when fd fails.
bool write_all(int fd, const char* data, size_t size);

}  // namespace torvel::host
