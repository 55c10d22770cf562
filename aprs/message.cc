#include "aprs/message.h"

#include "base/text.h"

namespace torvel::aprs {
namespace {

bool is_alnum(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return is_ascii_letter(u) || is_ascii_digit(u);
}

std::string_view trim_trailing_spaces(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// "ack" or "rej" + id, possibly in the reply-ack form some radios answer
// with ("ackMM}" or "ackMM}AA"), of which only MM is the id acknowledged.
bool parse_ack(std::string_view body, Message& message) {
  MessageKind kind;
  if (starts_with(body, "ack")) {
    kind = MessageKind::kAck;
  } else if (starts_with(body, "rej")) {
    kind = MessageKind::kRej;
  } else {
    return false;
  }
  std::string_view id = body.substr(3);
  const size_t brace = id.find('}');
  if (brace != std::string_view::npos) {
    const std::string_view after = id.substr(brace + 1);
    if (!after.empty() && !is_message_id(after)) return false;
    id = id.substr(0, brace);
  }
  if (!is_message_id(id)) return false;
  message.kind = kind;
  message.id = std::string(id);
  return true;
}

// The part after '{': "id", "MM}" or "MM}AA".
bool parse_id(std::string_view tail, Message& message) {
  const size_t brace = tail.find('}');
  if (brace == std::string_view::npos) {
    if (!is_message_id(tail)) return false;
    message.id = std::string(tail);
    return true;
  }
  const std::string_view own = tail.substr(0, brace);
  const std::string_view replied = tail.substr(brace + 1);
  if (!is_message_id(own) || (!replied.empty() && !is_message_id(replied))) return false;
  message.id = std::string(own);
  message.reply_ack = true;
  message.replied_id = std::string(replied);
  return true;
}

bool is_telemetry_definition(std::string_view text) {
  for (std::string_view word : {"PARM.", "UNIT.", "EQNS.", "BITS."}) {
    if (starts_with(text, word)) return true;
  }
  return false;
}

std::string padded(std::string_view addressee) {
  std::string field(addressee);
  field.resize(kAddresseeChars, ' ');
  return field;
}

}  // namespace

bool is_message_text(std::string_view text) {
  if (text.size() > kMaxTextChars) return false;
  for (char c : text) {
    if (c < 0x20 || c > 0x7E || c == '|' || c == '~' || c == '{') return false;
  }
  return true;
}

bool is_message_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdChars) return false;
  for (char c : id) {
    if (!is_alnum(c)) return false;
  }
  return true;
}

bool is_addressee(std::string_view addressee) {
  if (addressee.empty() || addressee.size() > kAddresseeChars) return false;
  for (char c : addressee) {
    if (c <= 0x20 || c > 0x7E || c == ':' || c == '|' || c == '~' || c == '{') return false;
  }
  return true;
}

ParsedInfo parse_info(std::string_view info) {
  ParsedInfo parsed;
  if (!info.empty() && info[0] == '}') {
    parsed.kind = InfoKind::kThirdParty;
    return parsed;
  }
  if (info.size() < kTextOffset || info[0] != ':' || info[kTextOffset - 1] != ':') return parsed;
  const std::string_view addressee = trim_trailing_spaces(info.substr(1, kAddresseeChars));
  if (!is_addressee(addressee)) return parsed;
  const std::string_view body = trim_trailing_spaces(info.substr(kTextOffset));
  if (starts_with(addressee, "BLN")) {
    parsed.kind = InfoKind::kBulletin;
    return parsed;
  }
  if (is_telemetry_definition(body)) {
    parsed.kind = InfoKind::kTelemetry;
    return parsed;
  }
  Message& message = parsed.message;
  message.addressee = std::string(addressee);
  if (!parse_ack(body, message)) {
    std::string_view text = body;
    const size_t brace = body.find('{');
    if (brace != std::string_view::npos) {
      if (!parse_id(body.substr(brace + 1), message)) return parsed;
      text = trim_trailing_spaces(body.substr(0, brace));
    }
    if (!is_message_text(text)) return parsed;
    message.kind = MessageKind::kText;
    message.text = std::string(text);
  }
  parsed.kind = InfoKind::kMessage;
  return parsed;
}

std::optional<std::string> build_info(const Message& message) {
  if (!is_addressee(message.addressee)) return std::nullopt;
  std::string info = ":" + padded(message.addressee) + ":";
  switch (message.kind) {
    case MessageKind::kAck:
    case MessageKind::kRej:
      if (!is_message_id(message.id)) return std::nullopt;
      info += message.kind == MessageKind::kAck ? "ack" : "rej";
      info += message.id;
      return info;
    case MessageKind::kText:
      break;
  }
  // A text with trailing spaces would not come back the same, nor one that
  // reads as a bulletin, a telemetry definition or, without an id, an ack.
  const std::string_view text = message.text;
  if (!is_message_text(text) || trim_trailing_spaces(text).size() != text.size()) {
    return std::nullopt;
  }
  if (message.id.empty() && (message.reply_ack || !message.replied_id.empty())) return std::nullopt;
  Message probe;
  if ((message.id.empty() && parse_ack(text, probe)) || is_telemetry_definition(text) ||
      starts_with(message.addressee, "BLN")) {
    return std::nullopt;
  }
  info += message.text;
  if (!message.id.empty()) {
    if (!is_message_id(message.id)) return std::nullopt;
    info += "{" + message.id;
    if (message.reply_ack) {
      if (!message.replied_id.empty() && !is_message_id(message.replied_id)) return std::nullopt;
      info += "}" + message.replied_id;
    } else if (!message.replied_id.empty()) {
      return std::nullopt;
    }
  }
  return info;
}

Message text_message(std::string_view to, std::string_view text, std::string_view id) {
  Message message;
  message.addressee = std::string(to);
  message.text = std::string(text);
  message.id = std::string(id);
  return message;
}

Message ack_message(std::string_view to, std::string_view id) {
  Message message;
  message.kind = MessageKind::kAck;
  message.addressee = std::string(to);
  message.id = std::string(id);
  return message;
}

Message reply_message(std::string_view to, std::string_view text, std::string_view own_id,
                      std::string_view acked_id) {
  Message message = text_message(to, text, own_id);
  message.reply_ack = true;
  message.replied_id = std::string(acked_id);
  return message;
}

bool addressee_is(std::string_view addressee, std::string_view station) {
  if (addressee.size() != station.size()) return false;
  for (size_t i = 0; i < addressee.size(); ++i) {
    if (to_upper_ascii(addressee[i]) != to_upper_ascii(station[i])) return false;
  }
  return true;
}

}  // namespace torvel::aprs
