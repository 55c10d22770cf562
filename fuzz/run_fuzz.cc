// The whole run, as the host starts it, over an installation made from the
// sample: its callbook in both layouts (the current one behind a directory
// link), its user file and white pages, its catalogues. The first line of the
// input is the command line after the program's name (words split at blanks;
// a first word OLD picks the older layout); the rest is the user's dialogue
// file, written under the name the call sign gives before the run.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/call_sign.h"
#include "run/catalogue.h"
#include "run/context.h"
#include "run/fatal.h"
#include "driver/step.h"
#include "fuzz/support.h"

#ifndef TORVEL_FUZZ_SAMPLE_DIR
#error "TORVEL_FUZZ_SAMPLE_DIR names the sample installation in the build tree"
#endif

using namespace torvel;
namespace fs = std::filesystem;

namespace {

// The program configuration, found by its name along the search path: the
// program's name with .CFG, and the program is the fuzzer.
void write_program_config(const std::string& dir, const std::string& layout,
                          const std::string& base) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  fuzz::require(n > 0, "the fuzzer cannot tell its own name");
  self[n] = '\0';
  std::string name = fs::path(self).filename().string();
  name = name.substr(0, name.find('.')) + ".CFG";
  fuzz::put_file(dir + name, "; fuzz installation\n" + base + "host/HOST.CFG\n" + base +
                                 "dialogue/\n" + base + layout + "/\n" +
                                 (layout == "callbook-old" ? "OLD\n" : "CURRENT\n") + "10\n" +
                                 base + "msg/english.txt\n" + base + "msg/german.txt\n" + base +
                                 "msg/terse.txt\n");
}

const std::string& installation() {
  static const std::string base = [] {
    const std::string dir = fuzz::work_dir() + "i/";
    fs::create_directories(dir);
    for (const char* part : {"callbook", "callbook-old", "host", "msg"}) {
      fs::copy(fs::path(TORVEL_FUZZ_SAMPLE_DIR) / part, dir + part,
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    // The sample's host configuration names the build tree; this one the copy.
    fuzz::put_file("i/host/HOST.CFG",
                   "# fuzz host\n1\nttyS0 1200\nQ9BBS-1\nQ9BBS\n" + dir +
                       "host/\n10\n15\nQ9OP\n30\nbeacon\nSample node 1.0\nAnytown\n");
    fs::create_directories(dir + "dialogue");
    // The current callbook through a link, as a switched build lies; the
    // older one as a plain directory.
    fs::create_directory_symlink(dir + "callbook", dir + "callbook-link");
    write_program_config("cur/", "callbook-link", dir);
    write_program_config("old/", "callbook-old", dir);
    return dir;
  }();
  return base;
}

std::vector<std::string> split_words(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    size_t end = line.find(' ', at);
    if (end == std::string::npos) end = line.size();
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// The dialogue file's name for a call sign, when the harness may write it:
// only names that stay inside the dialogue directory. A call sign's is the
// run's own; another is the one its refusal names.
bool dialogue_name(const std::string& call, std::string& name) {
  char named[kLongestDialogueName + 1];
  if (dialogue_file_name(call.c_str(), named, sizeof named)) {
    name = named;
    return true;
  }
  if (call.empty() || call.size() > 12 || call[0] == '-') return false;
  name = call;
  for (char& c : name) {
    if (c == '-') {
      c = '.';
    } else if (!isalnum(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& base = installation();
  static RunContext* last_run = nullptr;
  // The run keeps its context in a static of its own: each input starts afresh.
  if (last_run) *last_run = RunContext{};

  fuzz::Input in(data, size);
  std::vector<std::string> words = split_words(in.line());
  bool old_layout = !words.empty() && words[0] == "OLD";
  if (old_layout) words.erase(words.begin());
  // Not by changing directory: the fuzzer reads its corpus by relative paths.
  static const std::string search_path = getenv("PATH") ? getenv("PATH") : "";
  const std::string config_dir = fuzz::work_dir() + (old_layout ? "old" : "cur");
  setenv("PATH", (config_dir + ":" + search_path).c_str(), 1);

  std::string name;
  const std::string saved(reinterpret_cast<const char*>(in.rest()), in.rest_size());
  const bool has_file = !words.empty() && dialogue_name(words[0], name);
  if (has_file) fuzz::put_file("i/dialogue/" + name, saved);

  std::vector<std::string> args = {"torvel"};
  args.insert(args.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  fuzz::capture_run();
  int status = fuzz::guarded(
      [&] { take_step(static_cast<int>(args.size()), argv.data()); });
  fuzz::require(status == kDialogueOver || status == kDialogueGoesOn || status == kDialogueLeft,
                "a run that did not end with a status the host knows");
  last_run = &context();
  close_catalogue();
  // A run that goes on has saved the whole record; one that ends has not
  // touched the file.
  if (has_file) {
    const std::string after = fuzz::read_file(base + "dialogue/" + name);
    if (status == kDialogueGoesOn) {
      fuzz::require(after.size() == kDialogueRecordSize, "a prompt without a whole saved record");
    } else {
      fuzz::require(after == saved, "a dialogue that ended changed its file");
    }
  }

  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(base + "dialogue", ignored)) {
    fs::remove(entry.path(), ignored);
  }
  return 0;
}
