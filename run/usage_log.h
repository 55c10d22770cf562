// The sysop's view of use: with the setting ;usage-log=PATH in the program
// configuration, one line per question a user asks:
//     2026-12-20 10:31:07Z Q1ABC-7 call found
// the time (UTC), the caller's call sign (argument 1), the kind of question
// and whether it found anything. The APRS service (torvel-aprs --usage-log)
// writes the same lines for the questions it is sent, of its own kinds. Nothing else of what the user typed is
// written. Without the setting a run writes nothing and makes no system call
// for it. torvel-check --usage LOG sums a log up.
#pragma once

#include "platform/log.h"

namespace torvel {

enum class Question {
  kCall, kSurname, kGivenName, kInitial, kCity, kZip,
  kAprsCall, kAprsName, kAprsHelp,  // a call sign, a name, anything else sent over APRS
};

// The word a log line names the kind by: "call", "surname", "given-name",
// "initial", "city", "zip", "aprs-call", "aprs-name", "aprs-help".
const char* question_name(Question question);

// Appends the question's line to the usage log of the run, when it has one.
// A log that cannot be written changes nothing the user sees.
void note_question(Question question, bool found);

// Appends the line of `caller`'s question to the usage log at the composed
// `log_path`. When the line does not go there whole, the system log at
// `system_log` gets why, naming the log.
void append_usage_line(const char* log_path, const char* caller, Question question, bool found,
                       const char* system_log = platform::kSystemLogSocket);

}  // namespace torvel
