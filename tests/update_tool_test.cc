// torvel-update on an installation of its own: the callbook a link to a
// build, the licence archive a zip made here from the licence sample. An
// update goes into service whole or not at all, and tells the sysop one line
// either way; an archive that lies about its members, or would unpack to far
// more than it holds, is refused before it fills the disk.
#include <gtest/gtest.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "run/user_record.h"
#include "tests/support/installation.h"
#include "tests/support/test_support.h"
#include "tools/mkbook/switch.h"

namespace torvel {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;
using testing::run_program;

const std::string kBin = std::string(TORVEL_BIN_DIR) + "/";
const std::string kJob = kBin + "torvel-update";
const std::string kLicences = std::string(TORVEL_SOURCE_DIR) + "/tools/import/uls-sample/";

std::vector<std::string> entries(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// --- zip archives, byte by byte ---------------------------------------------

void put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// A raw deflate stream of `bytes`.
std::string deflated(const std::string& bytes) {
  z_stream z = {};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

uint32_t crc_of(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// One member as its headers state it and its bytes as the file holds them.
struct Entry {
  std::string name;
  std::string packed;  // the bytes after the local header
  uint32_t crc = 0;
  uint32_t size = 0;   // the unpacked size stated
  uint16_t method = 0;
  bool link = false;
  // Where the directory says the local header is: -1 for where it is
  // written; else the offset (the member then writes no bytes of its own).
  long long at = -1;
};

// A member of `bytes`, stored or deflated as the weekly file's are.
Entry member(const std::string& name, const std::string& bytes, uint16_t method = 8) {
  return {name, method == 8 ? deflated(bytes) : bytes, crc_of(bytes),
          static_cast<uint32_t>(bytes.size()), method};
}

std::string local_header(const Entry& e) {
  std::string out;
  put32(out, 0x04034b50);
  put16(out, 20);
  put16(out, 0);
  put16(out, e.method);
  put16(out, 0);
  put16(out, 0x21);
  put32(out, e.crc);
  put32(out, static_cast<uint32_t>(e.packed.size()));
  put32(out, e.size);
  put16(out, static_cast<uint32_t>(e.name.size()));
  put16(out, 0);
  return out + e.name;
}

std::string zip_of(const std::vector<Entry>& members) {
  std::string out, directory;
  for (const Entry& m : members) {
    uint32_t offset = static_cast<uint32_t>(m.at);
    if (m.at < 0) {
      offset = static_cast<uint32_t>(out.size());
      out += local_header(m) + m.packed;
    }
    put32(directory, 0x02014b50);
    put16(directory, (3u << 8) | 30);  // made on Unix, so the mode below counts
    directory += local_header(m).substr(4, 26);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, (m.link ? 0120777u : 0100644u) << 16);
    put32(directory, offset);
    directory += m.name;
  }
  const auto at = static_cast<uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint32_t>(members.size()));
  put16(out, static_cast<uint32_t>(members.size()));
  put32(out, static_cast<uint32_t>(directory.size()));
  put32(out, at);
  put16(out, 0);
  return out;
}

// The licence sample as the weekly file holds it, with a member of another
// kind beside the licence files.
std::vector<Entry> licence_members() {
  std::vector<Entry> members;
  for (const char* name : {"EN.dat", "HD.dat", "AM.dat", "HS.dat"}) {
    members.push_back(member(name, testing::read_file(kLicences + name), name[0] == 'A' ? 0 : 8));
  }
  members.push_back(member("counts", "EN 34\n"));
  return members;
}

// HD.dat of `gib` GiB of zeros from about a megabyte a GiB: the same
// flushed deflate block over and over, as a zip bomb is made. Its headers
// state `stated` bytes (0: the truth).
Entry zeros_member(uint64_t gib, uint32_t stated) {
  const std::string mib(1 << 20, '\0');
  z_stream z = {};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string block(1 << 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(mib.data()));
  z.avail_in = static_cast<uInt>(mib.size());
  z.next_out = reinterpret_cast<Bytef*>(block.data());
  z.avail_out = static_cast<uInt>(block.size());
  EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
  block.resize(block.size() - z.avail_out);
  deflateEnd(&z);
  Entry e;
  e.name = "HD.dat";
  e.method = 8;
  uLong crc = 0;
  for (uint64_t k = 0; k < gib * 1024; ++k) {
    e.packed += block;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(mib.data()), static_cast<uInt>(mib.size()));
  }
  e.packed += std::string("\x03\x00", 2);  // the last, empty block
  e.crc = static_cast<uint32_t>(crc);
  e.size = stated != 0 ? stated : static_cast<uint32_t>(gib << 30);
  return e;
}

// --- the installation -------------------------------------------------------

class UpdateTool : public testing::Installation {
 protected:
  void SetUp() override {
    Installation::SetUp();
    // Others may pass through, as on a node: else the builder warns, rightly,
    // that a service of another user could not read the callbook.
    fs::permissions(dir.path(), fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
    dir.write("bin/torvel.CFG", config_text());
    // Two users of the two languages, so that the installation checks whole.
    std::string users(2 * kDosUserLayout.record_size, '\0');
    for (int k = 0; k < 2; ++k) {
      char* r = users.data() + k * kDosUserLayout.record_size;
      snprintf(r + kUserCallOffset, 7, "Q%dAB", k);
      r[kDosUserLayout.language_offset] = static_cast<char>(k);
    }
    dir.write("host/INF.SYS", users);
    fs::create_directories(dir.file("log"));
    fs::create_directories(dir.file("host/wp"));
    dir.write("whitepages.txt", "KK9HIU ON 2 M SIMPLEX\n");
    dir.write("old.txt", "Q5OLD,OLDHAM,,OLGA,O,01001,01001,31001,1 OLD ROAD,OLDTOWN,PA,17301,G,,\n"
                         "Q5OLE,OLDHAM,,OTTO,O,01001,01001,31001,1 OLD ROAD,OLDTOWN,PA,17301,G,,\n");
    ASSERT_EQ(run_program({kBin + "torvel-mkbook", "--records", dir.file("old.txt"), "--out",
                           dir.file("callbook.first"), "--whitepages",
                           dir.file("whitepages.txt"), "--whitepages-out", dir.file("host/wp")})
                  .status,
              0);
    fs::create_symlink("callbook.first", dir.file("callbook"));
    old_files = testing::snapshot_tree(dir.file("callbook.first"));
    archive(licence_members());
    settings();
  }

  std::string config_text() const {
    return "; test configuration\n" + dir.file("host/HOST.CFG") + "\n" + dir.file("dlg/") + "\n" +
           dir.file("callbook/") + "   ; the link\ncurrent\n10\n" + dir.file("msg/english.txt") +
           "\n" + dir.file("msg/german.txt") + "\n;log=" + dir.file("log/torvel.log") + "\n";
  }

  void archive(const std::vector<Entry>& members) { dir.write("amateur.zip", zip_of(members)); }

  // The shipped settings, pointed at this installation; `extra` lines after.
  void settings(const std::string& archive_value = "", const std::string& extra = "",
                const std::string& program_value = "") {
    std::string text = testing::replaced(
        testing::source_file("deploy/update/update.conf"), "archive=/var/lib/torvel/amateur.zip",
        "archive=" + (archive_value.empty() ? dir.file("amateur.zip") : archive_value));
    dir.write("update.conf", text + "program=" +
                                 (program_value.empty() ? program() : program_value) +
                                 "\ntools=" + kBin + "\nwork=" + dir.file("work") + "\n" + extra);
  }

  ProgramResult update(const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {kJob, "--config", dir.file("update.conf")};
    // The job runs as the service's user, and torvel-check reads nothing as
    // root: as root, the tests run it as nobody, given the tree.
    if (geteuid() == 0) {
      EXPECT_EQ(run_program({"/bin/chown", "-R", "nobody:", dir.path()}).status, 0);
      argv.insert(argv.begin(),
                  {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--init-groups"});
    }
    argv.insert(argv.end(), options.begin(), options.end());
    return run_program(argv, dir.path());
  }

  // The build in service made again, of the sample's 293 stations; marked
  // as the sample, as the package installs it, when `sample`.
  void a_larger_build_in_service(bool sample = false) {
    fs::remove_all(dir.file("callbook.first"));
    std::vector<std::string> argv = {kBin + "torvel-mkbook", "--records",
                                     std::string(TORVEL_SOURCE_DIR) + "/sample/stations.txt",
                                     "--out", dir.file("callbook.first")};
    if (sample) argv.push_back("--sample");
    ASSERT_EQ(run_program(argv).status, 0);
    old_files = testing::snapshot_tree(dir.file("callbook.first"));
  }

  std::string in_service() const { return fs::read_symlink(dir.file("callbook")).string(); }

  std::vector<std::string> builds() const {
    std::vector<std::string> names;
    for (const std::string& name : entries(dir.path())) {
      if (name.rfind("callbook.", 0) == 0 && fs::is_directory(dir.file(name))) {
        names.push_back(name);
      }
    }
    return names;
  }

  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    if (!dir.exists("log/torvel.log")) return lines;
    std::string text = dir.read("log/torvel.log");
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
      end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
    }
    return lines;
  }

  std::string asked(const std::string& call) {
    EXPECT_EQ(step("Q0AB", "0").status, 1);
    EXPECT_EQ(step("Q0AB", "1", "0", {"c"}).status, 1);
    return step("Q0AB", "2", "0", {call}).out;
  }

  // A failed run: status 1, its line last on standard error and alone in
  // the log, the old build in service and alone, nothing of the run left.
  void expect_refused(const ProgramResult& r, const std::string& reason) {
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    const size_t at = r.err.rfind("torvel-update: ");
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::string last = r.err.substr(at);
    EXPECT_EQ(last.rfind("torvel-update: callbook update FAILED: ", 0), 0u) << r.err;
    EXPECT_NE(last.find(reason), std::string::npos) << reason << "\n" << r.err;
    std::vector<std::string> logged = log_lines();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].substr(logged[0].find("]: ")), "]: " + last.substr(15, last.size() - 16));
    EXPECT_EQ(in_service(), "callbook.first");
    EXPECT_EQ(builds(), std::vector<std::string>{"callbook.first"});
    EXPECT_EQ(testing::snapshot_tree(dir.file("callbook.first")), old_files);
    EXPECT_FALSE(dir.exists("planted.dat"));
    EXPECT_EQ(entries(dir.file("work")), std::vector<std::string>{"torvel-update.lock"});
  }

  testing::TreeSnapshot old_files;
};

TEST_F(UpdateTool, PutsTheLicencesOfALocalArchiveInService) {
  ASSERT_EQ(asked("kk9hiu").find("MILLER"), std::string::npos);
  dir.write("work/torvel-update-run.killed/records.txt", "left by a run that was killed\n");
  ProgramResult r = update();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  const std::string build = in_service();
  EXPECT_EQ(build.rfind("callbook.", 0), 0u) << build;
  EXPECT_NE(build, "callbook.first");
  const std::string line = "callbook updated from " + dir.file("amateur.zip") +
                           ": 19 stations, checked before the switch; " + dir.file("callbook") +
                           " now leads to " + build + "; 0 dialogue files and 0 lock files expired";
  EXPECT_EQ(r.out, "torvel-update: " + line + "\n");
  // The switch is told before it is made, and then how it went.
  std::vector<std::string> logged = log_lines();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_NE(logged[0].find(" torvel-update["), std::string::npos) << logged[0];
  EXPECT_EQ(logged[0].substr(logged[0].find("]: ") + 3),
            "callbook update from " + dir.file("amateur.zip") + ": switching " +
                dir.file("callbook") + " from callbook.first to a new build of 19 stations; "
                "the next line tells how it went");
  EXPECT_EQ(logged[1].substr(logged[1].find("]: ") + 3), line);

  EXPECT_NE(asked("kk9hiu").find("MILLER"), std::string::npos);
  EXPECT_EQ(builds(), (std::vector<std::string>{build, "callbook.first"}));
  EXPECT_EQ(testing::snapshot_tree(dir.file("callbook.first")), old_files);
  EXPECT_EQ(entries(dir.file("work")), std::vector<std::string>{"torvel-update.lock"});
  std::vector<std::string> check_argv = {kBin + "torvel-check", program()};
  if (geteuid() == 0) check_argv.insert(check_argv.begin() + 1, {"--user", "nobody"});
  ProgramResult check = run_program(check_argv, dir.path());
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find("ok     callbook: built 0 minutes ago ("), std::string::npos)
      << check.out;
}

// An older build the service's user may not remove stays, and the line says
// so; a job run as root does nothing, so that nothing of root's stands
// beside the link for the service's user to trip over.
TEST_F(UpdateTool, TellsWhatTheBuilderCouldNotDoAndNeverRunsAsRoot) {
  if (geteuid() == 0) {
    ProgramResult r = run_program({kJob, "--config", dir.file("update.conf")}, dir.path());
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.err, "torvel-update: run as root; run it as the user the service runs as "
                     "(runuser -u torvel -- torvel-update); nothing done\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(in_service(), "callbook.first");
    EXPECT_FALSE(dir.exists("work"));
    EXPECT_TRUE(log_lines().empty());
  }
  const std::string stuck = dir.file("callbook.20000101T000000");
  dir.write("callbook.20000101T000000/kept/file", "x");
  fs::permissions(stuck + "/kept", fs::perms::owner_read | fs::perms::owner_exec);
  ProgramResult r = update();
  fs::permissions(stuck + "/kept", fs::perms::owner_all);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string told = " now leads to " + in_service() +
                           "; torvel-mkbook: warning: cannot remove the older build " + stuck +
                           ": ";
  EXPECT_NE(r.out.find(told), std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(r.out.rfind("; ")), "; 0 dialogue files and 0 lock files expired\n");
  EXPECT_NE(log_lines().back().find(told), std::string::npos) << log_lines().back();
  EXPECT_TRUE(dir.exists("callbook.20000101T000000/kept/file"));
}

// The package's sample callbook is no real one: the first update replaces it
// though it holds far more stations than the licence file.
TEST_F(UpdateTool, TheSampleInServiceGivesWayToTheFirstRealBuild) {
  a_larger_build_in_service(true);
  ProgramResult r = update();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(": 19 stations, checked before the switch; "), std::string::npos) << r.out;
  EXPECT_NE(in_service(), "callbook.first");
  // The build it made is real, so the guard holds for the next one.
  EXPECT_FALSE(fs::exists(dir.file("callbook/SAMPLE")));
}

// The configuration is the one the program itself finds: the name up to its
// first dot, matched case-blind, beside the program's real path.
TEST_F(UpdateTool, FindsTheConfigurationAsTheProgramDoes) {
  struct Case {
    const char* name;
    std::string program;      // the program= setting
    std::string config;       // where the configuration lies
  };
  fs::create_directories(dir.file("links"));
  const std::vector<Case> cases = {
      {"a name with two dots", dir.file("bin/torvel.x.y"), "bin/torvel.CFG"},
      {"a configuration in capitals", dir.file("bin/torvel"), "bin/TORVEL.CFG"},
      {"a program reached through a link", dir.file("links/torvel"), "bin/torvel.CFG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir.file("bin/torvel.CFG"));
    fs::remove(dir.file("bin/TORVEL.CFG"));
    fs::remove(dir.file("bin/torvel.x.y"));
    fs::remove(dir.file("links/torvel"));
    dir.write(c.config, config_text());
    fs::copy_file(kBin + "torvel", dir.file("bin/torvel.x.y"));
    fs::permissions(dir.file("bin/torvel.x.y"), fs::perms::owner_all);
    fs::create_symlink(program(), dir.file("links/torvel"));
    // The program answers from there, and so the update serves it.
    ProgramResult greeting = run_program({c.program, "Q1ABC-7", "0", "0", "0"}, dir.path());
    ASSERT_EQ(greeting.status, 1) << greeting.out;
    settings("", "", c.program);
    fs::remove(dir.file("log/torvel.log"));
    ProgramResult r = update({"--allow-shrink"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("19 stations, checked before the switch"), std::string::npos) << r.out;
    EXPECT_EQ(log_lines().size(), 2u);
  }
}

TEST_F(UpdateTool, AFaultOfTheInstallationItselfIsToldAndTheUpdateGoesIn) {
  std::string users = dir.read("host/INF.SYS");
  users[kDosUserLayout.record_size + kDosUserLayout.language_offset] = 7;
  dir.write("host/INF.SYS", users);
  ProgramResult r = update();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(": 19 stations, checked before the switch (1 fault of the installation, "
                       "not the build: user languages: "),
            std::string::npos)
      << r.out;
  EXPECT_NE(in_service(), "callbook.first");
}

// The tools with `tool` replaced by a script, which finds the real one as
// $REAL.
void tools_with(const testing::TempDir& dir, const std::string& tool, const std::string& script) {
  fs::create_directories(dir.file("tools"));
  for (const char* other : {"torvel-import", "torvel-check"}) {
    if (other != tool) fs::create_symlink(kBin + other, dir.file(std::string("tools/") + other));
  }
  dir.write("tools/" + tool, "#!/bin/sh\nREAL=" + kBin + tool + "\n" + script);
  fs::permissions(dir.file("tools/" + tool), fs::perms::owner_all);
}

// A wrapper of torvel-check that spoils the build it is shown (not the empty
// directory of the first check), as a builder's fault would.
void tools_with_a_spoiling_check(const testing::TempDir& dir) {
  tools_with(dir, "torvel-check",
             "book=$(sed -n 4p \"$(dirname \"$3\")/torvel.CFG\")\n"
             "[ -f \"$book/callbkc.dat\" ] && sed -i 1d \"$book/callbkc.dat\"\n"
             "exec \"$REAL\" \"$@\"\n");
}

TEST_F(UpdateTool, AFailedUpdateKeepsTheOldBuildInService) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string reason;
  };
  const std::string zip = dir.file("amateur.zip");
  const auto tools_setting = [&] {
    dir.write("update.conf", testing::replaced(dir.read("update.conf"), "tools=" + kBin,
                                               "tools=" + dir.file("tools")));
  };
  auto with = [](const std::function<void(std::vector<Entry>&)>& change) {
    std::vector<Entry> members = licence_members();
    change(members);
    return members;
  };
  const std::string hd = testing::read_file(kLicences + "HD.dat");
  // EN.dat stored, its bytes holding HD.dat's header and data whole.
  auto overlapping = [&] {
    std::vector<Entry> members = licence_members();
    Entry inner = member("HD.dat", hd, 0);
    const std::string en = testing::read_file(kLicences + "EN.dat");
    Entry outer = member("EN.dat", local_header(inner) + inner.packed + en, 0);
    inner.at = static_cast<long long>(local_header(outer).size());
    members[0] = outer;
    members[1] = inner;
    return members;
  };
  const std::vector<Case> cases = {
      {"a member with a path",
       [&] { archive(with([](auto& m) { m.push_back(member("../../../planted.dat", "x")); })); },
       "the archive " + zip +
           " holds a member that is no plain file name: ../../../planted.dat; nothing unpacked"},
      {"a member that is a directory",
       [&] { archive(with([](auto& m) { m.push_back(member("licences/", "", 0)); })); },
       "holds a member that is no plain file name: licences/; nothing unpacked"},
      {"a member that is a link",
       [&] {
         archive(with([](auto& m) {
           m[0] = member("EN.dat", "/etc/passwd", 0);
           m[0].link = true;
         }));
       },
       "the archive's member EN.dat is no regular file (a link?); nothing imported"},
      {"no HD.dat", [&] { archive(with([](auto& m) { m.erase(m.begin() + 1); })); },
       "the archive " + zip + " holds no HD.dat"},
      {"EN.dat twice",
       [&] { archive(with([](auto& m) { m.push_back(member("en.DAT", "EN|1\n")); })); },
       "the archive " + zip + " holds EN.dat twice (EN.dat and en.DAT); nothing unpacked"},
      {"another compression method",
       [&] {
         archive(with([](auto& m) {
           m[1].method = 12;  // bzip2
         }));
       },
       "the archive's member HD.dat is packed by method 12, not stored or deflated as the "
       "licence archive is; nothing unpacked"},
      {"a size that lies", [&] { archive(with([&](auto& m) { m[1].size = 100; })); },
       "the archive's member HD.dat unpacks to more than the 100 bytes it states; nothing imported"},
      {"overlapping members", [&] { archive(overlapping()); },
       "the archive " + zip + " holds members that overlap (EN.dat and HD.dat); nothing unpacked"},
      {"no zip", [&] { dir.write("amateur.zip", "EN|1|||Q1AA\n"); },
       zip + " is no zip archive ("},
      {"no archive", [&] { fs::remove(zip); }, "the archive " + zip + " is no readable file"},
      {"licences without a station",
       [&] { archive(with([](auto& m) { m[0] = member("EN.dat", "EN|1|||BAD\n"); })); },
       "torvel-import cannot make the records: torvel-import: no station imported from 0 "
       "licences"},
      {"a member over its bound", [&] { settings("", "member-bytes=2K\n"); },
       "the archive's member EN.dat unpacks to more than 2048 bytes (member-bytes); nothing "
       "imported"},
      {"members over their bound together", [&] { settings("", "unpacked-bytes=6K\n"); },
       "the archive's licence files unpack to more than 6144 bytes together (unpacked-bytes); "
       "nothing imported"},
      {"an importer that dies without a word",
       [&] {
         tools_with(dir, "torvel-import", "kill -KILL $$\n");
         tools_setting();
       },
       "torvel-import cannot make the records: it was ended by signal 9 (KILL)"},
      {"a build that fails its check",
       [&] {
         tools_with_a_spoiling_check(dir);
         tools_setting();
       },
       "the new build does not pass torvel-check: callbkc.idx: does not match callbkc.dat"},
      {"a misspelt setting", [&] { settings("", "dialogue-dayz=3\n"); },
       "no setting is called 'dialogue-dayz'"},
      {"a size setting of no number", [&] { settings("", "member-bytes=lots\n"); },
       "setting member-bytes=lots is no size in bytes"},
      {"a scheme that is not fetched", [&] { settings("ftp://127.0.0.1/amateur.zip"); },
       "archive=ftp://127.0.0.1/amateur.zip: only http:// and https:// are fetched"},
      // Last, as the larger build stays in service for what follows.
      {"a build of under half the stations in service",
       [&] { a_larger_build_in_service(); },
       "torvel-mkbook --switch failed: torvel-mkbook: this build keeps 19 stations of the 293 in " +
           dir.file("callbook") + ", under half; nothing written (--allow-shrink builds it all "
           "the same)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir.file("log/torvel.log"));
    fs::remove_all(dir.file("tools"));
    archive(licence_members());
    settings();
    c.prepare();
    expect_refused(update(), c.reason);
  }
  // Once the settings are read, the line says what stays in service.
  archive(with([](auto& m) { m.erase(m.begin() + 1); }));
  settings();
  EXPECT_NE(update().err.find("; " + dir.file("callbook") + " still leads to callbook.first; "),
            std::string::npos);
  // The sysop who knows the smaller file is right says so.
  archive(licence_members());
  ProgramResult r = update({"--allow-shrink"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(in_service(), "callbook.first");
}

// Whether a process is there still, not a zombie waiting to be reaped.
bool running(pid_t pid) {
  std::string stat = testing::read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

// A job stopped while it checks the staged build, its last step before the
// switch: the check goes with it, and the old build stays in service. A job
// killed outright leaves its staged build, which the next update removes.
TEST_F(UpdateTool, AJobStoppedBeforeTheSwitchTakesItsCheckWithIt) {
  for (const char* signal : {"TERM", "KILL"}) {
    SCOPED_TRACE(signal);
    fs::remove(dir.file("log/torvel.log"));
    fs::remove_all(dir.file("tools"));
    fs::remove(dir.file("check.pid"));
    // The check of the staged build (not of the empty directory) stops the
    // job that started it, then checks as ever.
    tools_with(dir, "torvel-check",
               "case $(sed -n 4p \"$(dirname \"$3\")/torvel.CFG\") in */none/) ;;\n"
               "  *) echo $$ >" + dir.file("check.pid") + "\n"
               "     kill -" + signal + " $PPID; sleep 1;;\n"
               "esac\n"
               "exec \"$REAL\" \"$@\"\n");
    settings();
    dir.write("update.conf", testing::replaced(dir.read("update.conf"), "tools=" + kBin,
                                               "tools=" + dir.file("tools")));
    ProgramResult r = update();
    ASSERT_TRUE(dir.exists("check.pid")) << r.err;
    const pid_t check = std::stoi(dir.read("check.pid"));
    for (int i = 0; i < 300 && running(check); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(running(check));
    if (std::string(signal) == "TERM") {
      expect_refused(r, "callbook update FAILED: stopped by a signal; " + dir.file("callbook") +
                            " still leads to callbook.first");
      continue;
    }
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(in_service(), "callbook.first");
    EXPECT_TRUE(log_lines().empty());
    ASSERT_EQ(builds().size(), 2u);
    fs::remove_all(dir.file("tools"));
    settings();
    r = update();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(builds(), (std::vector<std::string>{in_service(), "callbook.first"}));
    EXPECT_EQ(entries(dir.file("work")), std::vector<std::string>{"torvel-update.lock"});
  }
}

// A disk that fills while the archive is unpacked, or while a tool runs
// whose own words of it are lost on that disk: the line names the reason,
// and the old build stays in service.
TEST_F(UpdateTool, AFullDiskIsNamedAsTheReason) {
  if (geteuid() != 0) GTEST_SKIP() << "a small disk needs root's mounts";
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string reason;
    std::string then;  // later in the line
  };
  const std::string run = dir.file("work/torvel-update-run.");
  const std::vector<Case> cases = {
      {"unpacking",
       [&] {
         std::vector<Entry> members = licence_members();
         std::string hs = testing::read_file(kLicences + "HS.dat");
         hs.append(256 * 1024, 'x');  // more than the disk holds
         members[3] = member("HS.dat", hs);
         archive(members);
       },
       "callbook update FAILED: cannot write " + run,
       "/licences/HS.dat: No space left on device; nothing imported; "},
      {"importing",
       [&] {
         // Fills the disk of the records it was to write, and says so there.
         tools_with(dir, "torvel-import",
                    "cat /dev/zero >\"$2.fill\" 2>\"$2.said\"; exit 1\n");
         dir.write("update.conf", testing::replaced(dir.read("update.conf"), "tools=" + kBin,
                                                    "tools=" + dir.file("tools")));
       },
       "callbook update FAILED: torvel-import cannot make the records: it ended with status 1 "
       "and said nothing; no room is left on the disk of " + run,
       "; " + dir.file("callbook") + " still leads to callbook.first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir.file("tools"));
    archive(licence_members());
    settings();
    c.prepare();
    fs::create_directories(dir.file("work"));
    // The job runs as the service's user (here nobody, given the tree and the
    // small disk), never as root.
    ASSERT_EQ(run_program({"/bin/chown", "-R", "nobody:", dir.path()}).status, 0);
    ProgramResult r = run_program(
        {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
         "mount -t tmpfs -o size=64k,uid=65534 torvel-full \"$1\" && shift && "
         "exec /usr/bin/setpriv --reuid=nobody --regid=nogroup --init-groups \"$@\"",
         "sh", dir.file("work"), kJob, "--config", dir.file("update.conf")},
        dir.path());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.then, r.err.find(c.reason)), std::string::npos) << r.err;
    EXPECT_EQ(in_service(), "callbook.first");
    EXPECT_EQ(builds(), std::vector<std::string>{"callbook.first"});
  }
}

// About a megabyte that unpacks to a GiB: refused at the bound, whether the
// archive states the truth or a small size, and nothing of it left.
TEST_F(UpdateTool, AZipBombIsRefusedAtItsBound) {
  struct Case {
    const char* name;
    uint32_t stated;
    std::string extra;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"stating its size", 0, "member-bytes=64M\n",
       "the archive's member HD.dat unpacks to more than 67108864 bytes (member-bytes)"},
      {"stating a megabyte", 1 << 20, "",
       "the archive's member HD.dat unpacks to more than the 1048576 bytes it states"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir.file("log/torvel.log"));
    std::vector<Entry> members = licence_members();
    members[1] = zeros_member(1, c.stated);
    archive(members);
    EXPECT_LT(fs::file_size(dir.file("amateur.zip")), 2u << 20);
    settings("", c.extra);
    expect_refused(update(), c.reason);
  }
}

TEST_F(UpdateTool, ExpiresOldDialogueAndLockFiles) {
  const std::time_t now = std::time(nullptr);
  const std::time_t days = 24 * 3600;
  auto made = [&](const std::string& name, std::time_t age) {
    const std::string path = dir.file("dlg/" + name);
    if (!fs::exists(fs::symlink_status(path))) dir.write("dlg/" + name, "");
    const timespec times[2] = {{now - age, 0}, {now - age, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
  };
  made("Q1OLD.7", 40 * days);      // removed: not written for 40 days
  made("Q5OLD", 31 * days);        // removed: a dialogue without SSID
  made("Q1NEW.7", 29 * days);      // kept
  made("Q1OLD.7.LCK", 40 * days);  // removed with its dialogue file
  made("GUEST.1", 1 * days);
  made("GUEST.1.LCK", 90 * days);  // kept: its dialogue is recent
  made("GUEST.2.LCK", 6 * days);   // kept: younger than the lock age
  made("Q2HLD.3.LCK", 40 * days);  // kept: a dialogue holds it
  made("notes.txt", 90 * days);    // kept: no dialogue's name
  fs::create_directories(dir.file("dlg/Q3DIR.1"));
  made("Q3DIR.1", 90 * days);      // kept: a directory
  fs::create_symlink(dir.file("dlg/notes.txt"), dir.file("dlg/Q4LNK.1"));
  made("Q4LNK.1", 90 * days);      // kept: a link
  int held = open(dir.file("dlg/Q2HLD.3.LCK").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

  ProgramResult r = update();
  close(held);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("; 2 dialogue files and 1 lock file expired\n"), std::string::npos) << r.out;
  EXPECT_EQ(entries(dir.file("dlg")),
            (std::vector<std::string>{"GUEST.1", "GUEST.1.LCK", "GUEST.2.LCK", "Q1NEW.7",
                                      "Q2HLD.3.LCK", "Q3DIR.1", "Q4LNK.1", "notes.txt"}));

  settings("", "dialogue-days=28\nlock-days=5\n");
  r = update();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("; 1 dialogue file and 2 lock files expired\n"), std::string::npos) << r.out;
  EXPECT_FALSE(dir.exists("dlg/Q1NEW.7"));
  EXPECT_TRUE(dir.exists("dlg/GUEST.1.LCK"));
}

// An HTTP server on 127.0.0.1 that answers the requests it takes, in turn,
// with `replies`.
class Server {
 public:
  explicit Server(std::vector<std::string> replies) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
      return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, replies] {
      for (const std::string& reply : replies) {
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        char request[4096];
        std::string seen;
        while (seen.find("\r\n\r\n") == std::string::npos) {
          ssize_t n = read(c, request, sizeof request);
          if (n <= 0) break;
          seen.append(request, static_cast<size_t>(n));
        }
        for (size_t at = 0; at < reply.size();) {
          ssize_t n = send(c, reply.data() + at, reply.size() - at, MSG_NOSIGNAL);
          if (n <= 0) break;
          at += static_cast<size_t>(n);
        }
        close(c);
      }
    });
  }
  ~Server() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

std::string http_reply(const std::string& status, const std::string& body,
                       const std::string& headers = "", bool with_length = true) {
  return "HTTP/1.0 " + status + "\r\nContent-Type: application/zip\r\n" +
         (with_length ? "Content-Length: " + std::to_string(body.size()) + "\r\n" : "") +
         headers + "Connection: close\r\n\r\n" + body;
}

TEST_F(UpdateTool, FetchesAnArchiveByUrl) {
  const std::string body = zip_of(licence_members());
  Server server({http_reply("404 Not Found", "gone"),
                 http_reply("200 OK", std::string(64 << 10, 'x'), "", false),
                 http_reply("302 Found", "", "Location: file:///etc/passwd\r\n"),
                 http_reply("302 Found", "", "Location: /moved.zip\r\n"),
                 http_reply("200 OK", body)});
  ASSERT_NE(server.port(), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/amateur.zip";
  const std::string fetching = "cannot fetch " + url + " within 1800 seconds: ";
  settings(url);
  expect_refused(update(), fetching + "The requested URL returned error: 404");
  fs::remove(dir.file("log/torvel.log"));
  // Sent with no length, and counted as it comes.
  settings(url, "fetch-bytes=32K\n");
  expect_refused(update(), fetching + "the archive is larger than 32768 bytes (fetch-bytes)");
  fs::remove(dir.file("log/torvel.log"));
  settings(url);
  expect_refused(update(), fetching + "Protocol \"file\" not supported or disabled in libcurl");
  ProgramResult r = update();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("callbook updated from " + url + ": 19 stations"), std::string::npos)
      << r.out;
  EXPECT_NE(in_service(), "callbook.first");
}

// The builder's switch holds back the signals that stop a job from the
// rename until the caller has recorded it.
volatile sig_atomic_t g_signalled = 0;
void note_signal(int) { g_signalled = 1; }

TEST(BuilderSwitch, HoldsStoppingSignalsUntilTheSwitchIsRecorded) {
  testing::TempDir dir;
  fs::create_directories(dir.file("callbook.new"));
  struct sigaction action = {}, before = {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGTERM, &action, &before), 0);
  mkbook::SwitchResult result;
  mkbook::Diagnostics diag;
  bool signalled_inside = true;
  bool switched_inside = false;
  ASSERT_TRUE(mkbook::switch_link(dir.file("callbook"), dir.file("callbook.new"), false, result,
                                  diag, [&] {
                                    switched_inside =
                                        fs::read_symlink(dir.file("callbook")) == "callbook.new";
                                    raise(SIGTERM);
                                    signalled_inside = g_signalled != 0;
                                  }));
  const bool signalled_after = g_signalled != 0;
  sigaction(SIGTERM, &before, nullptr);
  EXPECT_TRUE(switched_inside);
  EXPECT_FALSE(signalled_inside);
  EXPECT_TRUE(signalled_after);
}

}  // namespace
}  // namespace torvel
