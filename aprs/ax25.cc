#include "aprs/ax25.h"

#include "base/text.h"

namespace torvel::aprs {
namespace {

constexpr size_t kMaxAddresses = 2 + kMaxDigipeaters;

bool is_call_char(char c) {
  return (c >= 'A' && c <= 'Z') || is_ascii_digit(static_cast<unsigned char>(c));
}

// The call of one address: shifted letters or digits with the low bit clear,
// then space padding only.
bool decode_call(const uint8_t* bytes, std::string& call) {
  call.clear();
  size_t i = 0;
  for (; i < kCallChars; ++i) {
    if ((bytes[i] & 1) != 0) return false;
    const char c = static_cast<char>(bytes[i] >> 1);
    if (c == ' ') break;
    if (!is_call_char(c)) return false;
    call.push_back(c);
  }
  for (; i < kCallChars; ++i) {
    if (bytes[i] != (' ' << 1)) return false;
  }
  return !call.empty();
}

void encode_address(const Address& address, uint8_t high_bit, bool last, uint8_t* out) {
  for (size_t i = 0; i < kCallChars; ++i) {
    const char c = i < address.call.size() ? address.call[i] : ' ';
    out[i] = static_cast<uint8_t>(static_cast<uint8_t>(c) << 1);
  }
  out[kSsidOffset] = static_cast<uint8_t>(high_bit | kSsidReserved | (address.ssid & 0x0F) << 1 |
                                          (last ? kSsidEndBit : 0));
}

}  // namespace

std::optional<Address> parse_address(std::string_view text) {
  Address address;
  size_t i = 0;
  while (i < text.size() && text[i] != '-') {
    const char c = to_upper_ascii(text[i]);
    if (!is_call_char(c) || address.call.size() == kCallChars) return std::nullopt;
    address.call.push_back(c);
    ++i;
  }
  if (address.call.empty()) return std::nullopt;
  if (i == text.size()) return address;
  const std::string_view ssid = text.substr(i + 1);
  if (ssid.empty() || ssid.size() > 2 || (ssid.size() == 2 && ssid[0] == '0')) return std::nullopt;
  int value = 0;
  for (char c : ssid) {
    if (!is_ascii_digit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > kMaxSsid) return std::nullopt;
  address.ssid = value;
  return address;
}

std::string address_text(const Address& address) {
  if (address.ssid == 0) return address.call;
  return address.call + "-" + std::to_string(address.ssid);
}

bool same_station(const Address& a, const Address& b) {
  return a.call == b.call && a.ssid == b.ssid;
}

bool is_station_call(std::string_view call) {
  bool letter = false;
  bool digit = false;
  if (call.empty() || call.size() > kCallChars) return false;
  for (char c : call) {
    if (c >= 'A' && c <= 'Z') {
      letter = true;
    } else if (is_ascii_digit(static_cast<unsigned char>(c))) {
      digit = true;
    } else {
      return false;
    }
  }
  // Path aliases such as WIDE2 or SAR1 have letters and a digit too, but a
  // call's suffix ends in a letter.
  return letter && digit && call.back() >= 'A' && call.back() <= 'Z';
}

ParsedFrame parse_ui_frame(const uint8_t* bytes, size_t size) {
  ParsedFrame parsed;
  size_t count = 0;  // addresses in the field
  while (count < kMaxAddresses && (count + 1) * kAddressSize <= size) {
    ++count;
    if ((bytes[count * kAddressSize - 1] & kSsidEndBit) != 0) break;
  }
  if (count < 2 || (bytes[count * kAddressSize - 1] & kSsidEndBit) == 0) {
    parsed.error = FrameError::kAddressLength;
    return parsed;
  }
  std::vector<Address> addresses(count);
  for (size_t k = 0; k < count; ++k) {
    const uint8_t* at = bytes + k * kAddressSize;
    if (!decode_call(at, addresses[k].call)) {
      parsed.error = FrameError::kBadAddress;
      return parsed;
    }
    addresses[k].ssid = (at[kSsidOffset] >> 1) & 0x0F;
    // The high bit is H only on a digipeater; on the others it is the
    // command/response bit, which a UI frame's reader has no use for.
    addresses[k].repeated = k >= 2 && (at[kSsidOffset] & kSsidHighBit) != 0;
  }
  if (!is_station_call(addresses[1].call)) {
    parsed.error = FrameError::kSourceNotCall;
    return parsed;
  }
  const size_t control_at = count * kAddressSize;
  if (size < control_at + 2 || bytes[control_at] != kUiControl ||
      bytes[control_at + 1] != kNoLayer3Pid) {
    parsed.error = FrameError::kNotUi;
    return parsed;
  }
  const size_t info_at = control_at + 2;
  if (size - info_at > kMaxInfo) {
    parsed.error = FrameError::kInfoTooLong;
    return parsed;
  }
  parsed.frame.destination = std::move(addresses[0]);
  parsed.frame.source = std::move(addresses[1]);
  parsed.frame.path.assign(addresses.begin() + 2, addresses.end());
  parsed.frame.info.assign(reinterpret_cast<const char*>(bytes + info_at), size - info_at);
  return parsed;
}

std::vector<uint8_t> build_ui_frame(const UiFrame& frame) {
  const size_t digipeaters = frame.path.size() < kMaxDigipeaters ? frame.path.size()
                                                                  : kMaxDigipeaters;
  const size_t info = frame.info.size() < kMaxInfo ? frame.info.size() : kMaxInfo;
  std::vector<uint8_t> out((2 + digipeaters) * kAddressSize + 2 + info);
  encode_address(frame.destination, kSsidHighBit, false, out.data());
  encode_address(frame.source, 0, digipeaters == 0, out.data() + kAddressSize);
  for (size_t k = 0; k < digipeaters; ++k) {
    const Address& digi = frame.path[k];
    encode_address(digi, digi.repeated ? kSsidHighBit : 0, k + 1 == digipeaters,
                   out.data() + (2 + k) * kAddressSize);
  }
  size_t at = (2 + digipeaters) * kAddressSize;
  out[at++] = kUiControl;
  out[at++] = kNoLayer3Pid;
  for (size_t i = 0; i < info; ++i) out[at + i] = static_cast<uint8_t>(frame.info[i]);
  return out;
}

std::string monitor_text(const UiFrame& frame) {
  std::string text = address_text(frame.source) + ">" + address_text(frame.destination);
  size_t last_repeated = frame.path.size();
  for (size_t k = 0; k < frame.path.size(); ++k) {
    if (frame.path[k].repeated) last_repeated = k;
  }
  for (size_t k = 0; k < frame.path.size(); ++k) {
    text += "," + address_text(frame.path[k]);
    if (k == last_repeated) text += "*";
  }
  text += ":";
  text += frame.info;
  return text;
}

std::optional<UiFrame> parse_monitor_text(std::string_view text) {
  const size_t colon = text.find(':');
  const size_t arrow = text.find('>');
  if (colon == std::string_view::npos || arrow == std::string_view::npos || arrow > colon) {
    return std::nullopt;
  }
  UiFrame frame;
  frame.info = std::string(text.substr(colon + 1));
  if (frame.info.size() > kMaxInfo) return std::nullopt;
  const std::optional<Address> source = parse_address(text.substr(0, arrow));
  if (!source) return std::nullopt;
  frame.source = *source;
  std::string_view rest = text.substr(arrow + 1, colon - arrow - 1);
  bool first = true;
  size_t repeated_to = 0;  // the path's elements up to a "*" have been repeated
  for (;;) {
    const size_t comma = rest.find(',');
    std::string_view element = rest.substr(0, comma);
    const bool starred = !element.empty() && element.back() == '*';
    if (starred) element.remove_suffix(1);
    const std::optional<Address> a = parse_address(element);
    if (!a || (first && starred)) return std::nullopt;
    if (first) {
      frame.destination = *a;
    } else {
      if (frame.path.size() == kMaxDigipeaters) return std::nullopt;
      frame.path.push_back(*a);
      if (starred) repeated_to = frame.path.size();
    }
    first = false;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  for (size_t k = 0; k < repeated_to; ++k) frame.path[k].repeated = true;
  return frame;
}

}  // namespace torvel::aprs
