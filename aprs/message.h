// APRS messages: the information field of a UI frame that carries a line of
// text to a named station, its acknowledgement or its refusal.
//     offset 0:   ':'
//     offset 1:   the addressee, 9 characters, space-padded
//     offset 10:  ':'
//     offset 11:  the text, then optionally '{' and the message id
// An id is 1 to 5 letters or digits. In the reply-ack form the id is "MM}"
// or "MM}AA": the sender's own id MM, and AA, the id of the message of ours
// it acknowledges along the way. An acknowledgement's text is "ack" + id, a
// refusal's "rej" + id; neither carries an id of its own.
//
// Digipeaters may add or drop trailing spaces, so texts and ids are taken
// with them trimmed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace torvel::aprs {

inline constexpr size_t kAddresseeChars = 9;
inline constexpr size_t kMaxTextChars = 67;
inline constexpr size_t kMaxIdChars = 5;
inline constexpr size_t kTextOffset = kAddresseeChars + 2;

// Printable ASCII without '|', '~' and '{', at most 67 characters: what an
// APRS radio shows as a message's text, so every text sent keeps to it.
[[nodiscard]] bool is_message_text(std::string_view text);
// 1 to 5 ASCII letters or digits.
[[nodiscard]] bool is_message_id(std::string_view id);
// 1 to 9 printable characters, none a blank, ':', '|', '~' or '{'.
[[nodiscard]] bool is_addressee(std::string_view addressee);

enum class MessageKind { kText, kAck, kRej };

struct Message {
  MessageKind kind = MessageKind::kText;
  std::string addressee;  // trimmed, case as sent
  std::string text;       // kText only: trimmed
  // kText: the id, empty for a message that wants no acknowledgement;
  // kAck, kRej: the id acknowledged or refused.
  std::string id;
  bool reply_ack = false;  // kText: numbered in the reply-ack form
  std::string replied_id;  // reply-ack form: AA, the id of ours acknowledged, or empty

  bool operator==(const Message& o) const {
    return kind == o.kind && addressee == o.addressee && text == o.text && id == o.id &&
           reply_ack == o.reply_ack && replied_id == o.replied_id;
  }
};

// What an information field holds, as far as a message service cares.
enum class InfoKind {
  kMessage,      // a message, ack or rej: `message` holds it
  kBulletin,     // addressed to BLN...: for everyone, answered by no one
  kTelemetry,    // a telemetry definition (PARM., UNIT., EQNS., BITS.)
  kThirdParty,   // '}': traffic carried for another network
  kNotMessage,   // anything else, or a message that breaks the rules above
};

struct ParsedInfo {
  InfoKind kind = InfoKind::kNotMessage;
  Message message;  // kMessage only
};

[[nodiscard]] ParsedInfo parse_info(std::string_view info);

// The information field of a message, ack or rej. Nothing when a part breaks
// the rules above (a reply-ack's ids then are 1 to 5 characters each, AA
// possibly empty); the result parses back to the same value.
[[nodiscard]] std::optional<std::string> build_info(const Message& message);

// The three fields a service sends.
[[nodiscard]] Message text_message(std::string_view to, std::string_view text,
                                   std::string_view id = {});
[[nodiscard]] Message ack_message(std::string_view to, std::string_view id);
// A reply in the reply-ack form: own id NN, and the id MM of the message it
// answers, which it acknowledges: "{NN}MM".
[[nodiscard]] Message reply_message(std::string_view to, std::string_view text,
                                    std::string_view own_id, std::string_view acked_id);

// Case-blind comparison of an addressee with a station's "CALL-SSID".
[[nodiscard]] bool addressee_is(std::string_view addressee, std::string_view station);

}  // namespace torvel::aprs
