#include "tools/aprs/book.h"

#include "aprs/lookup.h"
#include "install/installation.h"
#include "platform/output_capture.h"
#include "run/context.h"
#include "run/fatal.h"
#include "tools/common/program_config.h"

namespace torvel::aprs_service {
namespace {

struct RunEnded {};

[[noreturn]] void throw_run_ended(int) { throw RunEnded{}; }

// The readers fill the run context of the one lookup going on.
RunContext& lookup_context() {
  static RunContext run;
  return run;
}

}  // namespace

BookPlace find_callbook(const std::string& program) {
  RunContext& run = lookup_context();
  run = RunContext();
  set_context(&run);
  BookPlace place;
  ProgramConfigFile config;
  // The host configuration names only the white pages, which no APRS answer
  // shows: the program's own values are all the callbook needs.
  const InstallationRead read = read_installation(program.c_str(), run, config);
  place.missing = tools::program_config_problem(read, run);
  if (!place.missing.empty()) return place;
  // One lookup reads one build of a callbook switched in by its link.
  follow_callbook_link(run);
  place.config = run.config_path();
  place.dir = run.callbook_dir();
  place.old_layout = run.old_layout == 1;
  return place;
}

Answer answer_from(const std::string& program, const aprs::Question& question,
                   int current_year) {
  Answer answer;
  // The readers' texts for a user of the dialogue are not for the air here.
  std::string shown;
  platform::capture_output(&shown);
  set_end_run_hook(throw_run_ended);
  forget_last_failure();
  try {
    const BookPlace place = find_callbook(program);
    if (place.config.empty()) {
      answer.failure = place.missing;
    } else {
      callbook::Book book;
      book.dir = place.dir.c_str();
      book.old_layout = place.old_layout;
      const aprs::LookedUp looked = aprs::look_up(book, question, current_year);
      answer.text = looked.text;
      answer.found = looked.found;
    }
  } catch (const RunEnded&) {
    const std::string failure = last_failure();
    answer.failure = !failure.empty() ? failure : "the callbook's readers ended the lookup";
  }
  set_context(nullptr);
  set_end_run_hook(nullptr);
  platform::capture_output(nullptr);
  if (!answer.failure.empty()) {
    answer.text = aprs::unavailable_answer();
    answer.found = false;
  }
  return answer;
}

}  // namespace torvel::aprs_service
