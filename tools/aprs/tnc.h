// The link to the KISS TNC: a TCP connection to its KISS port, or a serial
// line (a TNC, or the pseudo-terminal a soft TNC offers), raw at its speed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace torvel::aprs_service {

class Tnc {
 public:
  // TCP: host and port; serial: the device and its bits per second.
  static Tnc tcp(std::string host, std::string port);
  static Tnc serial(std::string device, int speed);
  Tnc(Tnc&& other) noexcept;
  Tnc& operator=(Tnc&&) = delete;
  ~Tnc();

  // False, with why, when the TNC cannot be reached now.
  bool open(std::string* why);
  void close();
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // "127.0.0.1:8001" or the device, for the log.
  std::string name() const;

  // Whatever the TNC has sent, once poll says it is readable: the bytes read,
  // 0 when it went away (the link is closed then), -1 when nothing was there.
  long read(uint8_t* buffer, size_t size, std::string* why);
  // The whole frame out, or false with why (the link is closed then).
  bool write(const std::vector<uint8_t>& bytes, std::string* why);

 private:
  Tnc() = default;
  bool open_tcp(std::string* why);
  bool open_serial(std::string* why);

  std::string host_, port_, device_;
  int speed_ = 0;
  int fd_ = -1;
};

}  // namespace torvel::aprs_service
