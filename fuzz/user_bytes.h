// A user file's bytes in memory, read as the layout decision reads a file.
#pragma once

#include <cstring>
#include <string>

#include "run/user_file.h"

namespace torvel::fuzz {

// Owns its bytes, so that a target can plant text in a copy.
class UserBytes final : public UserFileBytes {
 public:
  UserBytes(const uint8_t* data, size_t size) : bytes_(reinterpret_cast<const char*>(data), size) {}
  explicit UserBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  bool read_at(int64_t pos, uint8_t* dst, size_t n) override {
    return UserFileInMemory(bytes_.data(), bytes_.size()).read_at(pos, dst, n);
  }
  int64_t length() override { return static_cast<int64_t>(bytes_.size()); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace torvel::fuzz
