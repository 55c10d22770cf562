// One exchange of the APRS callbook service, as values: what a frame heard
// from the TNC asks, and the frames that answer it. The service around it
// keeps the socket, the pending answers and their retries, the table of
// copies heard (copies.h) and the limits; everything here is bytes in,
// values out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "aprs/ax25.h"
#include "aprs/kiss.h"
#include "aprs/message.h"

namespace torvel::aprs {

// The experimental destination the service's frames go to (APZ, then three
// characters of its own), so that other stations' software knows them for
// what they are.
inline constexpr char kDestinationCall[] = "APZTVL";

// Who the service is on the air.
struct ServiceStation {
  Address call;                // the station's call and SSID, e.g. Q9BBS-5
  std::vector<Address> path;   // the digipeater path, e.g. WIDE2-1
};

enum class Heard {
  kQuestion,   // a text to the station: answer it (and ack it when numbered)
  kAck,        // the sender acknowledges one of the station's answers
  kRej,        // the sender refuses one
  kNotForUs,   // a message to another station
  kIgnored,    // anything else: no APRS message, or one nobody answers
};

struct HeardFrame {
  Heard kind = Heard::kIgnored;
  int port = 0;        // the KISS port it came in on, where the answer goes out
  Address sender;      // the frame's source; repeated is always false
  Message message;     // kQuestion, kAck, kRej
  const char* why = "";  // kIgnored: what it was, for the log
};

// What the frame asks of the station. The addressee is compared case-blind
// with the station's CALL-SSID. A question whose id is in the reply-ack form
// with an AA acknowledges the station's answer AA too (message.replied_id).
[[nodiscard]] HeardFrame hear(const KissFrame& frame, const ServiceStation& station);

// The id of the station's n-th answer: two letters or digits (00 to ZZ, then
// round again), the form a reply-ack needs and any id allows.
[[nodiscard]] std::string answer_id(uint32_t n);

// The messages that answer a question, in sending order: the ack of a
// numbered question, then the answer itself, numbered `own_id` when the
// question was numbered (in the reply-ack form "{NN}MM" when the question
// was), unnumbered when it was not. `answer` keeps to the message text rule.
[[nodiscard]] std::vector<Message> replies_to(const HeardFrame& question, std::string_view answer,
                                              std::string_view own_id);

// The KISS bytes of a message from the station on `port`; empty when the
// message breaks the message rules (it then is never sent).
[[nodiscard]] std::vector<uint8_t> frame_to_send(const ServiceStation& station, int port,
                                                 const Message& message);

}  // namespace torvel::aprs
