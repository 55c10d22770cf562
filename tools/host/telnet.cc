#include "tools/host/telnet.h"

namespace torvel::host {
namespace {

constexpr unsigned char kIac = 255;
constexpr unsigned char kDont = 254;
constexpr unsigned char kDo = 253;
constexpr unsigned char kWont = 252;
constexpr unsigned char kWill = 251;
constexpr unsigned char kSb = 250;
constexpr unsigned char kEl = 248;
constexpr unsigned char kEc = 247;
constexpr unsigned char kSe = 240;
constexpr unsigned char kTimingMark = 6;

constexpr TelnetInput::Got kNothing = {TelnetInput::Kind::kNone, 0};

}  // namespace

TelnetInput::Got TelnetInput::take(unsigned char byte) {
  switch (state_) {
    case State::kData:
      if (byte != kIac) return {Kind::kData, byte};
      state_ = State::kCommand;
      return kNothing;
    case State::kCommand:
      state_ = State::kData;
      switch (byte) {
        case kIac: return {Kind::kData, kIac};
        case kWill:
        case kWont:
        case kDo:
        case kDont:
          verb_ = byte;
          state_ = State::kOption;
          return kNothing;
        case kSb: state_ = State::kSub; return kNothing;
        case kEc: return {Kind::kEraseChar, 0};
        case kEl: return {Kind::kEraseLine, 0};
        // IP, AO, AYT, NOP, GA, BRK, DM, a stray SE and the undefined ones.
        default: return kNothing;
      }
    case State::kOption:
      state_ = State::kData;
      refuse(verb_, byte);
      return kNothing;
    case State::kSub:
      // The client was told no option, so what it says of one is dropped.
      if (byte == kIac) state_ = State::kSubCommand;
      return kNothing;
    case State::kSubCommand:
      if (byte == kIac) {
        state_ = State::kSub;  // a data byte 255 within it
        return kNothing;
      }
      if (byte == kSe) {
        state_ = State::kData;
        return kNothing;
      }
      // Any other command ends it too, as a client that left out the SE
      // meant, and is then taken as that command.
      state_ = State::kCommand;
      return take(byte);
  }
  return kNothing;
}

void TelnetInput::refuse(unsigned char verb, unsigned char option) {
  if (verb == kWill && !refused_will_[option]) {
    refused_will_.set(option);
    answers_ += {static_cast<char>(kIac), static_cast<char>(kDont), static_cast<char>(option)};
  } else if (verb == kDo && (option == kTimingMark || !refused_do_[option])) {
    refused_do_.set(option);
    answers_ += {static_cast<char>(kIac), static_cast<char>(kWont), static_cast<char>(option)};
  }
}

}  // namespace torvel::host
