// Frames as the service's tests hear and show them: a user's radio's
// frame through a digipeater, and any frame in monitor form.
#pragma once

#include <string>

#include "aprs/ax25.h"
#include "aprs/kiss.h"

namespace torvel::aprs_testing {

inline aprs::Address address(const char* text) {
  return aprs::parse_address(text).value_or(aprs::Address{});
}

// A UI frame heard from `source` through WIDE1-1, its info field `info`.
inline aprs::KissFrame heard_from(const char* source, const std::string& info, int port = 0) {
  aprs::UiFrame frame;
  frame.destination = address("APDR16");
  frame.source = address(source);
  frame.path = {address("WIDE1-1")};
  frame.path[0].repeated = true;
  frame.info = info;
  return {port, aprs::build_ui_frame(frame)};
}

// "[port] " and the frame in monitor form; "no UI frame" when it is none.
inline std::string monitor_form(const aprs::KissFrame& f) {
  const aprs::ParsedFrame parsed = aprs::parse_ui_frame(f.data.data(), f.data.size());
  return parsed.error == aprs::FrameError::kNone
             ? "[" + std::to_string(f.port) + "] " + aprs::monitor_text(parsed.frame)
             : "no UI frame";
}

}  // namespace torvel::aprs_testing
