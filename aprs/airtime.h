// What a frame costs on a 1200-baud channel: the AX.25 frame as the TNC
// keys it up (without its preamble), its CRC, the bits HDLC stuffs in and
// its flags. The TNC adds its TXDELAY (flags sent while the transmitter
// settles) and TXTAIL once per transmission; those are the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace torvel::aprs {

inline constexpr int kChannelBaud = 1200;

// The frame check sequence of an AX.25 frame (CRC-16 of the X.25 kind), as
// sent after the frame, low byte first.
[[nodiscard]] uint16_t frame_check(const uint8_t* frame, size_t size);

// The bits of one frame on the air: an opening and a closing flag, the
// frame's bytes and its check sequence sent low bit first, a 0 stuffed in
// after every five 1s in a row.
[[nodiscard]] size_t air_bits(const std::vector<uint8_t>& frame);

// The frame's bits at `baud`.
[[nodiscard]] double air_seconds(const std::vector<uint8_t>& frame, int baud = kChannelBaud);

// The same for a frame in monitor form ("SRC>DST,PATH:INFO", as a TNC's
// monitor or atest shows it); 0 when the text is no such frame.
[[nodiscard]] double monitor_air_seconds(std::string_view monitor, int baud = kChannelBaud);

}  // namespace torvel::aprs
