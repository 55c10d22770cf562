#include "aprs/airtime.h"

#include <optional>
#include <string>

#include "aprs/ax25.h"

namespace torvel::aprs {

uint16_t frame_check(const uint8_t* frame, size_t size) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= frame[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
  }
  return static_cast<uint16_t>(~crc);
}

size_t air_bits(const std::vector<uint8_t>& frame) {
  constexpr size_t kFlags = 2 * 8;
  std::vector<uint8_t> sent = frame;
  const uint16_t check = frame_check(frame.data(), frame.size());
  sent.push_back(static_cast<uint8_t>(check & 0xFF));
  sent.push_back(static_cast<uint8_t>(check >> 8));
  size_t bits = kFlags;
  int ones = 0;
  for (uint8_t byte : sent) {
    for (int bit = 0; bit < 8; ++bit) {
      ++bits;
      if ((byte >> bit) & 1) {
        if (++ones == 5) {
          ++bits;  // the stuffed 0
          ones = 0;
        }
      } else {
        ones = 0;
      }
    }
  }
  return bits;
}

double air_seconds(const std::vector<uint8_t>& frame, int baud) {
  return static_cast<double>(air_bits(frame)) / baud;
}

double monitor_air_seconds(std::string_view monitor, int baud) {
  const std::optional<UiFrame> frame = parse_monitor_text(monitor);
  return frame ? air_seconds(build_ui_frame(*frame), baud) : 0;
}

}  // namespace torvel::aprs
