// What the APRS service's tests share: torvel-aprs started as a child whose
// log goes to a file, a KISS TCP peer in the test's place of the TNC, and
// the frames in monitor form. Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "aprs/ax25.h"
#include "aprs/kiss.h"
#include "tests/aprs/heard_frames.h"
#include "tests/support/host_process.h"
#include "tests/support/test_support.h"

namespace torvel::aprs_testing {

using testing::Clock;
using testing::deadline;

// The KISS bytes of a frame heard from `source` through WIDE1-1.
inline std::vector<uint8_t> kiss_from(const char* source, const std::string& info, int port = 0) {
  const aprs::KissFrame heard = heard_from(source, info, port);
  return aprs::kiss_encode(heard.port, heard.data);
}

// A child process, killed if the test process dies, its standard error in
// `err_path`.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { kill_now(); }

  bool start(const std::vector<std::string>& argv, const std::string& err_path,
             const std::vector<std::string>& env = {}, int in = -1, int out_fd = -1) {
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = testing::spawn(argv, testing::ChildSetup{in, out_fd >= 0 ? out_fd : err, err, env, ""});
    if (err >= 0) close(err);
    return pid_ > 0;
  }

  // The exit status after SIGTERM (-1: it did not end in time and was killed).
  int stop(double seconds = 10) {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    return wait(seconds);
  }
  int wait(double seconds) {
    if (pid_ <= 0) return -1;
    const int status = testing::wait_for(pid_, seconds);
    pid_ = -1;
    return status;
  }
  bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  void kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// The test in the TNC's place: a KISS TCP port on 127.0.0.1 that the service
// connects to.
class KissPeer {
 public:
  KissPeer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listener_, 4) == 0) {
      socklen_t size = sizeof a;
      getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
      port_ = ntohs(a.sin_port);
    }
  }
  ~KissPeer() {
    drop();
    if (listener_ >= 0) close(listener_);
  }
  int port() const { return port_; }
  std::string kiss_option() const { return "127.0.0.1:" + std::to_string(port_); }

  // Waits for the service to connect.
  bool accept_within(double seconds) {
    drop();
    pollfd p = {listener_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(seconds * 1000)) != 1) return false;
    conn_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    decoder_ = aprs::KissDecoder();
    return conn_ >= 0;
  }
  // Closes the connection, as a TNC restarted does.
  void drop() {
    if (conn_ >= 0) close(conn_);
    conn_ = -1;
  }
  bool send(const std::vector<uint8_t>& bytes) {
    return conn_ >= 0 && ::send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                             static_cast<ssize_t>(bytes.size());
  }
  // The frames the service sent within `seconds`, in monitor form; stops
  // early once `count` have come.
  std::vector<std::string> frames(double seconds, size_t count = SIZE_MAX) {
    const auto end = deadline(seconds);
    while (got_.size() < count && conn_ >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) break;
      pollfd p = {conn_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) != 1) break;
      uint8_t buf[2048];
      const ssize_t n = read(conn_, buf, sizeof buf);
      if (n <= 0) {
        drop();
        break;
      }
      std::vector<aprs::KissFrame> decoded;
      decoder_.feed(buf, static_cast<size_t>(n), decoded);
      for (const aprs::KissFrame& f : decoded) got_.push_back(monitor_form(f));
    }
    std::vector<std::string> out(got_.begin(),
                                 got_.begin() + static_cast<long>(std::min(count, got_.size())));
    got_.erase(got_.begin(), got_.begin() + static_cast<long>(out.size()));
    return out;
  }

 private:
  int listener_ = -1;
  int conn_ = -1;
  int port_ = 0;
  aprs::KissDecoder decoder_;
  std::vector<std::string> got_;
};

}  // namespace torvel::aprs_testing
