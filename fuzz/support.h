// What every fuzz target shares: a directory of the process's own for the
// files the program reads, a run context of the target's own, captured
// output, and run endings that come back to the target instead of ending the
// process (a fatal ending is an ordinary outcome for hostile bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "run/context.h"
#include "callbook/format.h"

namespace torvel::fuzz {

// The process's own temporary directory, ending with "/"; removed at exit.
const std::string& work_dir();

// Writes the bytes to work_dir() + name, replacing what was there, and gives
// the file's path. Subdirectories are made as needed.
std::string put_file(const std::string& name, const void* data, size_t size);
std::string put_file(const std::string& name, const std::string& bytes);
// The bytes of the file at path; empty when there is none.
std::string read_file(const std::string& path);

// A catalogue whose every text says its number, so that output stays short:
// line n prints "[n]", message n "<n>" and a line feed. Macros in block 37.
std::string numbered_catalogue();

// Output captured in a buffer that is emptied, run endings thrown as
// RunEnded, the clock at a fixed year: for a target that runs the whole entry.
void capture_run();

// Sets up one input's run of a library piece: capture_run(), a fresh context
// in `run` (callbook_dir and host_dir at work_dir(), host texts for the
// macros), the numbered catalogue open.
void begin_run(RunContext& run);

// What the callbook readers take from the run: its callbook and host
// directories and its layout.
callbook::Book book_of(const RunContext& run);

struct RunEnded {
  int status;
};

// Runs f; the status it ended the run with, or -1 when it came back.
template <typename F>
int guarded(F&& f) {
  try {
    f();
  } catch (const RunEnded& ended) {
    return ended.status;
  }
  return -1;
}

// The output captured since capture_run.
const std::string& output();

// A broken promise of the code under test: reports it and aborts, which the
// fuzzer records as a finding.
void require(bool ok, const char* what);

// Takes a fuzz input apart from its front.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // The next byte, 0 when none is left.
  uint8_t byte();
  // The text up to the next line feed (which is dropped), or up to the end.
  std::string line();
  // Everything not taken yet.
  const uint8_t* rest() const { return data_; }
  size_t rest_size() const { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace torvel::fuzz
