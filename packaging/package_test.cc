// The Debian package of this build: what it holds, what lintian says of it,
// and the service it installs, tried in a scratch root of the machine.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace torvel {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;
using testing::read_file;
using testing::run_program;
using testing::run_program_for;
using testing::TempDir;

const std::string kVersion = TORVEL_PACKAGE_VERSION;
const std::string kMaintainer = TORVEL_PACKAGE_MAINTAINER;
// The mailbox host's telnet port, which the callbook must leave to it.
constexpr int kMailboxTelnetPort = 6300;

// Runs a program found along PATH; status 127 when it is not there.
ProgramResult run_from_path(const std::vector<std::string>& argv, const std::string& cwd = "",
                            const std::string& input = "") {
  std::vector<std::string> shell = {"/bin/sh", "-c", "exec \"$0\" \"$@\""};
  shell.insert(shell.end(), argv.begin(), argv.end());
  return run_program(shell, cwd, {}, input);
}

bool on_path(const std::string& program) {
  return run_from_path({"/bin/sh", "-c", "command -v " + program}).status == 0;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The value of the first line of a unit or control text that begins with
// `key`, without the key.
std::string value_of(const std::string& text, const std::string& key) {
  for (const std::string& line : lines_of(text)) {
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  }
  return "";
}

std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The package of this build, packed into a directory of its own.
class Package {
 public:
  Package() {
    ProgramResult cpack = run_program({TORVEL_CPACK_COMMAND, "-G", "DEB", "-B", out_.path(),
                                       "--config",
                                       std::string(TORVEL_BUILD_DIR) + "/CPackConfig.cmake"});
    log_ = cpack.out + cpack.err;
    if (cpack.status != 0) return;
    for (const auto& entry : fs::directory_iterator(out_.path())) {
      if (entry.path().extension() == ".deb") path_ = entry.path();
    }
  }

  // The .deb file; "" when cpack made none (log() says why).
  const std::string& path() const { return path_; }
  const std::string& log() const { return log_; }

  std::string field(const std::string& name) const {
    std::string value = run_from_path({"dpkg-deb", "--field", path_, name}).out;
    return value.empty() ? value : value.substr(0, value.size() - 1);
  }

  // The tree the package installs, unpacked once.
  std::string tree() {
    if (tree_.empty()) {
      tree_ = out_.file("tree");
      EXPECT_EQ(0, run_from_path({"dpkg-deb", "--extract", path_, tree_}).status);
    }
    return tree_;
  }

 private:
  TempDir out_;
  std::string path_;
  std::string log_;
  std::string tree_;
};

TEST(DebianPackage, HoldsTheServiceItsConffilesAndItsDocuments) {
  if (!on_path("dpkg-deb")) GTEST_SKIP() << "dpkg-deb is not installed";
  Package deb;
  ASSERT_FALSE(deb.path().empty()) << deb.log();

  EXPECT_EQ("torvel", deb.field("Package"));
  EXPECT_EQ(kVersion, deb.field("Version"));
  EXPECT_EQ("hamradio", deb.field("Section"));
  EXPECT_EQ(kMaintainer, deb.field("Maintainer"));
  // The tools' C library and C++ runtime, and adduser for the system user;
  // torvel itself adds nothing.
  std::set<std::string> depends;
  std::istringstream items(deb.field("Depends"));
  for (std::string item; std::getline(items >> std::ws, item, ',');) {
    depends.insert(item.substr(0, item.find(' ')));
  }
  EXPECT_TRUE(depends.count("adduser"));
  for (const std::string& package : depends) {
    EXPECT_TRUE(package == "adduser" || package == "libc6" || package == "libgcc-s1" ||
                package == "libstdc++6")
        << package;
  }

  const std::string tree = deb.tree();
  // The program finds its configuration beside its real path, in /etc/torvel.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(tree + "/usr/lib/torvel/torvel")));
  EXPECT_EQ("/etc/torvel/torvel.CFG", fs::read_symlink(tree + "/usr/lib/torvel/torvel.CFG"));
  EXPECT_EQ("../lib/torvel/torvel", fs::read_symlink(tree + "/usr/bin/torvel"));
  for (const char* tool : {"torvel-host", "torvel-mkbook", "torvel-import", "torvel-mkusers",
                           "torvel-check"}) {
    EXPECT_TRUE(fs::is_regular_file(tree + "/usr/bin/" + tool)) << tool;
  }

  // Every file under /etc is a conffile, and every conffile is there.
  std::set<std::string> in_etc;
  for (const auto& entry : fs::recursive_directory_iterator(tree + "/etc")) {
    if (entry.is_regular_file()) in_etc.insert(entry.path().string().substr(tree.size()));
  }
  std::vector<std::string> listed =
      lines_of(run_from_path({"dpkg-deb", "--info", deb.path(), "conffiles"}).out);
  EXPECT_EQ(in_etc, std::set<std::string>(listed.begin(), listed.end()));
  for (const char* conffile : {"/etc/torvel/torvel.CFG", "/etc/torvel/HOST.CFG",
                               "/etc/logrotate.d/torvel"}) {
    EXPECT_TRUE(in_etc.count(conffile)) << conffile;
  }
  // The configuration is deploy/'s, with the catalogues beside it.
  EXPECT_EQ(read_file(std::string(TORVEL_SOURCE_DIR) + "/deploy/torvel.CFG"),
            read_file(tree + "/etc/torvel/torvel.CFG"));
  for (const std::string& value : lines_of(read_file(tree + "/etc/torvel/torvel.CFG"))) {
    if (value.rfind("/etc/", 0) == 0) {
      EXPECT_TRUE(fs::exists(tree + value)) << value;
    }
  }

  // The units and the launcher examples name what the package installs.
  const std::string units = tree + "/lib/systemd/system/";
  std::string service = read_file(units + "torvel@.service");
  std::vector<std::string> command = words_of(value_of(service, "ExecStart="));
  ASSERT_FALSE(command.empty()) << service;
  EXPECT_TRUE(fs::is_regular_file(tree + command[0])) << command[0];
  for (const auto& entry : fs::recursive_directory_iterator(tree + "/usr/share/torvel/deploy")) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(std::string::npos, read_file(entry.path()).find("/usr/local/"))
        << entry.path() << " names a path the package does not use";
  }
  // One port for the socket and the documented /etc/services line, and not
  // the mailbox host's.
  std::string socket = read_file(units + "torvel.socket");
  int port = std::stoi(value_of(socket, "ListenStream="));
  EXPECT_NE(kMailboxTelnetPort, port);
  std::string inetd = read_file(tree + "/usr/share/torvel/deploy/inetd.conf");
  EXPECT_NE(std::string::npos, inetd.find("torvel " + std::to_string(port) + "/tcp")) << inetd;

  // The documents compressed, the changelog's newest entry this version,
  // signed by the maintainer.
  const std::string doc = tree + "/usr/share/doc/torvel/";
  EXPECT_TRUE(fs::exists(doc + "copyright"));
  EXPECT_FALSE(fs::exists(doc + "README.md"));
  EXPECT_EQ(read_file(std::string(TORVEL_SOURCE_DIR) + "/README.md"),
            run_from_path({"gzip", "-dc", doc + "README.md.gz"}).out);
  std::vector<std::string> changelog =
      lines_of(run_from_path({"gzip", "-dc", doc + "changelog.Debian.gz"}).out);
  ASSERT_FALSE(changelog.empty());
  EXPECT_EQ(0u, changelog[0].rfind("torvel (" + kVersion + ") ", 0)) << changelog[0];
  std::string signature;
  for (const std::string& line : changelog) {
    if (line.rfind(" -- ", 0) == 0 && signature.empty()) signature = line.substr(4);
  }
  EXPECT_EQ(0u, signature.rfind(kMaintainer + "  ", 0)) << signature;
}

TEST(DebianPackage, LintianFindsNothing) {
  if (!on_path("lintian")) GTEST_SKIP() << "lintian is not installed (scripts/ensure-tools)";
  Package deb;
  ASSERT_FALSE(deb.path().empty()) << deb.log();
  // Errors, warnings and notes alike; each tag the package overrides has its
  // reason in the override file.
  ProgramResult lintian = run_from_path({"lintian", "--display-info", "--fail-on", "error,warning,info",
                                         deb.path()});
  EXPECT_EQ(0, lintian.status) << lintian.out << lintian.err;
  EXPECT_EQ("", lintian.out);
}

}  // namespace
}  // namespace torvel
