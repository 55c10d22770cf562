// Test helpers: real temporary directories, a run context of the test's own,
// captured output, and run endings that come back to the test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "run/context.h"

namespace torvel::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;
  // Writes bytes to a file below the directory, creating subdirectories.
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::string path_;
};

// A finished child process: its exit status (-1 when it did not exit) and
// what it wrote.
struct ProgramResult {
  int status = -1;
  std::string out;
  std::string err;
  int signal = 0;          // the signal that ended it, or 0
  bool timed_out = false;  // killed for running past its time
};

// Runs argv[0] with the arguments, in `cwd` when given, with `env` entries
// ("NAME=value"; "NAME" alone removes it) on top of the test's environment,
// and `input` on its standard input. Safe to call from several threads at
// once: the child does nothing between fork and exec that could wait on a
// lock another thread held.
ProgramResult run_program(const std::vector<std::string>& argv, const std::string& cwd = "",
                          const std::vector<std::string>& env = {}, const std::string& input = "");

// The same, killing the program with SIGKILL once it has run `seconds`.
ProgramResult run_program_for(double seconds, const std::vector<std::string>& argv,
                              const std::string& cwd = "", const std::vector<std::string>& env = {},
                              const std::string& input = "");

// The test's environment with `env` applied as run_program applies it, and
// texts as exec takes them (pointing into `texts`, ending with a null).
std::vector<std::string> child_environment(const std::vector<std::string>& env);
std::vector<char*> exec_pointers(std::vector<std::string>& texts);

// Whole-program tests: what a run changed in an installation.
//
// Every entry below a directory by its relative path: its type, and the
// bytes of a regular file or the target of a link. Nothing is opened but
// regular files, so a FIFO in the tree cannot block the listing.
using TreeSnapshot = std::map<std::string, std::string>;
TreeSnapshot snapshot_tree(const std::string& root);

// The entries that differ between two snapshots, as "path: what" lines, apart
// from the regular files directly in `writable` (a relative directory with
// its "/"), which a run may create and change.
std::vector<std::string> changes_outside(const TreeSnapshot& before, const TreeSnapshot& after,
                                         const std::string& writable);

// The bytes of a file, and a file replaced by new bytes (never written into,
// so a hard link to it keeps the old ones), its directories made as needed.
std::string read_file(const std::string& path);
void replace_file(const std::string& path, const std::string& bytes);

// The text of a file of the source tree (sample/stations.txt, say).
std::string source_file(const std::string& relative);

// Replaces every occurrence of `from` in text by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to);

// Thrown by the test's end-run hook in place of ending the process.
struct RunEnded {
  int status;
};

// A catalogue whose every text says its own number: catalogue line n prints
// "[n]" (then the printer's blank) and message n prints "<n>" and a line feed.
// Block 1 holds lines 1 to 18; messages 2 to 40 follow.
std::string numbered_catalogue();

// Sets up a run context of its own (callbook_dir and host_dir point into the
// fixture's directory, ending with "/"), captures the output, turns run endings
// into RunEnded, and opens numbered_catalogue().
class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces the open catalogue with this text.
  void use_catalogue(const std::string& text);

  // Runs f; returns the status it ended the run with, or -1 when it returned.
  int status_of(const std::function<void()>& f);

  // The output so far, and clears it.
  std::string take_output();

  // Runs f, which must come back without ending the run; gives its result.
  template <typename F>
  auto run(F f) {
    decltype(f()) result{};
    EXPECT_EQ(-1, status_of([&] { result = f(); }));
    return result;
  }

  // What `display` prints for lines [from, to), each with its line feed,
  // captured apart from the output so far.
  std::string printed_by(const std::function<void(const char*)>& display,
                         const std::vector<std::string>& lines, size_t from, size_t to);

  TempDir dir;
  RunContext ctx;
  std::string out;
};

// A TCP port on 127.0.0.1 that nobody listens on now.
int free_loopback_port();
// A connection to 127.0.0.1:port, tried for a few seconds while a launcher
// starts; -1 when nothing listens by then.
int connect_loopback(int port);
// Reads from fd until `text` has arrived; false when the peer closes first or
// nothing comes for 20 s (the bound only keeps a broken peer from hanging a
// test).
bool read_until(int fd, const std::string& text, std::string* received);

}  // namespace torvel::testing
