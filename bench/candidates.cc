#include "bench/candidates.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

#include "bench/common.h"
#include "bench/process.h"

namespace torvel::bench {
namespace {

constexpr size_t kDialogueRecordSize = 97;
constexpr char kTorvel[] = "bin/torvel";
constexpr char kFloor[] = "bin/floor";
constexpr char kFloorMusl[] = "bin/floor-musl";
constexpr char kBookDb[] = "book.db";
constexpr char kLookFile[] = "look.txt";
constexpr char kCdbFile[] = "book.cdb";
// tinycdb's status for a key that is not there.
constexpr int kCdbNotFound = 100;

// The system's copy of a peer, found as the shell would.
std::string system_program(const std::string& name) {
  for (const char* dir : {"/usr/bin/", "/bin/"}) {
    const std::string path = dir + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  die(name + " is not installed (run-bench installs it)");
}

// A peer run from its copy in the installation.
Candidate peer(const std::string& question, const std::string& name, std::vector<std::string> argv) {
  Candidate c;
  c.question = question;
  c.program = name;
  c.source = system_program(argv[0]);
  argv[0] = "bin/" + argv[0];
  c.argv = std::move(argv);
  c.dynamic = true;
  return c;
}

// Saved dialogue states, made by the host steps that lead to them.
class Dialogue {
 public:
  explicit Dialogue(std::string user, std::string program = kTorvel)
      : user_(std::move(user)), program_(std::move(program)) {
    std::string file = user_;
    std::replace(file.begin(), file.end(), '-', '.');
    path_ = "dialogue/" + file;
  }
  const std::string& path() const { return path_; }
  const std::string& user() const { return user_; }

  std::vector<std::string> argv(int sequence, const std::vector<std::string>& words) const {
    std::vector<std::string> a = {program_, user_, std::to_string(sequence), "0", "0"};
    a.insert(a.end(), words.begin(), words.end());
    return a;
  }

  // One untimed step from `state` (empty: whatever the file holds); the state
  // after it.
  std::string step(const std::string& state, int sequence, const std::vector<std::string>& words,
                   int expect_menu, std::string* output = nullptr) const {
    if (!state.empty()) write_file(path_, state);
    RunOptions o;
    o.capture = true;
    RunResult r = run_process(argv(sequence, words), o);
    std::string after = read_file(path_);
    int menu = after.size() == kDialogueRecordSize
                   ? static_cast<unsigned char>(after[0]) | static_cast<unsigned char>(after[1]) << 8
                   : -1;
    if (r.status != 1 || menu != expect_menu) {
      std::string line;
      for (const std::string& w : words) line += " " + w;
      die("setting up: the line \"" + line.substr(line.empty() ? 0 : 1) + "\" ended with status " +
          std::to_string(r.status) + " in menu state " + std::to_string(menu) + ", not 1 in " +
          std::to_string(expect_menu) + "; its output:\n" + r.output);
    }
    if (output) *output = r.output;
    return after;
  }

 private:
  std::string user_;
  std::string program_;
  std::string path_;
};

std::string sql_text(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The SQL peer's statements, one per question, on an indexed table of the
// same records (see book.sql).
std::string sql_for(const std::string& question, const Queries& q, const std::string& last_key) {
  const std::string full =
      "SELECT s.*, w.text FROM station s LEFT JOIN whitepages w ON w.call = s.call ";
  const std::string list = "SELECT call, class, given, initial, surname, suffix FROM station ";
  const std::string page = " LIMIT " + std::to_string(kPageEntries) + ";";
  if (question == "call-hit") return full + "WHERE s.call = " + sql_text(q.at("call_hit")) + ";";
  if (question == "call-miss") return full + "WHERE s.call = " + sql_text(q.at("call_miss")) + ";";
  if (question == "call-forward") {
    return "SELECT s.*, w.text FROM forward f JOIN station s ON s.call = f.new "
           "LEFT JOIN whitepages w ON w.call = s.call WHERE f.old = " +
           sql_text(q.at("call_forward")) + ";";
  }
  const std::string name = "surname = " + sql_text(q.at("surname"));
  const std::string pair = name + " AND given = " + sql_text(q.at("given"));
  if (question == "surname") return "SELECT 1 FROM station WHERE " + name + " LIMIT 1;";
  if (question == "given") return "SELECT 1 FROM station WHERE " + pair + " LIMIT 1;";
  if (question == "initial") {
    return full + "WHERE " + pair + " AND initial = " + sql_text(q.at("initial")) + ";";
  }
  if (question == "browse") {
    return "SELECT DISTINCT surname FROM station WHERE surname >= (SELECT max(surname) FROM "
           "station WHERE surname < " +
           sql_text(q.at("browse")) + ") ORDER BY surname" + page;
  }
  const std::string city =
      "WHERE state = " + sql_text(q.at("state")) + " AND city = " + sql_text(q.at("city"));
  if (question == "state-first") return list + city + " ORDER BY call" + page;
  if (question == "state-next") {
    return list + city + " AND call > " + sql_text(last_key) + " ORDER BY call" + page;
  }
  const std::string zip = "WHERE zip = " + sql_text(q.at("zip"));
  if (question == "zip-first") return list + zip + " ORDER BY call" + page;
  if (question == "zip-next") {
    return list + zip + " AND call > " + sql_text(last_key) + " ORDER BY call" + page;
  }
  die("no SQL for " + question);
}

// -init keeps sqlite3 from looking for a start-up file in a home directory.
std::vector<std::string> sqlite_argv(const std::string& sql) {
  return {"sqlite3", "-init", "/dev/null", "-readonly", "-batch", kBookDb, sql};
}

// The first column of the last row a statement prints: where a keyset page
// goes on from.
std::string last_first_column(const std::string& sql) {
  RunOptions o;
  o.capture = true;
  std::vector<std::string> argv = sqlite_argv(sql);
  argv[0] = system_program(argv[0]);
  RunResult r = run_process(argv, o);
  std::istringstream in(r.output);
  std::string line, last;
  while (std::getline(in, line)) {
    if (!line.empty()) last = line;
  }
  if (r.status != 0 || last.empty()) die("the SQL peer printed nothing for: " + sql);
  return last.substr(0, last.find('|'));
}

// What each torvel question must show, so a benchmark of a broken build or
// of data that does not lead where the question means to go stops here.
void check_output(const Candidate& c, const std::string& out, const Queries& q) {
  auto need = [&](const std::string& text, const char* why) {
    if (out.find(text) == std::string::npos) {
      die(c.program + " " + c.question + ": the output lacks " + why + " \"" + text +
          "\"; it was:\n" + out);
    }
  };
  if (c.torvel) {
    if (c.question == "call-hit") need(q.at("call_hit"), "the call sign");
    if (c.question == "call-forward") need(q.at("call_forward_target"), "the new call sign");
    if (c.question == "initial") need(q.at("surname"), "the surname");
    if (c.question == "browse") need(q.at("surname"), "the commonest surname");
    if (c.question == "call-miss" && out.find(q.at("call_miss")) != std::string::npos) {
      die(c.program + " call-miss: the missing call sign was found:\n" + out);
    }
  } else if (c.program == "look" || c.program == "cdb" || c.program == "sqlite3") {
    bool empty_expected = c.question == "call-miss";
    if (out.empty() != empty_expected) {
      die(c.program + " " + c.question + (empty_expected ? " printed something" : " printed nothing") +
          " for " + c.argv.back());
    }
  }
}

// After a timed run the menu state must be the one the question leads to.
int menu_after(const Candidate& c) {
  std::string after = read_file(c.dialogue_file);
  if (after.size() != kDialogueRecordSize) return -1;
  return static_cast<unsigned char>(after[0]) | static_cast<unsigned char>(after[1]) << 8;
}

}  // namespace

void prepare(const Candidate& c) {
  if (!c.dialogue_file.empty() && !c.pre_state.empty()) write_file(c.dialogue_file, c.pre_state);
}

Queries read_queries(const std::string& path) {
  Queries q;
  std::ifstream in(path);
  if (!in) die("cannot read " + path + " (made by torvel-benchgen)");
  for (std::string line; std::getline(in, line);) {
    size_t space = line.find(' ');
    q[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  for (const char* key : {"stations", "call_hit", "call_miss", "call_forward", "surname", "given",
                          "initial", "browse", "state", "city", "zip"}) {
    if (!q.count(key)) die(path + " lacks " + key);
  }
  return q;
}

std::vector<Candidate> make_candidates(const Queries& q, bool with_peers, const Sources& sources,
                                       const std::vector<Variant>& variants) {
  std::vector<Candidate> list;
  const std::vector<std::string> torvel_data = {"callbook/", "/wp/"};

  for (const auto& [name, program, source] :
       {std::tuple{"floor", kFloor, &sources.floor}, {"musl", kFloorMusl, &sources.floor_musl}}) {
    Candidate floor;
    floor.question = "floor";
    floor.program = name;
    floor.argv = {program};
    floor.source = *source;
    list.push_back(floor);
  }

  // The states the questions start from, made with a user of their own.
  Dialogue setup("Q9SET-0");
  std::string fresh = setup.step("", 0, {}, 0);
  std::string call_menu = setup.step(fresh, 1, {"C"}, 1);
  std::string surname_menu = setup.step(fresh, 1, {"N"}, 2);
  std::string given_menu = setup.step(surname_menu, 2, words_of(q.at("surname")), 4);
  std::string initial_prompt = setup.step(given_menu, 3, words_of(q.at("given")), 6);
  std::string state_menu = setup.step(fresh, 1, {"S"}, 7);
  std::string city_menu = setup.step(state_menu, 2, {q.at("state")}, 8);
  // A page holds kPageEntries stations; a listing of fewer has no next page
  // (a small callbook's largest city can be that small).
  const int city_stations = std::stoi(q.at("city_stations"));
  const int zip_stations = std::stoi(q.at("zip_stations"));
  const bool city_pages = city_stations >= kPageEntries;
  const bool zip_pages = zip_stations >= kPageEntries;
  std::string city_more =
      setup.step(city_menu, 3, words_of(q.at("city")), city_pages ? 9 : 7);
  std::string zip_menu = setup.step(fresh, 1, {"Z"}, 10);
  std::string zip_more = setup.step(zip_menu, 2, {q.at("zip")}, zip_pages ? 11 : 10);

  // Each timed run is the line after the one that saved its state: a
  // record saved at another level was saved by a session started since.
  struct TorvelRun {
    const char* question;
    const std::string* state;
    int sequence;
    std::vector<std::string> words;
    int menu_after;
  };
  std::vector<TorvelRun> runs = {
      {"start", nullptr, 0, {}, 0},
      {"call-hit", &call_menu, 2, {q.at("call_hit")}, 1},
      {"call-miss", &call_menu, 2, {q.at("call_miss")}, 1},
      {"call-forward", &call_menu, 2, {q.at("call_forward")}, 1},
      {"surname", &surname_menu, 2, words_of(q.at("surname")), 4},
      {"given", &given_menu, 3, words_of(q.at("given")), 6},
      {"initial", &initial_prompt, 4, words_of(q.at("initial")), 2},
      {"browse", &surname_menu, 2, words_of(q.at("browse")), 3},
      {"state-first", &city_menu, 3, words_of(q.at("city")), city_pages ? 9 : 7},
      {"zip-first", &zip_menu, 2, {q.at("zip")}, zip_pages ? 11 : 10},
  };
  if (city_pages) runs.push_back({"state-next", &city_more, 4, {"A"}, city_stations >= 2 * kPageEntries ? 9 : 7});
  if (zip_pages) runs.push_back({"zip-next", &zip_more, 3, {"A"}, zip_stations >= 2 * kPageEntries ? 11 : 10});
  std::vector<Variant> torvels = {{"torvel", kTorvel, sources.torvel}};
  torvels.insert(torvels.end(), variants.begin(), variants.end());
  // Each program and question has a dialogue file of its own: the user of
  // INF.SYS under an SSID of its own, so that every build greets the same
  // known user.
  int ssid = 1;
  for (size_t v = 0; v < torvels.size(); ++v) {
    for (const TorvelRun& run : runs) {
      if (ssid > 99) die("too many variants: each question of each build takes an SSID");
      Dialogue d("Q9BEN-" + std::to_string(ssid++), torvels[v].program);
      Candidate c;
      c.question = run.question;
      c.program = torvels[v].name;
      c.argv = d.argv(run.sequence, run.words);
      c.source = torvels[v].source;
      c.data_markers = torvel_data;
      c.dialogue_file = d.path();
      c.pre_state = run.state ? *run.state : fresh;
      c.expect_status = 1;
      c.expect_menu = run.menu_after;
      c.torvel = true;
      list.push_back(c);
    }
    // No arguments: the usage text and nothing else, so the row shows what
    // the program costs before it opens any file.
    Candidate usage;
    usage.question = "usage";
    usage.program = torvels[v].name;
    usage.argv = {torvels[v].program};
    usage.source = torvels[v].source;
    usage.torvel = true;
    list.push_back(usage);
  }
  if (!with_peers) return list;

  for (const char* question : {"call-hit", "call-miss"}) {
    const bool hit = question == std::string("call-hit");
    const std::string call = q.at(hit ? "call_hit" : "call_miss");
    // The comma ends the call sign, so K1AB does not also find K1ABC.
    Candidate look = peer(question, "look", {"look", call + ",", kLookFile});
    look.data_markers = {kLookFile};
    look.expect_status = hit ? 0 : 1;
    list.push_back(look);
    // One lookup per process, the way a constant database is made to be asked.
    Candidate cdb = peer(question, "cdb", {"cdb", "-q", "-m", kCdbFile, call});
    cdb.data_markers = {kCdbFile};
    cdb.expect_status = hit ? 0 : kCdbNotFound;
    list.push_back(cdb);
  }
  std::string state_last = last_first_column(sql_for("state-first", q, ""));
  std::string zip_last = last_first_column(sql_for("zip-first", q, ""));
  for (const char* question : {"call-hit", "call-miss", "call-forward", "surname", "given",
                               "initial", "browse", "state-first", "state-next", "zip-first",
                               "zip-next"}) {
    std::string id = question;
    if ((id == "state-next" && !city_pages) || (id == "zip-next" && !zip_pages)) continue;
    Candidate c = peer(id, "sqlite3", sqlite_argv(sql_for(id, q, id == "state-next" ? state_last : zip_last)));
    c.data_markers = {kBookDb};
    list.push_back(c);
  }
  return list;
}

void verify(std::vector<Candidate>& list, const Queries& q) {
  for (Candidate& c : list) {
    prepare(c);
    RunOptions o;
    o.capture = true;
    o.io_counts = true;
    RunResult r = run_process(c.argv, o);
    if (r.status != c.expect_status) {
      die(c.program + " " + c.question + " ended with status " + std::to_string(r.status) +
          ", not " + std::to_string(c.expect_status) + "; output:\n" + r.output);
    }
    check_output(c, r.output, q);
    if (c.torvel && c.expect_menu >= 0 && menu_after(c) != c.expect_menu) {
      die(c.program + " " + c.question + " left menu state " + std::to_string(menu_after(c)) +
          ", not " + std::to_string(c.expect_menu) + "; output:\n" + r.output);
    }
    c.output_bytes = r.output.size();
    c.output = r.output;
    if (c.torvel && !c.dialogue_file.empty()) c.saved_state = read_file(c.dialogue_file);
    c.figures.proc_read_chars = r.read_chars;
    c.figures.minor_faults = r.minor_faults;
  }
}

// A variant must answer every question with the same bytes as torvel, and
// save the same dialogue state: a change that makes a run cheaper but answers
// otherwise is no fix.
std::string compare_variants(const std::vector<Candidate>& list) {
  std::map<std::string, const Candidate*> reference;
  for (const Candidate& c : list) {
    if (c.program == "torvel") reference[c.question] = &c;
  }
  std::map<std::string, std::vector<std::string>> differing;
  std::set<std::string> variants;
  for (const Candidate& c : list) {
    if (!c.torvel || c.program == "torvel") continue;
    variants.insert(c.program);
    auto it = reference.find(c.question);
    if (it != reference.end() &&
        (it->second->output != c.output || it->second->saved_state != c.saved_state)) {
      differing[c.program].push_back(title_of(c.question));
    }
  }
  std::ostringstream t;
  for (const std::string& v : variants) {
    auto d = differing.find(v);
    if (d == differing.end()) {
      t << "Check: variant " << v
        << " prints and saves the same bytes as torvel in every question.\n";
      continue;
    }
    t << "Check: variant " << v << " prints or saves OTHER bytes than torvel in:";
    for (const std::string& q : d->second) t << " " << q << ";";
    t << "\n";
  }
  return t.str();
}

}  // namespace torvel::bench
