// The telnet protocol on a TCP terminal's input. A telnet client puts
// commands and option negotiation between the typed bytes, from its first
// packet on; they are taken out here byte by byte, so a command split across
// reads is taken out whole and a line arrives as it was typed.
//
// The callbook needs no option, so every one the client offers (WILL) or asks
// for (DO) is refused (DONT, WONT): a client told so settles in its plain
// line-by-line mode instead of waiting on an answer. Each option is refused
// once for each side; a refusal or an acknowledgement (WONT, DONT) is never
// answered, so no exchange can loop. TIMING-MARK alone is answered at every
// request: a client sends one with each interrupt and shows none of what
// follows until it hears the answer, and it never answers a WONT.
#pragma once

#include <bitset>
#include <string>

namespace torvel::host {

class TelnetInput {
 public:
  // What one received byte is to the line being typed.
  enum class Kind {
    kNone,       // part of a command, or a command the line keeps nothing of
    kData,       // a typed byte (IAC IAC is the data byte 255)
    kEraseChar,  // EC: the last byte typed is taken back
    kEraseLine,  // EL: the line typed so far is taken back
  };
  struct Got {
    Kind kind;
    unsigned char byte;  // with kData
  };

  Got take(unsigned char byte);

  // The refusals owed to the client, in the order it asked; the caller
  // sends them and empties the string.
  std::string& answers() { return answers_; }

 private:
  enum class State { kData, kCommand, kOption, kSub, kSubCommand };

  void refuse(unsigned char verb, unsigned char option);

  State state_ = State::kData;
  unsigned char verb_ = 0;  // WILL, WONT, DO or DONT, before its option byte
  std::bitset<256> refused_will_;  // options the client offered, each told DONT
  std::bitset<256> refused_do_;    // options the client asked for, each told WONT
  std::string answers_;
};

}  // namespace torvel::host
