/*
 * Appends one line for a question to the usage log: UTC time, caller or "-", kind of question and
 * outcome. A failed append is ignored, so logging never ends the run.
 */
#include "run/usage_log.h"

#include <cstdio>

#include "run/context.h"
#include "platform/log.h"

namespace torvel {

const char* question_name(Question question) {
  switch (question) {
    case Question::kCall: return "call";
    case Question::kSurname: return "surname";
    case Question::kGivenName: return "given-name";
    case Question::kInitial: return "initial";
    case Question::kCity: return "city";
    case Question::kZip: return "zip";
  }
  return "?";
}

void note_question(Question question, bool found) {
  const RunContext& run = context();
  // Tested first, so a run without a usage log formats nothing.
  if (run.usage_log == nullptr) return;
  char stamp[32];
  platform::utc_timestamp(stamp, sizeof stamp);
  char line[128];
  const int n = snprintf(line, sizeof line, "%s %s %s %s\n", stamp, run.caller ? run.caller : "-",
                         question_name(question), found ? "found" : "not-found");
  // A cut line would lose its line feed and join the next one, so it is dropped whole.
  if (n > 0 && static_cast<size_t>(n) < sizeof line) {
    (void)platform::append_log_line(run.usage_log, line, static_cast<size_t>(n));
  }
}

}  // namespace torvel
