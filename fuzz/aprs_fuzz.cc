// What a TNC hands the APRS service: any bytes as a KISS stream, fed in
// pieces of the size the first byte gives (1 to 256). Every data frame goes
// through the UI-frame parser, every information field through the message
// parser, a message's text through the question and the answers, and a
// question to the station through its replies. What
// comes out must keep to its bounds, and a value built again must parse
// back the same.
#include <string>
#include <vector>

#include "aprs/answer.h"
#include "aprs/ax25.h"
#include "aprs/exchange.h"
#include "aprs/kiss.h"
#include "aprs/message.h"
#include "fuzz/support.h"

using namespace torvel;
using namespace torvel::aprs;

namespace {

constexpr int kYear = 2025;

void require_sendable(const std::string& answer) {
  fuzz::require(is_message_text(answer), "an answer breaks the message text rule");
}

void check_info(const std::string& info) {
  const ParsedInfo parsed = parse_info(info);
  if (parsed.kind != InfoKind::kMessage) return;
  const Message& message = parsed.message;
  fuzz::require(is_addressee(message.addressee), "a message to no addressee");
  fuzz::require(is_message_text(message.text), "a message text breaks the rule");
  const std::optional<std::string> built = build_info(message);
  fuzz::require(built.has_value(), "a message read cannot be built again");
  const ParsedInfo again = parse_info(*built);
  fuzz::require(again.kind == InfoKind::kMessage && again.message == message,
                "a message built again reads differently");

  const Question question = parse_question(message.text);
  if (question.kind == QuestionKind::kName) {
    fuzz::require(!question.surname.empty(), "a name question without a surname");
    // The text as a record line, for the wording's cuts.
    const Station station = station_of_line(info.c_str());
    require_sendable(name_answer(question, {station, station}, 3, false));
  }
  const Station station = station_of_line(info.c_str());
  require_sendable(station_answer(station, kYear, question.call));
  require_sendable(not_found_answer(question.call, message.text));
}

void check_frame(const KissFrame& kiss) {
  fuzz::require(!kiss.data.empty() && kiss.data.size() <= kMaxKissFrame,
                "a KISS frame out of its bounds");
  fuzz::require(kiss.port >= 0 && kiss.port <= kMaxPort, "a KISS port out of range");
  // Encoded and decoded again, the frame comes back whole.
  KissDecoder decoder;
  std::vector<KissFrame> again;
  const std::vector<uint8_t> encoded = kiss_encode(kiss.port, kiss.data);
  decoder.feed(encoded.data(), encoded.size(), again);
  fuzz::require(again.size() == 1 && again[0].data == kiss.data && again[0].port == kiss.port,
                "a KISS frame encoded and decoded changed");

  const ParsedFrame parsed = parse_ui_frame(kiss.data.data(), kiss.data.size());
  if (parsed.error != FrameError::kNone) return;
  const UiFrame& frame = parsed.frame;
  fuzz::require(frame.path.size() <= kMaxDigipeaters && frame.info.size() <= kMaxInfo,
                "a UI frame out of its bounds");
  fuzz::require(is_station_call(frame.source.call), "a UI frame from no station");
  const std::vector<uint8_t> built = build_ui_frame(frame);
  const ParsedFrame reparsed = parse_ui_frame(built.data(), built.size());
  fuzz::require(reparsed.error == FrameError::kNone && reparsed.frame == frame,
                "a UI frame built again reads differently");
  check_info(frame.info);

  // Every question heard can be answered on the air.
  static const ServiceStation station = {*parse_address("Q9BBS-5"), {*parse_address("WIDE2-1")}};
  const HeardFrame heard = hear(kiss, station);
  if (heard.kind != Heard::kQuestion) return;
  for (const Message& reply : replies_to(heard, help_answer(), answer_id(7))) {
    fuzz::require(!frame_to_send(station, heard.port, reply).empty(),
                  "a question's reply cannot be sent");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = static_cast<size_t>(data[0]) + 1;
  ++data;
  --size;
  KissDecoder decoder;
  std::vector<KissFrame> frames;
  for (size_t at = 0; at < size; at += piece) {
    decoder.feed(data + at, size - at < piece ? size - at : piece, frames);
  }
  for (const KissFrame& frame : frames) check_frame(frame);
  // The bytes as an information field themselves, for the message parser's
  // sake.
  check_info(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
