#include "run/usage_log.h"

#include <cstdio>

#include "run/context.h"
#include "run/sysop_log.h"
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
    case Question::kAprsCall: return "aprs-call";
    case Question::kAprsName: return "aprs-name";
    case Question::kAprsHelp: return "aprs-help";
  }
  return "?";
}

void note_question(Question question, bool found) {
  const RunContext& run = context();
  if (run.usage_log == nullptr) return;
  append_usage_line(run.usage_log, run.caller, question, found);
}

void append_usage_line(const char* log_path, const char* caller, Question question, bool found,
                       const char* system_log) {
  if (!caller) caller = "-";
  char stamp[32];
  platform::utc_timestamp(stamp, sizeof stamp);
  char line[128];
  const int n = snprintf(line, sizeof line, "%s %s %s %s\n", stamp, caller,
                         question_name(question), found ? "found" : "not-found");
  platform::AppendFailure why = {};
  if (n > 0 && static_cast<size_t>(n) < sizeof line &&
      platform::append_log_line(log_path, line, static_cast<size_t>(n), &why)) {
    return;
  }
  char text[sizeof why.reason + 1200];
  snprintf(text, sizeof text, "%s: cannot write the usage log %s: %s", caller, log_path,
           why.reason[0] ? why.reason : "the line is too long");
  (void)write_system_log_line("torvel", text, system_log);
}

}  // namespace torvel
