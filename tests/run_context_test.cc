#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "run/context.h"

namespace torvel {
namespace {

constexpr RunPaths::Name kNames[] = {
    RunPaths::kHostConfigPath, RunPaths::kDialogueDir,  RunPaths::kCallbookDir, RunPaths::kHostDir,
    RunPaths::kDialoguePath,   RunPaths::kConfigPath,   RunPaths::kDialogueRead};
static_assert(std::size(kNames) == RunPaths::kCount);

void expect_held(const RunPaths& paths, const std::string (&held)[RunPaths::kCount]) {
  for (RunPaths::Name name : kNames) {
    EXPECT_EQ(paths[name], held[name]) << "path " << int{name};
    EXPECT_EQ(paths.length(name), held[name].size()) << "path " << int{name};
  }
}

// Paths replaced over and over at lengths up to the longest a path field
// holds, beside paths kept once that lie below them, the area packed many
// times over: each reads back as last kept.
TEST(RunPaths, EveryPathReadsAsLastKeptThroughReplacements) {
  RunPaths paths;
  std::string held[RunPaths::kCount];
  expect_held(paths, held);  // none kept: every one reads ""
  const size_t lengths[] = {0, 1, 37, kPathField - 1, 512, kPathField - 2, 3};
  for (int round = 0; round < 40; ++round) {
    for (RunPaths::Name name : kNames) {
      if (round > 0 && name % 3 == 0) continue;  // kept once, from the start
      const size_t length = lengths[(round + name * 3) % std::size(lengths)];
      std::string text(length, static_cast<char>('a' + (round + name) % 26));
      if (!text.empty()) text.front() = static_cast<char>('0' + name);
      if (round % 3 == 0) {
        paths.set(name, text.c_str());
      } else if (round % 3 == 1) {
        paths.set(name, text.data(), text.size());
      } else {  // built in place from the paths held, as a composed path is
        char* room = paths.room();
        const std::string& other = held[(name + 1) % RunPaths::kCount];
        const size_t from_other = std::min(other.size(), length);
        text.replace(0, from_other, other, 0, from_other);
        memcpy(room, paths[kNames[(name + 1) % RunPaths::kCount]], from_other);
        memcpy(room + from_other, text.data() + from_other, length - from_other);
        paths.keep(name, length);
      }
      held[name] = text;
      expect_held(paths, held);
    }
  }
  paths.clear(RunPaths::kHostDir);
  held[RunPaths::kHostDir].clear();
  expect_held(paths, held);
}

// Every path at the longest a path field holds, each replaced by another of
// the longest built in the room: the area holds them all and the room.
TEST(RunPaths, EveryPathAtItsLongestIsHeld) {
  RunPaths paths;
  std::string held[RunPaths::kCount];
  for (int round = 0; round < 3; ++round) {
    for (RunPaths::Name name : kNames) {
      held[name] = std::string(kPathField - 1, static_cast<char>('a' + name + round));
      memcpy(paths.room(), held[name].data(), kPathField - 1);
      paths.keep(name, kPathField - 1);
      expect_held(paths, held);
    }
  }
}

// A copy is cut as a path field cut it: kPathField - 1 characters.
TEST(RunPaths, ACopyIsCutToAPathField) {
  RunPaths paths;
  const std::string longest(kPathField - 1, 'p');
  for (const std::string& text : {longest, longest + "q", longest + std::string(500, 'q')}) {
    paths.set(RunPaths::kConfigPath, text.c_str());
    EXPECT_EQ(paths[RunPaths::kConfigPath], longest);
  }
}

}  // namespace
}  // namespace torvel
