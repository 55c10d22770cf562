#include "tools/aprs/book.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "aprs/lookup.h"
#include "driver/config.h"
#include "platform/output_capture.h"
#include "platform/program.h"
#include "run/context.h"
#include "run/fatal.h"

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
  // As the program finds its configuration: beside the file it was started
  // from, else its bare name in the current directory and along PATH.
  char resolved[PATH_MAX];
  const std::string file = realpath(program.c_str(), resolved) ? std::string(resolved) : program;
  config_name_for(file.c_str(), run.config_path, sizeof run.config_path);
  const std::string beside = run.config_path;
  ProgramConfigFile config;
  bool found = read_program_values(config);
  char bare[kPathField] = {};
  if (!found) {
    const size_t slash = file.rfind('/');
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    config_name_for(name.c_str(), bare, sizeof bare);
    if (!platform::find_on_search_path(bare, run.config_path, sizeof run.config_path)) {
      snprintf(run.config_path, sizeof run.config_path, "%s", bare);
    }
    ProgramConfigFile along_path;
    found = read_program_values(along_path);
  }
  if (found) {
    place.config = run.config_path;
    place.dir = run.callbook_dir;
    place.old_layout = run.old_layout == 1;
  } else {
    char here[PATH_MAX];
    place.missing = "no program configuration: neither " + beside + " nor " + bare + " in " +
                    (getcwd(here, sizeof here) ? here : ".") + " or along PATH";
  }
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
      callbook::Options book;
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
