#include "aprs/exchange.h"

namespace torvel::aprs {

HeardFrame hear(const KissFrame& kiss, const ServiceStation& station) {
  HeardFrame heard;
  heard.port = kiss.port;
  const ParsedFrame parsed = parse_ui_frame(kiss.data.data(), kiss.data.size());
  if (parsed.error != FrameError::kNone) {
    heard.why = "no APRS UI frame";
    return heard;
  }
  heard.sender = parsed.frame.source;
  const ParsedInfo info = parse_info(parsed.frame.info);
  switch (info.kind) {
    case InfoKind::kBulletin:
      heard.why = "a bulletin";
      return heard;
    case InfoKind::kTelemetry:
      heard.why = "a telemetry definition";
      return heard;
    case InfoKind::kThirdParty:
      heard.why = "third-party traffic";
      return heard;
    case InfoKind::kNotMessage:
      heard.why = "no message";
      return heard;
    case InfoKind::kMessage:
      break;
  }
  heard.message = info.message;
  if (!addressee_is(heard.message.addressee, address_text(station.call))) {
    heard.kind = Heard::kNotForUs;
    return heard;
  }
  // A station's own frames, digipeated back to it, are no questions.
  if (same_station(heard.sender, station.call)) {
    heard.kind = Heard::kIgnored;
    heard.why = "the station's own message";
    return heard;
  }
  switch (heard.message.kind) {
    case MessageKind::kText:
      heard.kind = Heard::kQuestion;
      break;
    case MessageKind::kAck:
      heard.kind = Heard::kAck;
      break;
    case MessageKind::kRej:
      heard.kind = Heard::kRej;
      break;
  }
  return heard;
}

std::string answer_id(uint32_t n) {
  constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  constexpr uint32_t kBase = sizeof kDigits - 1;
  n %= kBase * kBase;
  return {kDigits[n / kBase], kDigits[n % kBase]};
}

std::vector<Message> replies_to(const HeardFrame& question, std::string_view answer,
                                std::string_view own_id) {
  const std::string to = address_text(question.sender);
  const Message& asked = question.message;
  if (asked.id.empty()) return {text_message(to, answer)};
  std::vector<Message> replies = {ack_message(to, asked.id)};
  replies.push_back(asked.reply_ack ? reply_message(to, answer, own_id, asked.id)
                                    : text_message(to, answer, own_id));
  return replies;
}

std::vector<uint8_t> frame_to_send(const ServiceStation& station, int port,
                                   const Message& message) {
  const std::optional<std::string> info = build_info(message);
  if (!info || port < 0 || port > kMaxPort) return {};
  UiFrame frame;
  frame.destination.call = kDestinationCall;
  frame.source = station.call;
  frame.source.repeated = false;
  frame.path = station.path;
  for (Address& digipeater : frame.path) digipeater.repeated = false;
  frame.info = *info;
  return kiss_encode(port, build_ui_frame(frame));
}

}  // namespace torvel::aprs
