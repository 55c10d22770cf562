// Many users at once, as on a busy host: dialogues run side by side through
// torvel-host must print, byte for byte, what the same dialogues print one
// after another; and two dialogues of one call sign at once never leave a
// damaged dialogue file, not even for a moment.
//
// TORVEL_CONCURRENCY_USERS sets the number of users at once (default: 64,
// or eight per processor on a smaller machine).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run/dialogue_record.h"
#include "tests/support/installation.h"
#include "tests/support/test_support.h"

namespace torvel {
namespace {

using testing::ProgramResult;

constexpr size_t kLinesPerDialogue = 50;  // the most the host sends before the sequence limit

// Pieces of dialogue that together ask every question: call signs found, not
// found and forwarded, names in three steps and their browse lists, cities
// and ZIP codes with their next pages, and help. Each begins with a command
// that leaves whatever state it finds; none ends the dialogue.
const std::vector<std::vector<std::string>> kPieces = {
    {"c", "q1abc"},
    {"c", "qd2t", "q9zzz"},
    {"c", "q4aaa"},
    {"n", "halverne", "marta", "d"},
    {"n", "halvern", "", ""},
    {"n", "rooksby", "x", "", "a"},
    {"s", "pa", "kestrel hill", "a", "a"},
    {"s", "oh", "weybridge crossing"},
    {"s", "xx"},
    {"z", "17301", "", "", "a"},
    {"z", "17345", ""},
    {"h"},
};

std::string dialogue_of(size_t user) {
  std::mt19937 random(static_cast<unsigned>(user) + 1);
  std::vector<std::string> lines;
  while (lines.size() < kLinesPerDialogue) {
    const std::vector<std::string>& piece = kPieces[random() % kPieces.size()];
    lines.insert(lines.end(), piece.begin(), piece.end());
  }
  lines.resize(kLinesPerDialogue);
  std::string input;
  for (const std::string& l : lines) input += l + "\n";
  return input;
}

size_t users_at_once() {
  if (const char* set = getenv("TORVEL_CONCURRENCY_USERS")) return std::max(2, atoi(set));
  return std::clamp<size_t>(8 * std::thread::hardware_concurrency(), 8, 64);
}

class Concurrency : public testing::Installation {
 protected:
  void SetUp() override {
    Installation::SetUp();
    build_callbook(testing::source_file("sample/stations.txt"),
                   testing::source_file("sample/whitepages.txt"), {"--block-size", "1024"});
  }

  ProgramResult dialogue(const std::string& call, size_t record, const std::string& input) {
    return testing::run_program_for(600,
                                    {std::string(TORVEL_BIN_DIR) + "/torvel-host", "--call", call,
                                     "--record", std::to_string(record), "--program", program()},
                                    dir.path(), {"TORVEL_CLOCK_YEAR=2026"}, input);
  }
};

// Each user has a call sign and a dialogue of their own, and one of the four
// users of the test's INF.SYS, so the catalogues of two languages are read at
// once too.
TEST_F(Concurrency, DialoguesSideBySidePrintWhatTheyPrintAlone) {
  const size_t users = users_at_once();
  auto call_of = [](size_t u) { return "QC" + std::to_string(u) + "-" + std::to_string(u % 16); };
  std::vector<ProgramResult> alone(users), together(users);
  for (size_t u = 0; u < users; ++u) alone[u] = dialogue(call_of(u), u % 4, dialogue_of(u));
  std::vector<std::thread> threads;
  for (size_t u = 0; u < users; ++u) {
    threads.emplace_back([&, u] { together[u] = dialogue(call_of(u), u % 4, dialogue_of(u)); });
  }
  for (std::thread& t : threads) t.join();

  // A prompt of the test's catalogues: "<n>" in English, "{n}" in German.
  const std::regex prompt("^[<{](3|5|7|9|11|13|15|17|19|21|23|25)[>}]$");
  for (size_t u = 0; u < users; ++u) {
    SCOPED_TRACE(call_of(u));
    EXPECT_EQ(alone[u].status, 0) << alone[u].err;
    EXPECT_EQ(alone[u].err, "");
    // The dialogue went on to its last line: the start's prompt and one a line.
    size_t prompts = 0;
    std::istringstream lines(alone[u].out);
    for (std::string line; std::getline(lines, line);) prompts += std::regex_match(line, prompt);
    EXPECT_EQ(prompts, kLinesPerDialogue + 1);
    EXPECT_EQ(together[u].status, alone[u].status) << together[u].err;
    EXPECT_EQ(together[u].err, "");
    EXPECT_TRUE(together[u].out == alone[u].out) << "the dialogue printed otherwise side by side";
  }
  std::cout << "concurrency: " << users << " users at once, " << users * (kLinesPerDialogue + 1)
            << " runs each way\n";
}

// Two dialogues of one call sign share one dialogue file. Their outputs may
// mix each other's states, but every read of the file, from theirs and from
// a watcher reading as fast as it can, finds one whole record.
TEST_F(Concurrency, OneCallSignInTwoDialoguesAtOnce) {
  const std::string path = dir.file("dlg/QSAME.1");
  std::atomic<bool> running{true};
  size_t reads = 0;
  std::vector<std::string> damaged;
  std::thread watcher([&] {
    uint8_t bytes[4096];
    bool seen = false;
    while (running) {
      int fd = open(path.c_str(), O_RDONLY);
      if (fd < 0) {
        if (seen) damaged.push_back("the file went missing");
        continue;
      }
      ssize_t n = pread(fd, bytes, sizeof bytes, 0);
      close(fd);
      seen = true;
      ++reads;
      DialogueRecord r = decode_dialogue_record(bytes, n > 0 ? static_cast<size_t>(n) : 0);
      uint8_t again[kDialogueRecordSize];
      encode_dialogue_record(r, again);
      bool whole = n == static_cast<ssize_t>(kDialogueRecordSize) && r.menu_state <= ZipMore &&
                   r.reserved == 0 && memcmp(again, bytes, sizeof again) == 0;
      if (!whole && damaged.size() < 10) {
        damaged.push_back(std::to_string(n) + " bytes, state " + std::to_string(r.menu_state));
      }
    }
  });
  ProgramResult results[2];
  std::thread first([&] { results[0] = dialogue("QSAME-1", 0, dialogue_of(1)); });
  std::thread second([&] { results[1] = dialogue("QSAME-1", 1, dialogue_of(2)); });
  first.join();
  second.join();
  running = false;
  watcher.join();
  for (const ProgramResult& r : results) {
    EXPECT_TRUE(r.status == 0 || r.status == 2) << r.status;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_GT(reads, 0u);
  for (const std::string& d : damaged) ADD_FAILURE() << "damaged dialogue file: " << d;
  std::cout << "concurrency: one call sign in two dialogues, " << reads << " reads of its file\n";
}

}  // namespace
}  // namespace torvel
