// AX.25 UI frames, the frames APRS travels in, as a KISS TNC passes them
// (no flags, no CRC):
//     offset 0:   destination address, 7 bytes
//     offset 7:   source address, 7 bytes
//     offset 14:  0 to 8 digipeater addresses, 7 bytes each
//     then        control 0x03 (UI), PID 0xF0 (no layer 3), the information field
// An address is the call's up to 6 characters, space-padded, each shifted
// left one bit, then the SSID byte:
//     bit 7      destination: command bit (set); source: clear;
//                digipeater: has been repeated (H)
//     bits 6, 5  reserved, sent as 1
//     bits 4..1  the SSID, 0 to 15
//     bit 0      set on the last address of the field only
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvel::aprs {

inline constexpr size_t kAddressSize = 7;
inline constexpr size_t kCallChars = 6;
inline constexpr size_t kSsidOffset = 6;
inline constexpr uint8_t kSsidHighBit = 0x80;   // command, or has been repeated
inline constexpr uint8_t kSsidReserved = 0x60;
inline constexpr uint8_t kSsidEndBit = 0x01;
inline constexpr int kMaxSsid = 15;
inline constexpr size_t kMaxDigipeaters = 8;
inline constexpr uint8_t kUiControl = 0x03;
inline constexpr uint8_t kNoLayer3Pid = 0xF0;
// AX.25's default longest information field; an APRS message needs far less.
inline constexpr size_t kMaxInfo = 256;

// A station or path element such as Q9BBS-5 or WIDE2-1.
struct Address {
  std::string call;       // 1 to 6 upper-case letters or digits
  int ssid = 0;           // 0 to 15
  bool repeated = false;  // H bit: a digipeater has passed the frame on

  bool operator==(const Address& o) const {
    return call == o.call && ssid == o.ssid && repeated == o.repeated;
  }
  bool operator!=(const Address& o) const { return !(*this == o); }
};

// "CALL" or "CALL-SSID" (1 to 6 letters or digits, any case, raised; SSID 0
// to 15, no leading zeros, "-0" allowed). Nothing when the text is not one.
[[nodiscard]] std::optional<Address> parse_address(std::string_view text);
// "CALL-SSID", or "CALL" for SSID 0; no H mark.
[[nodiscard]] std::string address_text(const Address& address);
// Whether two addresses name the same station: call and SSID.
[[nodiscard]] bool same_station(const Address& a, const Address& b);
// Whether a call can be a station's own: letters and digits with at least one
// of each, ending in a letter (a path alias such as WIDE2 or a destination
// such as APZTVL is not).
[[nodiscard]] bool is_station_call(std::string_view call);

struct UiFrame {
  Address destination;
  Address source;
  std::vector<Address> path;  // at most kMaxDigipeaters
  std::string info;           // at most kMaxInfo bytes, any bytes

  bool operator==(const UiFrame& o) const {
    return destination == o.destination && source == o.source && path == o.path &&
           info == o.info;
  }
};

enum class FrameError {
  kNone,
  kAddressLength,  // no end bit in the first 10 addresses, or it ends before the source
  kBadAddress,     // a call of bytes that are no shifted letters or digits
  kSourceNotCall,  // a source that is no station's call
  kNotUi,          // control or PID other than UI, no layer 3
  kInfoTooLong,    // an information field over kMaxInfo bytes
};

struct ParsedFrame {
  FrameError error = FrameError::kNone;
  UiFrame frame;  // meaningful when error is kNone
};

// A frame's bytes as a KISS TNC hands them over. Refuses what no APRS station
// sends rather than guess at it.
[[nodiscard]] ParsedFrame parse_ui_frame(const uint8_t* bytes, size_t size);

// The frame's bytes: addresses as laid out above (the command bit on the
// destination), control, PID and information field. The caller gives valid
// addresses (calls as parse_address gives them), at most 8 digipeaters and at
// most kMaxInfo bytes of information; anything past them is cut.
[[nodiscard]] std::vector<uint8_t> build_ui_frame(const UiFrame& frame);

// The monitor form "SRC>DST,PATH*:INFO" (a "*" after the last digipeater
// that repeated it), for logs and for comparing with a TNC's own monitor
// lines. Bytes of the information field are copied as they are.
[[nodiscard]] std::string monitor_text(const UiFrame& frame);
// The frame a monitor line shows, back; nothing when it is no such line.
[[nodiscard]] std::optional<UiFrame> parse_monitor_text(std::string_view text);

}  // namespace torvel::aprs
