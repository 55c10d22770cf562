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

#include <algorithm>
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

// Along the system's own search path, as the scratch root has it.
bool on_path(const std::string& program) {
  return run_program({"/bin/sh", "-c", "command -v " + program}, "",
                     {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"})
             .status == 0;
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
    ProgramResult cpack =
        run_program({TORVEL_CPACK_COMMAND, "-G", "DEB", "-B", out_.path(), "--config",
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
  // The tools' C library and C++ runtime, the update's archive and fetch
  // libraries, and what the maintainer scripts run; torvel itself adds nothing.
  std::set<std::string> depends;
  std::istringstream items(deb.field("Depends"));
  for (std::string item; std::getline(items >> std::ws, item, ',');) {
    std::istringstream alternatives(item);
    for (std::string one; std::getline(alternatives >> std::ws, one, '|');) {
      depends.insert(one.substr(0, one.find_first_of(" (")));
    }
  }
  for (const std::string& package : depends) {
    EXPECT_TRUE(package == "adduser" || package == "libc6" || package == "libgcc-s1" ||
                package == "libstdc++6" || package == "util-linux" || package == "libzip4" ||
                package == "libcurl4")
        << package;
  }
  EXPECT_TRUE(depends.count("libzip4") && depends.count("libcurl4")) << deb.field("Depends");
  // Each program the maintainer scripts run comes from a dependency or from
  // an essential package, as this machine has them.
  for (const char* program : {"adduser", "setpriv", "dpkg-statoverride", "stat"}) {
    ProgramResult where = run_from_path(
        {"sh", "-c", "dpkg -S \"$(readlink -f \"$(command -v \"$0\")\")\"", program});
    if (where.status != 0) continue;  // not installed here, or not from a package
    const std::string package = where.out.substr(0, where.out.find(':'));
    const std::string essential =
        run_from_path({"dpkg-query", "--show", "--showformat=${Essential}", package}).out;
    EXPECT_TRUE(essential == "yes" || depends.count(package)) << program << " of " << package;
  }

  const std::string tree = deb.tree();
  for (const char* page : {"torvel.CFG.5.gz", "torvel-update.conf.5.gz"}) {
    EXPECT_TRUE(fs::is_regular_file(tree + "/usr/share/man/man5/" + page)) << page;
  }
  // The program finds its configuration beside its real path, in /etc/torvel.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(tree + "/usr/lib/torvel/torvel")));
  EXPECT_EQ("/etc/torvel/torvel.CFG", fs::read_symlink(tree + "/usr/lib/torvel/torvel.CFG"));
  EXPECT_EQ("../lib/torvel/torvel", fs::read_symlink(tree + "/usr/bin/torvel"));
  for (const char* tool : {"torvel-host", "torvel-mkbook", "torvel-import", "torvel-mkusers",
                           "torvel-check", "torvel-update"}) {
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
  for (const char* conffile :
       {"/etc/torvel/torvel.CFG", "/etc/torvel/HOST.CFG", "/etc/logrotate.d/torvel"}) {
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
  ProgramResult lintian =
      run_from_path({"lintian", "--display-info", "--fail-on", "error,warning,info", deb.path()});
  EXPECT_EQ(0, lintian.status) << lintian.out << lintian.err;
  EXPECT_EQ("", lintian.out);
}

// The machine's own files under an overlay, in a mount namespace of its own:
// whatever is done in it lands in a tmpfs that goes with the namespace, and
// its /run and /tmp are empty, so no maintainer script meets the machine's
// systemd. A shell holds the namespace until its standard input closes.
class ScratchRoot {
 public:
  // `dir` is an empty directory of the test's; the package is copied in.
  ScratchRoot(const std::string& dir, const std::string& deb) : dir_(dir), root_(dir + "/root") {
    fs::create_directories(dir + "/layers");
    fs::create_directories(root_);
    static const char* kSetUp = R"(set -e
mount -t tmpfs torvel-scratch "$1/layers"
mkdir "$1/layers/upper" "$1/layers/work"
mount -t overlay torvel-scratch \
  -o "lowerdir=/,upperdir=$1/layers/upper,workdir=$1/layers/work" "$1/root"
mount --rbind /dev "$1/root/dev"
mount -t proc proc "$1/root/proc"
mount -t tmpfs torvel-run "$1/root/run"
mount -t tmpfs torvel-tmp "$1/root/tmp"
cp "$2" "$1/root/tmp/torvel.deb"
echo ready
read -r _ || true
)";
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    std::string log = dir + "/scratch.log";
    holder_ = fork();
    if (holder_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(err, 2);
      execl("/usr/bin/unshare", "unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
            kSetUp, "sh", dir.c_str(), deb.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    hold_ = in[1];
    std::string said;
    pollfd p = {out[0], POLLIN, 0};
    char c;
    while (said.find('\n') == std::string::npos && poll(&p, 1, 60000) > 0 &&
           read(out[0], &c, 1) == 1) {
      said += c;
    }
    close(out[0]);
    ready_ = said == "ready\n";
  }

  ~ScratchRoot() {
    if (hold_ >= 0) close(hold_);
    if (holder_ > 0) waitpid(holder_, nullptr, 0);
    // The test's directory is removed after this: never while the root is
    // mounted where this process could see it, or the machine's files would go.
    struct stat here, up;
    if (stat(root_.c_str(), &here) == 0 && stat(dir_.c_str(), &up) == 0 &&
        here.st_dev != up.st_dev) {
      std::abort();
    }
  }

  bool ready() const { return ready_; }
  std::string why() const { return read_file(dir_ + "/scratch.log"); }

  // argv run in the root as root, with a plain environment.
  std::vector<std::string> inside(const std::vector<std::string>& argv) const {
    std::vector<std::string> command = {
        "/usr/bin/nsenter", "--target", std::to_string(holder_), "--mount", "--",
        "/usr/sbin/chroot", root_};
    for (const char* word :
         {"/usr/bin/env", "-i", "LC_ALL=C", "PATH=/usr/sbin:/usr/bin:/sbin:/bin"}) {
      command.push_back(word);
    }
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
  }

  // The same as a user of the root, with its groups.
  std::vector<std::string> as_user(const std::string& user,
                                   const std::vector<std::string>& argv) const {
    std::vector<std::string> command = {"setpriv", "--reuid=" + user, "--regid=" + user,
                                        "--init-groups"};
    command.insert(command.end(), argv.begin(), argv.end());
    return inside(command);
  }

  ProgramResult sh(const std::string& script) const {
    return run_program_for(300, inside({"/bin/sh", "-c", script}));
  }

  // argv run as a unit of the root would run it, under the parts of its
  // sandbox that decide what the service can reach: the whole root read-only
  // but the unit's ReadWritePaths, /run too; an empty /tmp; no /home or
  // /root; no network of its own; no new privileges; the unit's user, umask
  // and environment.
  std::vector<std::string> as_unit(const std::string& unit,
                                   const std::vector<std::string>& argv) const {
    static const char* kSandbox = R"(set -e
root=$1 user=$2 mask=$3 home=$4 tmp=$5
shift 5
while [ "$1" != -- ]; do
  path=${1#-}
  if [ -e "$root$path" ]; then mount --bind "$root$path" "$root$path"
  elif [ "$path" = "$1" ]; then echo "no $path to write in" >&2; exit 70; fi
  shift
done
shift
mount -o remount,bind,ro "$root"
mount -o remount,bind,ro "$root/run"
[ "$tmp" != yes ] || mount -t tmpfs torvel-private-tmp "$root/tmp"
if [ "$home" = yes ]; then
  for d in home root; do mount -t tmpfs -o ro torvel-no-home "$root/$d"; done
fi
umask "$mask"
exec chroot "$root" setpriv --reuid="$user" --regid="$user" --init-groups --no-new-privs "$@"
)";
    auto yes = [&](const char* key) { return value_of(unit, key) == "yes"; };
    EXPECT_EQ("strict", value_of(unit, "ProtectSystem="));
    EXPECT_TRUE(yes("NoNewPrivileges="));
    std::vector<std::string> command = {"/usr/bin/nsenter", "--target", std::to_string(holder_),
                                        "--mount", "--", "/usr/bin/unshare", "--mount",
                                        "--propagation", "private"};
    if (yes("PrivateNetwork=")) command.push_back("--net");
    std::string mask = value_of(unit, "UMask=");
    for (const std::string& word :
         {std::string("--"), std::string("/bin/sh"), std::string("-c"), std::string(kSandbox),
          std::string("sh"), root_, value_of(unit, "User="), mask.empty() ? "0022" : mask,
          std::string(yes("ProtectHome=") ? "yes" : "no"),
          std::string(yes("PrivateTmp=") ? "yes" : "no")}) {
      command.push_back(word);
    }
    for (const std::string& path : words_of(value_of(unit, "ReadWritePaths="))) {
      command.push_back(path);
    }
    command.push_back("--");
    for (const char* word :
         {"/usr/bin/env", "-i", "LC_ALL=C", "PATH=/usr/sbin:/usr/bin:/sbin:/bin"}) {
      command.push_back(word);
    }
    for (const std::string& line : lines_of(unit)) {
      if (line.rfind("Environment=", 0) == 0) command.push_back(line.substr(12));
    }
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
  }

  // A path of the root as this process reaches it.
  std::string path(const std::string& inside_root) const {
    return "/proc/" + std::to_string(holder_) + "/root" + root_ + inside_root;
  }

 private:
  std::string dir_;
  std::string root_;
  pid_t holder_ = -1;
  int hold_ = -1;
  bool ready_ = false;
};

// A program started in the background, ended with its process group.
class Background {
 public:
  Background(const std::vector<std::string>& argv, const std::string& log) {
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(out, 1);
      dup2(out, 2);
      execv(args[0], args.data());
      _exit(127);
    }
  }
  ~Background() { stop(); }
  void stop() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// The fields of the line for `name` in a passwd or group file; empty when
// there is none.
std::vector<std::string> entry_of(const std::string& file, const std::string& name) {
  for (const std::string& line : lines_of(read_file(file))) {
    if (line.rfind(name + ":", 0) != 0) continue;
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, ':');) fields.push_back(f);
    return fields;
  }
  return {};
}

TEST(DebianPackage, InstallsAServiceThatAnswersAndPurgesClean) {
  if (geteuid() != 0) GTEST_SKIP() << "a scratch root needs root, for its mounts";
  for (const char* program :
       {"dpkg-deb", "systemd-socket-activate", "setpriv", "nsenter", "logrotate"}) {
    if (!on_path(program)) GTEST_SKIP() << program << " is not installed (scripts/ensure-tools)";
  }
  Package deb;
  ASSERT_FALSE(deb.path().empty()) << deb.log();
  // What the machine has: nothing of the scratch root may reach it.
  const std::vector<std::string> machine_files = {"/etc/passwd", "/etc/group", "/etc/shadow",
                                                  "/var/lib/dpkg/status"};
  std::map<std::string, std::string> machine_before;
  for (const std::string& file : machine_files) machine_before[file] = read_file(file);
  const bool had_etc_torvel = fs::exists("/etc/torvel");
  const bool had_var_torvel = fs::exists("/var/lib/torvel");

  TempDir dir;
  {
    ScratchRoot scratch(dir.path(), deb.path());
    ASSERT_TRUE(scratch.ready()) << scratch.why();

    ProgramResult install = scratch.sh("dpkg -i /tmp/torvel.deb");
    ASSERT_EQ(0, install.status) << install.out << install.err;

    // A system user, and the node's state made for it.
    std::vector<std::string> user = entry_of(scratch.path("/etc/passwd"), "torvel");
    ASSERT_EQ(7u, user.size());
    EXPECT_LT(std::stoi(user[2]), 1000) << "not a system user";
    EXPECT_EQ("/var/lib/torvel", user[5]);
    EXPECT_EQ("/usr/sbin/nologin", user[6]);
    struct stat st;
    ASSERT_EQ(0, stat(scratch.path("/var/lib/torvel/dialogue").c_str(), &st));
    EXPECT_EQ(static_cast<uid_t>(std::stoi(user[2])), st.st_uid);
    EXPECT_EQ("callbook.sample", fs::read_symlink(scratch.path("/var/lib/torvel/callbook")));
    // Installed, not enabled: no unit links, nothing started.
    for (const auto& entry :
         fs::recursive_directory_iterator(scratch.path("/etc/systemd/system"))) {
      EXPECT_EQ(std::string::npos, entry.path().filename().string().find("torvel")) << entry.path();
    }

    // The program finds its configuration beside its real path, from any
    // directory, as a host that starts it by its path does.
    ProgramResult first = run_program_for(
        60, scratch.as_user("torvel", {"/bin/sh", "-c", "cd / && torvel GUEST-9 0 0 0"}));
    EXPECT_EQ(1, first.status) << first.out << first.err;
    EXPECT_NE(std::string::npos, first.out.find("Welcome GUEST to the callbook of Q9BBS.\n"))
        << first.out;

    // A copy of the sample, with a copy of the program beside its torvel.CFG,
    // answers from the sample beside the node.
    ProgramResult trial = scratch.sh(
        "cp -r /usr/share/torvel/sample /tmp/trial && cp \"$(command -v torvel)\" /tmp/trial/ && "
        "printf 'c\\nqd2t\\nb\\n' | torvel-host --program /tmp/trial/torvel --dir /tmp/trial "
        "Q3GHI-5");
    EXPECT_EQ(0, trial.status) << trial.err;
    EXPECT_NE(std::string::npos, trial.out.find("Welcome Q3GHI to the callbook of Q9BBS.\n"))
        << trial.out;
    EXPECT_NE(std::string::npos, trial.out.find("333 OLD FORGE ROAD\n")) << trial.out;
    EXPECT_TRUE(fs::exists(scratch.path("/tmp/trial/dialogue/Q3GHI.5")));

    // The unit's command, user and environment, as the socket starts them.
    const std::string service = read_file(scratch.path("/lib/systemd/system/torvel@.service"));
    const std::string socket = read_file(scratch.path("/lib/systemd/system/torvel.socket"));
    EXPECT_NE(std::string::npos, socket.find("\nAccept=yes\n"));
    const std::string unit_user = value_of(service, "User=");
    ASSERT_EQ("torvel", unit_user);
    const int port = testing::free_loopback_port();
    std::vector<std::string> launcher = {"systemd-socket-activate", "--inetd", "--accept",
                                         "--listen", "127.0.0.1:" + std::to_string(port)};
    for (const std::string& line : lines_of(service)) {
      if (line.rfind("Environment=", 0) == 0) launcher.push_back("--setenv=" + line.substr(12));
    }
    for (const std::string& word : words_of(value_of(service, "ExecStart="))) {
      launcher.push_back(word);
    }
    Background activate(scratch.as_user(unit_user, launcher), dir.file("launcher.log"));
    int fd = testing::connect_loopback(port);
    ASSERT_GE(fd, 0) << read_file(dir.file("launcher.log"));
    std::string got;
    EXPECT_TRUE(testing::read_until(fd, "F quit, B bye >\r\n", &got)) << got;
    const std::string typed[] = {"c\r\n", "qd2t\r\n", "b\r\n"};
    const std::string answers[] = {"Call sign, or F back", "333 OLD FORGE ROAD\r\n",
                                   "73 de Q9BBS - thank you for using the callbook.\r\n"};
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(static_cast<ssize_t>(typed[i].size()), write(fd, typed[i].data(), typed[i].size()));
      EXPECT_TRUE(testing::read_until(fd, answers[i], &got)) << got << read_file(dir.file("launcher.log"));
    }
    std::string rest;
    EXPECT_FALSE(testing::read_until(fd, "never sent", &rest)) << "the dialogue's end closes the connection";
    close(fd);
    EXPECT_NE(std::string::npos, got.find("Welcome GUEST to the callbook of Q9BBS.\r\n")) << got;
    activate.stop();
    // The connection's dialogue file, the service user's.
    ASSERT_EQ(0, stat(scratch.path("/var/lib/torvel/dialogue/GUEST.1").c_str(), &st))
        << read_file(dir.file("launcher.log"));
    EXPECT_EQ(static_cast<uid_t>(std::stoi(user[2])), st.st_uid);

    // The log that a ;log= line names is rotated as its user, and no new
    // file is made: the program makes one for its next line.
    ProgramResult log_line = run_program_for(
        60,
        scratch.as_user("torvel", {"/bin/sh", "-c", "echo a line >/var/log/torvel/torvel.log"}));
    ASSERT_EQ(0, log_line.status) << log_line.err;
    ProgramResult rotate =
        scratch.sh("logrotate --force --state /tmp/logrotate.state /etc/logrotate.d/torvel");
    EXPECT_EQ(0, rotate.status) << rotate.out << rotate.err;
    EXPECT_EQ("a line\n", read_file(scratch.path("/var/log/torvel/torvel.log.1")));
    EXPECT_FALSE(fs::exists(scratch.path("/var/log/torvel/torvel.log")));

    // Removal keeps the configuration and the node's state; purge takes both.
    ProgramResult remove = scratch.sh("dpkg --remove torvel");
    ASSERT_EQ(0, remove.status) << remove.out << remove.err;
    EXPECT_FALSE(fs::exists(scratch.path("/usr/lib/torvel/torvel")));
    EXPECT_TRUE(fs::exists(scratch.path("/etc/torvel/torvel.CFG")));
    EXPECT_TRUE(fs::exists(scratch.path("/var/lib/torvel/dialogue/GUEST.1")));
    ProgramResult purge = scratch.sh("dpkg --purge torvel");
    ASSERT_EQ(0, purge.status) << purge.out << purge.err;
    for (const char* gone : {"/etc/torvel", "/var/lib/torvel", "/var/log/torvel",
                             "/etc/logrotate.d/torvel", "/lib/systemd/system/torvel.socket"}) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.path(gone)))) << gone;
    }
    ProgramResult query = scratch.sh("dpkg-query --show torvel");
    EXPECT_NE(0, query.status) << "dpkg still knows the package: " << query.out;
  }
  for (const std::string& file : machine_files) {
    EXPECT_EQ(machine_before[file], read_file(file)) << file << " of the machine changed";
  }
  EXPECT_EQ(had_etc_torvel, fs::exists("/etc/torvel"));
  EXPECT_EQ(had_var_torvel, fs::exists("/var/lib/torvel"));
}


// A directory and its entries as lstat sees them: name, owner, mode.
std::vector<std::string> owners_in(const std::string& path) {
  std::vector<std::string> seen;
  auto add = [&](const std::string& name, const std::string& at) {
    struct stat st;
    if (lstat(at.c_str(), &st) != 0) {
      seen.push_back(name + " missing");
      return;
    }
    char mode[16];
    snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(st.st_mode));
    seen.push_back(name + " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) +
                   " " + mode);
  };
  add(".", path);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(path, ec)) {
    add(entry.path().filename(), entry.path());
  }
  std::sort(seen.begin() + 1, seen.end());
  return seen;
}

bool can_make_scratch_roots() {
  if (geteuid() != 0) return false;
  for (const char* program : {"dpkg-deb", "setpriv", "nsenter"}) {
    if (!on_path(program)) return false;
  }
  return true;
}

// The service user owns /var/lib/torvel and may put links in it; the root
// that configures the package again must follow none of them.
TEST(DebianPackage, AnUpgradeFollowsNoLinkTheServiceUserMade) {
  if (!can_make_scratch_roots()) GTEST_SKIP() << "a scratch root needs root and dpkg-deb, setpriv, nsenter";
  Package deb;
  ASSERT_FALSE(deb.path().empty()) << deb.log();
  TempDir dir;
  ScratchRoot scratch(dir.path(), deb.path());
  ASSERT_TRUE(scratch.ready()) << scratch.why();
  ProgramResult install = scratch.sh("dpkg -i /tmp/torvel.deb");
  ASSERT_EQ(0, install.status) << install.out << install.err;

  // Everything below the state directory was made by the service user.
  const std::vector<std::string> user = entry_of(scratch.path("/etc/passwd"), "torvel");
  ASSERT_EQ(7u, user.size());
  const uid_t torvel = static_cast<uid_t>(std::stoi(user[2]));
  for (const char* made : {"/var/lib/torvel/host/INF.SYS", "/var/lib/torvel/host/wp/MOLK_WP.DAT",
                           "/var/lib/torvel/callbook.sample/callbkc.dat",
                           "/var/lib/torvel/callbook.sample/SAMPLE",
                           "/var/lib/torvel/callbook"}) {
    struct stat st;
    ASSERT_EQ(0, lstat(scratch.path(made).c_str(), &st)) << made;
    EXPECT_EQ(torvel, st.st_uid) << made;
  }

  ProgramResult plant = run_program_for(
      60, scratch.as_user("torvel", {"/bin/sh", "-c",
                                     "cd /var/lib/torvel && mv dialogue d.old && ln -s /etc dialogue && "
                                     "mv host h.old && ln -s /etc/cron.d host && "
                                     "mv callbook.sample s.old && ln -s /etc/cron.d callbook.sample"}));
  ASSERT_EQ(0, plant.status) << plant.err;
  const std::vector<std::string> etc = owners_in(scratch.path("/etc"));
  const std::vector<std::string> cron = owners_in(scratch.path("/etc/cron.d"));
  ProgramResult upgrade = scratch.sh("dpkg -i /tmp/torvel.deb");
  EXPECT_EQ(0, upgrade.status) << upgrade.out << upgrade.err;
  EXPECT_NE(std::string::npos, upgrade.err.find("torvel: warning: torvel could not make"))
      << upgrade.err;
  EXPECT_EQ(etc, owners_in(scratch.path("/etc")));
  EXPECT_EQ(cron, owners_in(scratch.path("/etc/cron.d")));

  // The two directories root hands over are refused when they are not the
  // package's: a link, or another account's.
  struct Case {
    const char* name;
    const char* prepare;
  };
  const Case cases[] = {
      {"a link", "rm -rf /var/lib/torvel && ln -s /etc /var/lib/torvel"},
      {"another account's", "chown -R nobody: /var/log/torvel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramResult prepare = scratch.sh(c.prepare);
    ASSERT_EQ(0, prepare.status) << prepare.err;
    const std::vector<std::string> before = owners_in(scratch.path("/etc"));
    ProgramResult again = scratch.sh("dpkg -i /tmp/torvel.deb");
    EXPECT_NE(0, again.status) << again.out << again.err;
    EXPECT_NE(std::string::npos, again.err.find("torvel: refusing")) << again.err;
    EXPECT_EQ(before, owners_in(scratch.path("/etc")));
    scratch.sh("rm -f /var/lib/torvel; chown -R root: /var/log/torvel");
  }
  // Put right, the package configures again.
  ProgramResult mended = scratch.sh("dpkg --configure -a");
  EXPECT_EQ(0, mended.status) << mended.out << mended.err;
}

// The units' sandboxes leave each service what it needs: a dialogue on a
// connection, and the weekly update, whose first run replaces the package's
// sample callbook with the licence sample's few stations.
TEST(DebianPackage, TheServicesWorkInTheirUnitsSandboxes) {
  if (!can_make_scratch_roots() || !on_path("unshare") || !on_path("zip")) {
    GTEST_SKIP() << "a scratch root needs root and dpkg-deb, setpriv, nsenter, unshare; zip";
  }
  Package deb;
  ASSERT_FALSE(deb.path().empty()) << deb.log();
  TempDir dir;
  ScratchRoot scratch(dir.path(), deb.path());
  ASSERT_TRUE(scratch.ready()) << scratch.why();
  ProgramResult install = scratch.sh(
      "dpkg -i /tmp/torvel.deb && echo ';log=/var/log/torvel/torvel.log' >>/etc/torvel/torvel.CFG");
  ASSERT_EQ(0, install.status) << install.out << install.err;
  const std::string units = "/lib/systemd/system/";

  // A connection passed in on standard input and output, as Accept=yes does.
  const std::string service = read_file(scratch.path(units + "torvel@.service"));
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
  ASSERT_EQ(0, listen(listener, 1));
  ASSERT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size));
  int fd = testing::connect_loopback(ntohs(address.sin_port));
  ASSERT_GE(fd, 0);
  int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  ASSERT_GE(connection, 0);
  const std::vector<std::string> command =
      scratch.as_unit(service, words_of(value_of(service, "ExecStart=")));
  const std::string log = dir.file("dialogue.log");
  pid_t dialogue = fork();
  if (dialogue == 0) {
    dup2(connection, 0);
    dup2(connection, 1);
    int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(err, 2);
    std::vector<char*> args;
    for (const std::string& a : command) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(connection);
  std::string got;
  EXPECT_TRUE(testing::read_until(fd, "F quit, B bye >\r\n", &got)) << got << read_file(log);
  const std::string typed = "c\r\nqd2t\r\nb\r\n";
  ASSERT_EQ(static_cast<ssize_t>(typed.size()), write(fd, typed.data(), typed.size()));
  EXPECT_TRUE(testing::read_until(fd, "thank you for using the callbook.\r\n", &got))
      << got << read_file(log);
  EXPECT_NE(std::string::npos, got.find("333 OLD FORGE ROAD\r\n")) << got;
  close(fd);
  int status = -1;
  waitpid(dialogue, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << read_file(log);
  EXPECT_TRUE(fs::exists(scratch.path("/var/lib/torvel/dialogue/GUEST.1")));

  // The weekly update as the timer starts it, on the licence sample.
  ProgramResult zipped = run_program_for(
      60, scratch.as_user("torvel", {"/bin/sh", "-c",
                                     "cd /usr/share/torvel/uls-sample && "
                                     "zip -q /var/lib/torvel/amateur.zip EN.dat HD.dat AM.dat HS.dat"}));
  ASSERT_EQ(0, zipped.status) << zipped.err;
  const std::string job = read_file(scratch.path(units + "torvel-update.service"));
  ProgramResult update =
      run_program_for(300, scratch.as_unit(job, words_of(value_of(job, "ExecStart="))));
  EXPECT_EQ(0, update.status) << update.out << update.err;
  EXPECT_NE(std::string::npos, update.out.find("torvel-update: callbook updated from "
                                               "/var/lib/torvel/amateur.zip: 19 stations"))
      << update.out;
  EXPECT_NE("callbook.sample", fs::read_symlink(scratch.path("/var/lib/torvel/callbook")));
  EXPECT_NE(std::string::npos,
            read_file(scratch.path("/var/log/torvel/torvel.log")).find("callbook updated from"));
}

}  // namespace
}  // namespace torvel
