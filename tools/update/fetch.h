// The licence archive fetched afresh from an http:// or https:// URL, with
// the server's certificate verified, within a time and a size: a server
// may send no length, so the bytes are counted as they come.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>

namespace torvel::update {

struct FetchLimits {
  long seconds = 1800;          // the whole fetch, redirects included
  uint64_t bytes = 2ull << 30;  // the most the archive may be
};

// Whether `url` has a scheme ("name://"), and so is to be fetched.
bool is_url(const std::string& url);
// Whether the URL is one that is fetched: http:// or https://.
bool is_fetched_scheme(const std::string& url);

// Fetches `url` into the file `to` (made afresh). "" when it came whole;
// else why not. Redirects are followed to http and https alone. `stop`,
// when it becomes non-zero, ends the fetch.
std::string fetch(const std::string& url, const std::string& to, const FetchLimits& limits,
                  const volatile sig_atomic_t* stop);

}  // namespace torvel::update
