#include "tools/aprs/tnc.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace torvel::aprs_service {
namespace {

// A TNC that does not take a connection or a frame in this long is taken
// for gone.
constexpr int kConnectMs = 5000;
constexpr int kWriteMs = 5000;

speed_t speed_code(int bps) {
  switch (bps) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B9600;
  }
}

std::string error_text(int error) { return strerror(error); }

}  // namespace

Tnc Tnc::tcp(std::string host, std::string port) {
  Tnc t;
  t.host_ = std::move(host);
  t.port_ = std::move(port);
  return t;
}

Tnc Tnc::serial(std::string device, int speed) {
  Tnc t;
  t.device_ = std::move(device);
  t.speed_ = speed;
  return t;
}

Tnc::Tnc(Tnc&& other) noexcept
    : host_(std::move(other.host_)),
      port_(std::move(other.port_)),
      device_(std::move(other.device_)),
      speed_(other.speed_),
      fd_(std::exchange(other.fd_, -1)) {}

Tnc::~Tnc() { close(); }

std::string Tnc::name() const { return device_.empty() ? host_ + ":" + port_ : device_; }

bool Tnc::open(std::string* why) {
  close();
  return device_.empty() ? open_tcp(why) : open_serial(why);
}

void Tnc::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Tnc::open_tcp(std::string* why) {
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int looked = getaddrinfo(host_.c_str(), port_.c_str(), &hints, &found);
  if (looked != 0) {
    *why = std::string("cannot resolve ") + host_ + ": " + gai_strerror(looked);
    return false;
  }
  *why = "no address";
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                          a->ai_protocol);
    if (fd < 0) {
      *why = error_text(errno);
      continue;
    }
    int error = 0;
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      error = errno;
      if (error == EINPROGRESS) {
        pollfd p = {fd, POLLOUT, 0};
        socklen_t size = sizeof error;
        error = poll(&p, 1, kConnectMs) == 1 &&
                        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0
                    ? error
                    : ETIMEDOUT;
      }
    }
    if (error != 0) {
      *why = error_text(error);
      ::close(fd);
      continue;
    }
    // Frames are small and each is one transmission: none waits for the next.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fd_ = fd;
    break;
  }
  freeaddrinfo(found);
  return fd_ >= 0;
}

bool Tnc::open_serial(std::string* why) {
  const int fd = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *why = error_text(errno);
    return false;
  }
  termios tio = {};
  if (tcgetattr(fd, &tio) == 0) {
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&tio, speed_code(speed_));
    cfsetospeed(&tio, speed_code(speed_));
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
      *why = "cannot set the line's speed: " + error_text(errno);
      ::close(fd);
      return false;
    }
  } else if (errno != ENOTTY) {
    *why = error_text(errno);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

long Tnc::read(uint8_t* buffer, size_t size, std::string* why) {
  const ssize_t n = ::read(fd_, buffer, size);
  if (n > 0) return n;
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return -1;
  *why = n == 0 ? "the TNC closed the link" : error_text(errno);
  close();
  return 0;
}

bool Tnc::write(const std::vector<uint8_t>& bytes, std::string* why) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = device_.empty()
                          ? send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                          : ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p = {fd_, POLLOUT, 0};
      if (poll(&p, 1, kWriteMs) == 1) continue;
      *why = "the TNC takes no frame";
    } else {
      *why = error_text(n < 0 ? errno : EIO);
    }
    close();
    return false;
  }
  return true;
}

}  // namespace torvel::aprs_service
