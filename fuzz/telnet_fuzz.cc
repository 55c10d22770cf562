// torvel-host's reader of typed lines, telnet's commands taken out, on bytes
// that arrive in reads of any size. Each input is read three ways:
//
// 1. its bytes as a plain terminal's: the lines must be exactly those the
//    line rules give (CR, LF or CR LF ends a line, NUL dropped, at most
//    kMaxLine characters kept);
// 2. its bytes as a telnet client's: whatever they are, no line holds a line
//    end or a NUL or is longer than kMaxLine, no more lines come than line
//    ends (and a last line), and the answers are refusals only, each option
//    refused once for each side (TIMING-MARK at every request), never more
//    bytes than came in;
// 3. its bytes as a script of what a telnet client does (type a byte, IAC IAC,
//    a command, EC, EL, negotiation, a subnegotiation, a line end, a NOP
//    flood), sent as telnet bytes: the lines must be those typed, and the
//    answers owed up to each line's end must have been sent when that line is
//    handed over.
//
// Reads come through a packet socket, one message per read, so where each
// read ends is the input's choice: the input's own bytes, in turn, give each
// message's length.
#include <sys/socket.h>
#include <unistd.h>

#include <bitset>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "tools/host/line_reader.h"

using namespace torvel;
using host::LineReader;

namespace {

constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                        kEl = 248, kEc = 247, kSe = 240, kNop = 241, kTimingMark = 6;
// The reader's own buffer: a message no longer is read whole.
constexpr size_t kLongestMessage = 4096;
// Short messages first, then whole ones, so that the socket holds them all.
constexpr size_t kShortMessages = 64;
constexpr size_t kLongestScript = 16384;

struct Read {
  std::vector<std::string> lines;
  std::vector<size_t> answered;  // the answers' length when each line came
  std::string answers;
};

// Sends `wire` in messages whose lengths come from `sizes`, then reads it all.
Read read_lines(const std::string& wire, const uint8_t* sizes, size_t sizes_count, bool telnet) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) abort();
  int room = 1 << 20;
  setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  size_t at = 0;
  for (size_t n = 0; at < wire.size(); ++n) {
    size_t length = n < kShortMessages && sizes_count > 0
                        ? 1 + sizes[n % sizes_count] % 32
                        : kLongestMessage;
    if (length > wire.size() - at) length = wire.size() - at;
    if (send(fds[1], wire.data() + at, length, MSG_DONTWAIT) != static_cast<ssize_t>(length)) {
      fprintf(stderr, "telnet fuzz: the socket took no more after %zu bytes\n", at);
      abort();
    }
    at += length;
  }
  close(fds[1]);

  Read read;
  LineReader reader(fds[0]);
  if (telnet) reader.speak_telnet([&read](const std::string& a) { read.answers += a; });
  std::string line;
  // Each line takes at least one byte, so this ends.
  for (size_t guard = 0; guard <= wire.size(); ++guard) {
    LineReader::Result got = reader.next(&line);
    fuzz::require(got == LineReader::Result::kLine || got == LineReader::Result::kEnd,
                  "a reader without a deadline or stop gave neither a line nor the end");
    if (got == LineReader::Result::kEnd) break;
    read.lines.push_back(line);
    read.answered.push_back(read.answers.size());
  }
  fuzz::require(reader.next(&line) == LineReader::Result::kEnd, "a line after the end of input");
  close(fds[0]);
  return read;
}

// What the reader must make of a typed byte, a take-back or a negotiation,
// told by what the client did rather than by its bytes.
class Expected {
 public:
  void typed(unsigned char byte) {
    if (byte == '\0') return;
    if (skip_lf_) {
      skip_lf_ = false;
      if (byte == '\n') return;
    }
    any_ = true;
    if (byte == '\r' || byte == '\n') {
      end_line();
      skip_lf_ = byte == '\r';
      return;
    }
    if (line_.size() < LineReader::kMaxLine) line_ += static_cast<char>(byte);
  }
  void erase_char() {
    if (!line_.empty()) line_.pop_back();
  }
  void erase_line() { line_.clear(); }
  void negotiate(unsigned char verb, unsigned char option) {
    if (verb == kWill && !refused_will_[option]) {
      refused_will_.set(option);
      read_.answers += {static_cast<char>(kIac), static_cast<char>(kDont), static_cast<char>(option)};
    } else if (verb == kDo && (option == kTimingMark || !refused_do_[option])) {
      refused_do_.set(option);
      read_.answers += {static_cast<char>(kIac), static_cast<char>(kWont), static_cast<char>(option)};
    }
  }
  const Read& at_end() {
    if (any_) end_line();
    any_ = false;
    return read_;
  }

 private:
  void end_line() {
    read_.lines.push_back(line_);
    read_.answered.push_back(read_.answers.size());
    line_.clear();
    any_ = false;
  }

  Read read_;
  std::string line_;
  bool any_ = false;
  bool skip_lf_ = false;
  std::bitset<256> refused_will_, refused_do_;
};

void require_same(const Read& got, const Read& expected, bool answers_too) {
  fuzz::require(got.lines == expected.lines, "lines other than those typed");
  if (!answers_too) return;
  fuzz::require(got.answers == expected.answers, "answers other than the refusals owed");
  fuzz::require(got.answered == expected.answered,
                "a line handed over before the refusals owed up to its end were sent");
}

void check_plain(const uint8_t* data, size_t size) {
  Expected expected;
  for (size_t i = 0; i < size; ++i) expected.typed(data[i]);
  const std::string wire(reinterpret_cast<const char*>(data), size);
  require_same(read_lines(wire, data, size, false), expected.at_end(), false);
}

void check_any_telnet(const uint8_t* data, size_t size) {
  const std::string wire(reinterpret_cast<const char*>(data), size);
  const Read got = read_lines(wire, data + size / 2, size - size / 2, true);
  size_t line_ends = 0;
  for (char c : wire) line_ends += c == '\r' || c == '\n';
  fuzz::require(got.lines.size() <= line_ends + 1, "more lines than line ends");
  for (const std::string& line : got.lines) {
    fuzz::require(line.size() <= LineReader::kMaxLine, "a line longer than its limit");
    fuzz::require(line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos,
                  "a line end or NUL within a line");
  }
  fuzz::require(got.answers.size() <= wire.size(), "more answers than bytes received");
  fuzz::require(got.answers.size() % 3 == 0, "an answer cut short");
  std::bitset<256> dont, wont;
  for (size_t i = 0; i + 2 < got.answers.size(); i += 3) {
    const auto verb = static_cast<unsigned char>(got.answers[i + 1]);
    const auto option = static_cast<unsigned char>(got.answers[i + 2]);
    fuzz::require(static_cast<unsigned char>(got.answers[i]) == kIac &&
                      (verb == kDont || verb == kWont),
                  "an answer that is no refusal");
    std::bitset<256>& told = verb == kDont ? dont : wont;
    fuzz::require(!told[option] || (verb == kWont && option == kTimingMark),
                  "an option refused twice");
    told.set(option);
  }
}

// The script: each step a byte that says what the client does, and the
// bytes that step takes.
void check_script(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  std::string wire;
  Expected expected;
  auto iac = [&wire](unsigned char command) {
    wire += static_cast<char>(kIac);
    wire += static_cast<char>(command);
  };
  static constexpr unsigned char kDropped[] = {kSe, kNop, 242, 243, 244, 245, 246, 249};
  // CR LF, CR NUL (telnet's bare CR), CR, LF.
  static constexpr char kLineEnds[4][2] = {{'\r', '\n'}, {'\r', '\0'}, {'\r'}, {'\n'}};
  static constexpr size_t kLineEndSizes[] = {2, 2, 1, 1};
  while (in.rest_size() > 0 && wire.size() < kLongestScript) {
    const uint8_t step = in.byte();
    switch (step % 12) {
      case 0: case 1: case 2: case 3: {
        const uint8_t byte = in.byte();
        if (byte == kIac) wire += static_cast<char>(kIac);
        wire += static_cast<char>(byte);
        expected.typed(byte);
        break;
      }
      case 4: iac(kIac); expected.typed(kIac); break;
      case 5: iac(kDropped[in.byte() % 8]); break;
      case 6: iac(kEc); expected.erase_char(); break;
      case 7: iac(kEl); expected.erase_line(); break;
      case 8: {
        const auto verb = static_cast<unsigned char>(kWill + in.byte() % 4);
        const uint8_t option = in.byte();
        iac(verb);
        wire += static_cast<char>(option);
        expected.negotiate(verb, option);
        break;
      }
      case 9: {
        iac(kSb);
        wire += static_cast<char>(in.byte() % kIac);
        for (int n = in.byte() % 8; n > 0; --n) {
          const uint8_t byte = in.byte();
          if (byte == kIac) wire += static_cast<char>(kIac);
          wire += static_cast<char>(byte);
        }
        iac(kSe);
        break;
      }
      case 10: {
        const int end = in.byte() % 4;
        wire.append(kLineEnds[end], kLineEndSizes[end]);
        for (size_t i = 0; i < kLineEndSizes[end]; ++i) {
          expected.typed(static_cast<unsigned char>(kLineEnds[end][i]));
        }
        break;
      }
      case 11:
        for (int n = in.byte(); n > 0; --n) iac(kNop);
        break;
    }
  }
  require_same(read_lines(wire, data, size, true), expected.at_end(), true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check_plain(data, size);
  check_any_telnet(data, size);
  check_script(data, size);
  return 0;
}
