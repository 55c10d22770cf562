// KISS framing between a host and a TNC, over TCP, a serial line or a
// pseudo-terminal alike. Each frame travels as
//     FEND (0xC0), type byte, frame bytes, FEND
// The type byte's high nibble is the TNC's port, its low nibble the command:
// 0 carries an AX.25 frame (without its CRC); the others set TNC parameters
// and never come from a TNC. Inside a frame FEND is sent as FESC TFEND
// (0xDB 0xDC) and FESC as FESC TFESC (0xDB 0xDD).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace torvel::aprs {

inline constexpr uint8_t kFend = 0xC0;
inline constexpr uint8_t kFesc = 0xDB;
inline constexpr uint8_t kTfend = 0xDC;
inline constexpr uint8_t kTfesc = 0xDD;
inline constexpr uint8_t kDataCommand = 0x00;
inline constexpr int kMaxPort = 15;

// The longest AX.25 frame taken from a TNC: far above the largest UI frame an
// APRS message needs, small enough that a peer sending no FEND costs nothing.
inline constexpr size_t kMaxKissFrame = 1024;

struct KissFrame {
  int port = 0;               // 0 to 15
  std::vector<uint8_t> data;  // the AX.25 frame, unescaped, 1 to kMaxKissFrame bytes
};

// What the decoder threw away, for the service's log.
struct KissDrops {
  uint64_t bad_escape = 0;  // FESC followed by neither TFEND nor TFESC
  uint64_t too_long = 0;    // more than kMaxKissFrame bytes before the closing FEND
  uint64_t not_data = 0;    // a command other than data, or a frame of no bytes
};

// Takes the byte stream from a TNC in whatever pieces it arrives and gives
// the whole data frames. Bytes before the first FEND are line noise and are
// skipped; back-to-back FENDs are empty frames and give nothing. A frame with
// a bad escape or over the bound is dropped whole, and decoding starts again
// at the next FEND.
class KissDecoder {
 public:
  // Appends every frame that the bytes complete to `out`.
  void feed(const uint8_t* bytes, size_t size, std::vector<KissFrame>& out);
  const KissDrops& drops() const { return drops_; }

 private:
  void end_frame(std::vector<KissFrame>& out);
  void append(uint8_t b);

  enum class State { kHunting, kInFrame, kEscaped, kDropping };
  State state_ = State::kHunting;
  bool have_type_ = false;
  uint8_t type_ = 0;
  std::vector<uint8_t> frame_;
  KissDrops drops_;
};

// The KISS form of a data frame for `port` (0 to 15): FEND, the type byte, the
// escaped bytes, FEND.
[[nodiscard]] std::vector<uint8_t> kiss_encode(int port, const uint8_t* frame, size_t size);
[[nodiscard]] inline std::vector<uint8_t> kiss_encode(int port, const std::vector<uint8_t>& frame) {
  return kiss_encode(port, frame.data(), frame.size());
}

}  // namespace torvel::aprs
