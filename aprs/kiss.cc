#include "aprs/kiss.h"

#include <utility>

namespace torvel::aprs {

void KissDecoder::end_frame(std::vector<KissFrame>& out) {
  if (have_type_) {
    if ((type_ & 0x0F) != kDataCommand || frame_.empty()) {
      ++drops_.not_data;
    } else {
      KissFrame frame;
      frame.port = type_ >> 4;
      frame.data = frame_;
      out.push_back(std::move(frame));
    }
  }
  have_type_ = false;
  frame_.clear();
}

void KissDecoder::append(uint8_t b) {
  if (frame_.size() == kMaxKissFrame) {
    ++drops_.too_long;
    frame_.clear();
    state_ = State::kDropping;
    return;
  }
  frame_.push_back(b);
}

void KissDecoder::feed(const uint8_t* bytes, size_t size, std::vector<KissFrame>& out) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = bytes[i];
    if (b == kFend) {
      if (state_ == State::kInFrame) {
        end_frame(out);
      } else if (state_ == State::kEscaped) {
        ++drops_.bad_escape;  // FESC FEND
      }
      // Every FEND may open the next frame.
      have_type_ = false;
      frame_.clear();
      state_ = State::kInFrame;
      continue;
    }
    switch (state_) {
      case State::kHunting:
      case State::kDropping:
        break;
      case State::kInFrame:
        if (!have_type_) {
          type_ = b;
          have_type_ = true;
        } else if (b == kFesc) {
          state_ = State::kEscaped;
        } else {
          append(b);
        }
        break;
      case State::kEscaped:
        if (b == kTfend || b == kTfesc) {
          state_ = State::kInFrame;
          append(b == kTfend ? kFend : kFesc);
        } else {
          ++drops_.bad_escape;
          frame_.clear();
          state_ = State::kDropping;
        }
        break;
    }
  }
}

std::vector<uint8_t> kiss_encode(int port, const uint8_t* frame, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size + size / 8 + 3);
  out.push_back(kFend);
  out.push_back(static_cast<uint8_t>((port & 0x0F) << 4 | kDataCommand));
  for (size_t i = 0; i < size; ++i) {
    if (frame[i] == kFend) {
      out.push_back(kFesc);
      out.push_back(kTfend);
    } else if (frame[i] == kFesc) {
      out.push_back(kFesc);
      out.push_back(kTfesc);
    } else {
      out.push_back(frame[i]);
    }
  }
  out.push_back(kFend);
  return out;
}

}  // namespace torvel::aprs
