// The callbook the service answers from: found through the program's own
// configuration, as a run of the program finds it, afresh for every
// question, so that a callbook switched in (or a configuration changed) is
// answered from at once, without a restart.
#pragma once

#include <string>

#include "aprs/answer.h"
#include "tools/aprs/service.h"

namespace torvel::aprs_service {

struct BookPlace {
  std::string config;  // the program configuration read; "" when none was found
  std::string dir;     // the callbook directory, a composed path prefix
  bool old_layout = false;
  std::string missing;  // when config is "": what the sysop has to mend
};

// The callbook that `program` reads, through the installation reader, its
// link followed once. It leaves the readers' run context set, for the lookup
// that follows; set_context(nullptr) ends it.
BookPlace find_callbook(const std::string& program);

// The answer to the question from the callbook that `program` reads, the
// expiry's century chosen around `current_year`. A callbook or configuration
// that cannot be read gives the unavailable line and the failure; nothing is
// printed.
Answer answer_from(const std::string& program, const aprs::Question& question, int current_year);

}  // namespace torvel::aprs_service
