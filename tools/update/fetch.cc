#include "tools/update/fetch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/host_path.h"

namespace torvel::update {
namespace {

struct Download {
  int fd = -1;
  uint64_t bytes = 0;
  uint64_t limit = 0;
  bool too_large = false;
  int write_error = 0;
  const volatile sig_atomic_t* stop = nullptr;
};

size_t take(char* data, size_t size, size_t count, void* user) {
  auto* d = static_cast<Download*>(user);
  const size_t n = size * count;
  d->bytes += n;
  if (d->bytes > d->limit) {
    d->too_large = true;
    return 0;  // ends the transfer
  }
  for (size_t at = 0; at < n;) {
    const ssize_t w = write(d->fd, data + at, n - at);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      d->write_error = errno;
      return 0;
    }
    at += static_cast<size_t>(w);
  }
  return n;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* d = static_cast<Download*>(user);
  return d->stop && *d->stop ? 1 : 0;
}

struct EasyCleanup {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

bool starts_case_blind(const std::string& text, const char* prefix) {
  for (size_t k = 0; prefix[k]; ++k) {
    if (k >= text.size() || (text[k] | 0x20) != prefix[k]) return false;
  }
  return true;
}

}  // namespace

bool is_url(const std::string& url) {
  const size_t colon = url.find("://");
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t k = 0; k < colon; ++k) {
    const char c = url[k];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && (k == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-'))) {
      return false;
    }
  }
  return true;
}

bool is_fetched_scheme(const std::string& url) {
  return starts_case_blind(url, "http://") || starts_case_blind(url, "https://");
}

std::string fetch(const std::string& url, const std::string& to, const FetchLimits& limits,
                  const volatile sig_atomic_t* stop) {
  std::unique_ptr<CURL, EasyCleanup> curl(curl_easy_init());
  if (!curl) return "libcurl cannot start";
  Download d;
  d.limit = limits.bytes;
  d.stop = stop;
  d.fd = platform::open_host_path(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                  0600);
  if (d.fd < 0) return "cannot create " + to + ": " + std::strerror(errno);
  char error[CURL_ERROR_SIZE] = "";
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
  curl_easy_setopt(c, CURLOPT_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS);
#endif
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, limits.seconds);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, take);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &d);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &d);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  // A length the server states beyond the bound is refused before a byte comes.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.bytes));
  curl_easy_setopt(c, CURLOPT_USERAGENT, "torvel-update");
  const CURLcode result = curl_easy_perform(c);
  const bool closed = close(d.fd) == 0;
  if (d.too_large || result == CURLE_FILESIZE_EXCEEDED) {
    return "the archive is larger than " + std::to_string(limits.bytes) + " bytes (fetch-bytes)";
  }
  if (d.write_error != 0) return "cannot write " + to + ": " + std::strerror(d.write_error);
  if (result == CURLE_ABORTED_BY_CALLBACK) return "stopped by a signal";
  if (result != CURLE_OK) return error[0] ? error : curl_easy_strerror(result);
  if (!closed) return "cannot write " + to + ": " + std::strerror(errno);
  return "";
}

}  // namespace torvel::update
