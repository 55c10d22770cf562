// Many users at once, as on a busy host: dialogues run side by side through
// torvel-host must print, byte for byte, what the same dialogues print one
// after another; and two dialogues of one call sign at once neither share a
// place silently nor read a record half saved.
//
// TORVEL_CONCURRENCY_USERS sets the number of users at once (default: 64,
// or eight per processor on a smaller machine).
#include <fcntl.h>
#include <sys/file.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

// Two sessions of one call (a stale one still open, say) under a host that
// passes nothing to tell them apart share one dialogue file. The latest start
// holds the place: the older session is told at its next line and ends,
// leaving the place as it is, and the newer one goes on from it. A catalogue
// without the line tells it in English.
TEST_F(Concurrency, OneCallSignInTwoDialoguesAtOnce) {
  for (const bool has_line : {true, false}) {
    SCOPED_TRACE(has_line ? "with the line" : "without the line");
    const std::string full = testing::numbered_catalogue();
    dir.write("msg/english.txt", has_line ? full : full.substr(0, full.rfind("<40>")));
    // Session A at the city prompt of a state.
    ASSERT_EQ(step("QSAME-1", "0").status, 1);
    ASSERT_EQ(step("QSAME-1", "1", "0", {"s"}).out, "<21>\n");
    ASSERT_EQ(step("QSAME-1", "2", "0", {"pa"}).out, "<23>\n");
    // Session B starts and asks for the call-sign prompt.
    ASSERT_EQ(step("QSAME-1", "0").status, 1);
    ASSERT_EQ(step("QSAME-1", "1", "0", {"c"}).out, "<5>\n");
    const std::string place = dir.read("dlg/QSAME.1");

    ProgramResult a = step("QSAME-1", "3", "0", {"kestrel", "hill"});
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.out, has_line ? "<40>\n"
                              : "The callbook was started in another session of yours; this one "
                                "ends here.\n");
    EXPECT_EQ(dir.read("dlg/QSAME.1"), place);
    // B's next line is answered at the call-sign prompt it asked for.
    ProgramResult b = step("QSAME-1", "2", "0", {"q9zzz"});
    EXPECT_EQ(b.status, 1);
    EXPECT_TRUE(b.out.find("\nQ9ZZZ    N\nEDDA N UMBERSON") == 0 &&
                b.out.rfind("<5>\n") + 4 == b.out.size())
        << b.out;
  }
  // Session B starts between two lines of A: its start's record, not yet
  // followed by a line, has the place too.
  ASSERT_EQ(step("QSAME-1", "0").status, 1);
  ASSERT_EQ(step("QSAME-1", "1", "0", {"s"}).out, "<21>\n");
  ASSERT_EQ(step("QSAME-1", "0").status, 1);
  const std::string started = dir.read("dlg/QSAME.1");
  EXPECT_EQ(step("QSAME-1", "2", "0", {"pa"}).status, 0);
  EXPECT_EQ(dir.read("dlg/QSAME.1"), started);
  EXPECT_EQ(step("QSAME-1", "1", "0", {"c"}).out, "<5>\n");
  // A record saved by an older version holds 0 in bytes 2 and 3: a run at
  // any level goes on from it.
  std::string older = dir.read("dlg/QSAME.1");
  older[2] = older[3] = '\0';
  dir.write("dlg/QSAME.1", older);
  EXPECT_EQ(step("QSAME-1", "17", "0", {"q9"}).out, "<28>\n<5>\n");
}

// A save writes the record under an exclusive lock and a load reads it under
// a shared one, so no run reads a record half saved, nor saves over one being
// read. Here the test holds the lock as a save or a load would, for longer
// than any: the run then fails openly instead of using or changing the bytes.
TEST_F(Concurrency, NoRunReadsOrSavesARecordAnotherHoldsLocked) {
  ASSERT_EQ(step("QSAME-1", "0").status, 1);
  ASSERT_EQ(step("QSAME-1", "1", "0", {"c"}).out, "<5>\n");
  const std::string path = dir.file("dlg/QSAME.1");
  const std::string place = dir.read("dlg/QSAME.1");

  // Half of a save: the state of the state prompt, the rest still the old.
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  const uint8_t state_menu[2] = {StateMenu, 0};
  ASSERT_EQ(pwrite(fd, state_menu, 2, 0), 2);
  ProgramResult torn = step("QSAME-1", "2", "0", {"pa"});
  EXPECT_EQ(torn.status, 0);
  EXPECT_EQ(torn.out, failure(path));
  // The save ends: the whole old record back, and the lock let go.
  ASSERT_EQ(pwrite(fd, place.data(), place.size(), 0), static_cast<ssize_t>(place.size()));
  close(fd);

  // A load under way holds the shared lock: the run answers, yet saves nothing.
  fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_SH), 0);
  ProgramResult held = step("QSAME-1", "2", "0", {"s"});
  EXPECT_EQ(held.status, 0);
  EXPECT_EQ(held.out, failure(path));
  EXPECT_EQ(dir.read("dlg/QSAME.1"), place);
  close(fd);

  // Unlocked, a line is answered at the call-sign prompt.
  EXPECT_EQ(step("QSAME-1", "2", "0", {"q9"}).out, "<28>\n<5>\n");
}

}  // namespace
}  // namespace torvel
