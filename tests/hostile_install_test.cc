// A hostile or careless installation: every file the program reads, in turn
// missing, empty, a directory, a FIFO, a link, random bytes, cut short or
// holding a 1 MB line, under a dialogue that asks every question. Each run
// must end in time with a status of its own and nothing on standard error
// (where the sanitizers report), and nothing outside the dialogue directory
// may change. What cannot be opened fails alike, whatever stands in its place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/installation.h"
#include "tests/support/test_support.h"

namespace torvel {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;
using testing::TempDir;

constexpr double kStepSeconds = 20;  // far above a run's milliseconds, even under the sanitizers
const char* const kDialogueFile = "dlg/Q1ABC.7";

// The dialogue: every question and both kinds of next page. Step 0 starts it.
const std::vector<std::vector<std::string>> kSteps = {
    {},    {"c"},     {"q1abc"}, {"s"}, {"pa"},       {"kestrel", "hill"}, {"a"},
    {"z"}, {"17301"}, {},        {"n"}, {"halverne"}, {"marta"},           {"b"},
};
// The dialogue file is damaged where it holds a listing's place.
constexpr size_t kDialogueDamageStep = 6;

enum class Damage {
  kNone,
  kMissing,
  kEmpty,
  kDirectory,
  kFifo,
  kLink,
  kDangling,
  kRandom,
  kLongLine,
  kCut
};

struct InstalledFile {
  const char* name;
  bool binary;
};
const InstalledFile kFiles[] = {
    {"bin/torvel.CFG", false},       {"host/HOST.CFG", false},
    {"host/INF.SYS", true},          {"msg/english.txt", false},
    {kDialogueFile, true},           {"callbook/callbkc.idx", true},
    {"callbook/callbkc.dat", false}, {"callbook/callbkn.idx", true},
    {"callbook/callbkn.dat", false}, {"callbook/callbks.idx", true},
    {"callbook/callbks.dat", false}, {"callbook/callbkz.idx", true},
    {"callbook/callbkz.dat", false}, {"host/wp/MOLK_WP.NDX", true},
    {"host/wp/MOLK_WP.DAT", true},
};

struct Case {
  std::string file;  // "" for the installation as built
  Damage damage;
  size_t at_step = 0;  // the damage is done before this step
  size_t cut = 0;      // kCut: the length kept
  std::string label() const {
    static const char* const names[] = {"as built",    "missing", "empty",           "a directory",
                                        "a FIFO",      "a link",  "a dangling link", "random bytes",
                                        "a 1 MB line", "cut"};
    std::string l = file + " " + names[static_cast<int>(damage)];
    if (damage == Damage::kCut) l += " at " + std::to_string(cut);
    return l + " before step " + std::to_string(at_step);
  }
};

struct Outcome {
  std::string transcript;  // each step's status and output, the case's directory as <dir>
  std::vector<std::string> problems;
  size_t runs = 0;
};

// A case's own installation: hard links to the built one (every damage
// replaces a file instead of writing into it), configurations naming its
// own directory.
void copy_installation(const std::string& from, const std::string& to) {
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::create_hard_links);
  for (const char* config : {"bin/torvel.CFG", "host/HOST.CFG"}) {
    std::string text = testing::replaced(testing::read_file(to + "/" + config), from, to);
    fs::remove(to + "/" + config);
    testing::replace_file(to + "/" + config, text);
  }
}

void damage(const std::string& root, const Case& c, const std::string& good) {
  std::string path = root + "/" + c.file;
  std::string outside = root + "/elsewhere/" + fs::path(c.file).filename().string();
  fs::remove(path);
  std::mt19937 random(static_cast<unsigned>(std::hash<std::string>()(c.label())));
  switch (c.damage) {
    case Damage::kNone:
    case Damage::kMissing: break;
    case Damage::kEmpty: testing::replace_file(path, ""); break;
    case Damage::kDirectory: testing::replace_file(path + "/inside", ""); break;
    case Damage::kFifo: mkfifo(path.c_str(), 0600); break;
    case Damage::kLink:
      testing::replace_file(outside, good);
      fs::create_symlink(outside, path);
      break;
    case Damage::kDangling: fs::create_symlink(outside + ".absent", path); break;
    case Damage::kRandom: {
      std::string bytes(c.file == kDialogueFile ? 97 : 4096, '\0');
      for (char& b : bytes) b = static_cast<char>(random());
      testing::replace_file(path, bytes);
      break;
    }
    case Damage::kLongLine:
      testing::replace_file(path, std::string(1 << 20, 'Q') + "\n" + good);
      break;
    case Damage::kCut: testing::replace_file(path, good.substr(0, c.cut)); break;
  }
}

Outcome run_case(const std::string& built, const Case& c) {
  TempDir dir;
  std::string root = dir.file("i");
  copy_installation(built, root);
  Outcome o;
  testing::TreeSnapshot before;
  for (size_t step = 0; step < kSteps.size(); ++step) {
    if (step == c.at_step) {
      if (!c.file.empty()) {
        std::string good =
            fs::is_regular_file(root + "/" + c.file) ? testing::read_file(root + "/" + c.file) : "";
        damage(root, c, good);
      }
      before = testing::snapshot_tree(root);
    }
    std::vector<std::string> argv = {root + "/bin/torvel", "Q1ABC-7", std::to_string(step), "0",
                                     "0"};
    argv.insert(argv.end(), kSteps[step].begin(), kSteps[step].end());
    ProgramResult r =
        testing::run_program_for(kStepSeconds, argv, root, {"TORVEL_CLOCK_YEAR=2026"});
    ++o.runs;
    std::string at = "step " + std::to_string(step) + ": ";
    if (r.timed_out) o.problems.push_back(at + "still running after the time bound");
    if (r.signal != 0) o.problems.push_back(at + "killed by signal " + std::to_string(r.signal));
    if (!r.err.empty()) o.problems.push_back(at + "standard error: " + r.err.substr(0, 2000));
    if (r.status < 0 || r.status > 2)
      o.problems.push_back(at + "status " + std::to_string(r.status));
    o.transcript += "[" + std::to_string(r.status) + "]" + testing::replaced(r.out, root, "<dir>");
    if (r.status != 1) break;
  }
  for (const std::string& change :
       testing::changes_outside(before, testing::snapshot_tree(root), "dlg/")) {
    o.problems.push_back("written outside the dialogue directory: " + change);
  }
  return o;
}

std::vector<Case> all_cases(const std::string& built) {
  std::vector<Case> cases = {{"", Damage::kNone}};
  for (const InstalledFile& f : kFiles) {
    bool dialogue = std::string(f.name) == kDialogueFile;
    size_t at = dialogue ? kDialogueDamageStep : 0;
    for (Damage d : {Damage::kMissing, Damage::kEmpty, Damage::kDirectory, Damage::kFifo,
                     Damage::kLink, Damage::kDangling, Damage::kRandom}) {
      cases.push_back({f.name, d, at});
    }
    if (dialogue) {  // the fresh record is written where something else stands
      for (Damage d : {Damage::kDirectory, Damage::kFifo, Damage::kLink, Damage::kDangling}) {
        cases.push_back({f.name, d, 0});
      }
    }
    if (!f.binary) cases.push_back({f.name, Damage::kLongLine, at});
    if (!f.binary) continue;
    // A dialogue file has its size only once the dialogue runs; it is 97.
    size_t size = dialogue ? 97 : static_cast<size_t>(fs::file_size(built + "/" + f.name));
    std::set<size_t> cuts = {1, 7, 11, 21, 47, 48, 49, 93, 139, 193, 359, size / 2, size - 1};
    for (size_t cut : cuts) {
      if (cut > 0 && cut < size) cases.push_back({f.name, Damage::kCut, at, cut});
    }
  }
  return cases;
}

// What an outcome must equal: a file that cannot be opened fails alike
// whatever stands in its place, and a link to a good file reads as the file
// (but never for the dialogue file, which is refused).
const Case* reference_for(const Case& c, const std::vector<Case>& cases) {
  bool dialogue = c.file == kDialogueFile;
  Damage like;
  switch (c.damage) {
    case Damage::kDirectory:
    case Damage::kFifo:
    case Damage::kDangling: like = Damage::kMissing; break;
    case Damage::kLink: like = dialogue ? Damage::kMissing : Damage::kNone; break;
    default: return nullptr;
  }
  // Writing the fresh record has no missing file to compare with: a file
  // that is missing there is made. The directory stands for all.
  if (dialogue && c.at_step == 0) {
    if (c.damage == Damage::kDirectory) return nullptr;
    like = Damage::kDirectory;
  }
  for (const Case& r : cases) {
    if (like == Damage::kNone && r.file.empty()) return &r;
    if (r.file == c.file && r.damage == like && r.at_step == c.at_step) return &r;
  }
  return nullptr;
}

class HostileInstallation : public testing::Installation {};

TEST_F(HostileInstallation, EveryFileMissingEmptyOddOrDamaged) {
  build_callbook(testing::source_file("sample/stations.txt"),
                 testing::source_file("sample/whitepages.txt"), {"--block-size", "1024"});
  const std::vector<Case> cases = all_cases(dir.path());
  std::vector<Outcome> outcomes(cases.size());
  std::atomic<size_t> next{0};
  unsigned workers = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < workers; ++w) {
    pool.emplace_back([&] {
      for (size_t i; (i = next++) < cases.size();) outcomes[i] = run_case(dir.path(), cases[i]);
    });
  }
  for (std::thread& t : pool) t.join();

  size_t runs = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].label());
    runs += outcomes[i].runs;
    for (const std::string& p : outcomes[i].problems) ADD_FAILURE() << p;
    const Case* like = reference_for(cases[i], cases);
    Damage d = cases[i].damage;
    bool fails_alike = d == Damage::kDirectory || d == Damage::kFifo || d == Damage::kLink ||
                       d == Damage::kDangling;
    EXPECT_EQ(like != nullptr, fails_alike && !(cases[i].file == kDialogueFile &&
                                                cases[i].at_step == 0 && d == Damage::kDirectory));
    if (like) {
      EXPECT_EQ(outcomes[i].transcript, outcomes[like - cases.data()].transcript)
          << "should fail like " << like->label();
    }
  }
  // The dialogue file refused at the start ends the run with the fatal open failure.
  for (size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].file == kDialogueFile && cases[i].at_step == 0) {
      EXPECT_EQ(outcomes[i].transcript, "[0]<27>\n") << cases[i].label();
    }
  }
  // As built, the dialogue goes through every step.
  EXPECT_EQ(outcomes[0].runs, kSteps.size());
  std::cout << "hostile installation: " << cases.size() << " cases, " << runs << " runs, "
            << workers << " at a time\n";
}

}  // namespace
}  // namespace torvel
