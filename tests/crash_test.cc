// Runs killed at random moments, as a host that drops a connection or a
// machine that stops does it: the dialogue file afterwards holds the record
// from before the run or the one the run saves, whole, and never anything
// else.
//
// TORVEL_CRASH_RUNS sets the number of killed runs per case (default 400).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/installation.h"
#include "tests/support/test_support.h"

namespace torvel {
namespace {

using Clock = std::chrono::steady_clock;

size_t killed_runs() {
  const char* set = getenv("TORVEL_CRASH_RUNS");
  return set ? static_cast<size_t>(std::max(1, atoi(set))) : 400;
}

class Crash : public testing::Installation {
 protected:
  void SetUp() override {
    Installation::SetUp();
    build_callbook(testing::source_file("sample/stations.txt"),
                   testing::source_file("sample/whitepages.txt"), {"--block-size", "1024"});
  }

  std::vector<std::string> argv_of(const std::string& sequence,
                                   const std::vector<std::string>& words) {
    std::vector<std::string> argv = {program(), "QK1-1", sequence, "0", "0"};
    argv.insert(argv.end(), words.begin(), words.end());
    return argv;
  }

  // Starts the run as the host does, its output going nowhere.
  pid_t start(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(failed, 0) << "cannot start " << args[0];
    return failed == 0 ? pid : -1;
  }

  // Kills the run after `delay` unless it ended first; true when the kill
  // came before its end.
  bool run_killed_after(const std::vector<std::string>& argv, Clock::duration delay) {
    pid_t pid = start(argv);
    if (pid < 0) return false;
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status);
  }

  // One run's time as started here, the median of a few, from the same
  // starting record.
  Clock::duration run_time(const std::string& before, const std::vector<std::string>& argv) {
    std::vector<Clock::duration> times;
    for (int i = 0; i < 7; ++i) {
      restore(before);
      Clock::time_point t = Clock::now();
      pid_t pid = start(argv);
      if (pid > 0) waitpid(pid, nullptr, 0);
      times.push_back(Clock::now() - t);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  }

  void restore(const std::string& record) {
    if (record.empty()) {
      std::filesystem::remove(file());
    } else {
      testing::replace_file(file(), record);
    }
  }

  std::string file() const { return dir.file("dlg/QK1.1"); }
  std::string state() const { return dir.exists("dlg/QK1.1") ? dir.read("dlg/QK1.1") : ""; }
};

TEST_F(Crash, KilledRunsLeaveTheOldRecordOrTheNew) {
  // The record of a city listing, and what its steps save from it: a next
  // page, a new dialogue, and the first record of a user who had none.
  std::string listing;
  {
    std::vector<std::vector<std::string>> steps = {{}, {"s"}, {"pa"}, {"brindleford"}};
    for (size_t i = 0; i < steps.size(); ++i) {
      ASSERT_EQ(testing::run_program(argv_of(std::to_string(i), steps[i])).status, 1);
    }
    listing = state();
    ASSERT_EQ(listing.size(), 97u);
  }
  struct Case {
    const char* what;
    std::string before;  // "" for no file
    std::vector<std::string> argv;
  } cases[] = {
      {"next page", listing, argv_of("4", {"a"})},
      {"dialogue start over a record", listing, argv_of("0", {})},
      {"dialogue start of a new user", "", argv_of("0", {})},
  };
  std::mt19937 random(8);
  const size_t runs = killed_runs();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restore(c.before);
    ASSERT_EQ(testing::run_program(c.argv).status, 1);
    const std::string after = state();
    ASSERT_EQ(after.size(), 97u);
    ASSERT_NE(after, c.before);
    // Kills spread over the whole run, so that some come while the record
    // is written.
    Clock::duration whole = run_time(c.before, c.argv);
    std::uniform_int_distribution<Clock::rep> delay(0, whole.count());
    size_t killed = 0, old_kept = 0, new_found = 0;
    for (size_t i = 0; i < runs; ++i) {
      restore(c.before);
      bool was_killed = run_killed_after(c.argv, Clock::duration(delay(random)));
      killed += was_killed;
      std::string found = state();
      if (found == c.before) {
        ++old_kept;
      } else if (found == after) {
        new_found += was_killed;
      } else {
        ADD_FAILURE() << "run " << i << " left " << found.size() << " other bytes";
      }
      // Nothing but the dialogue file remains, whole or not made at all.
      size_t entries = 0;
      for (auto& e : std::filesystem::directory_iterator(dir.file("dlg")))
        entries += !e.is_directory();
      EXPECT_EQ(entries, found.empty() ? 0u : 1u) << "run " << i;
    }
    EXPECT_GT(killed, 0u);
    std::cout << "crash: " << c.what << ": " << runs << " runs, " << killed << " killed, "
              << old_kept << " left the old record, " << new_found
              << " killed after the new one was in place\n";
  }
}

}  // namespace
}  // namespace torvel
