#include "aprs/copies.h"

#include <algorithm>

#include "base/text.h"

namespace torvel::aprs {
namespace {

bool same_call(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return to_upper_ascii(x) == to_upper_ascii(y); });
}

}  // namespace

CopyTable::CopyTable(size_t capacity, int64_t window_seconds)
    : capacity_(capacity > 0 ? capacity : 1), window_(window_seconds) {}

bool CopyTable::seen(std::string_view sender, std::string_view id, std::string_view text,
                          int64_t now) {
  // What the window has let go is forgotten first, so that it frees room.
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const Entry& e) { return now - e.last > window_; }),
                 entries_.end());
  for (Entry& e : entries_) {
    if (same_call(e.sender, sender) && e.id == id && e.text == text) {
      e.last = now;
      return true;
    }
  }
  if (entries_.size() == capacity_) {
    entries_.erase(std::min_element(entries_.begin(), entries_.end(),
                                    [](const Entry& a, const Entry& b) { return a.last < b.last; }));
  }
  entries_.push_back({std::string(sender), std::string(id), std::string(text), now});
  return false;
}

}  // namespace torvel::aprs
