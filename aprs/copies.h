// The copies of one message: a radio sends a numbered message again until it
// hears the ack, and digipeaters bring the same frame more than once. Every
// copy is acknowledged; only the first is answered. A copy is the same
// sender, id and text within a window of time, counted from the last copy
// heard, so that a radio's retries stay copies however long they go on.
// The time comes in as a value: no clock is read here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torvel::aprs {

class CopyTable {
 public:
  // At most `capacity` messages are remembered (the oldest go first), each
  // for `window_seconds` after its last copy.
  CopyTable(size_t capacity, int64_t window_seconds);

  // Whether the message was heard within the window before `now` (seconds
  // on any clock that does not go back); remembers it either way.
  [[nodiscard]] bool seen(std::string_view sender, std::string_view id, std::string_view text,
                          int64_t now);
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string sender, id, text;
    int64_t last = 0;
  };
  size_t capacity_;
  int64_t window_;
  std::vector<Entry> entries_;
};

}  // namespace torvel::aprs
