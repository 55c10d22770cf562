// The installed tree: `cmake --install` of this build into a temporary
// prefix, and the programs, manual pages and sample installation run from
// there, as a sysop who installed the package would run them.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace torvel {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;
using testing::run_program;
using testing::TempDir;

const std::string kVersion = TORVEL_PACKAGE_VERSION;
// The tools that must be there at the least. The help and version test goes through whatever is in
// bin, so a new tool is tested without being added here.
const std::vector<std::string> kTools = {"torvel-host", "torvel-mkbook", "torvel-import",
                                         "torvel-mkusers"};
const std::vector<std::string> kPages = {"torvel",        "torvel-host",    "torvel-mkbook",
                                         "torvel-import", "torvel-mkusers", "torvel-check"};

// Runs a program found along PATH; status 127 when it is not there.
ProgramResult run_from_path(const std::vector<std::string>& argv, const std::string& cwd = "",
                            const std::vector<std::string>& env = {}) {
  // The shell takes argv[0] as $0 and the rest as "$@", so {"ldd", file} runs as ldd with one
  // argument, and blanks in a path survive the quoting. exec looks the name up along PATH and the
  // shell ends with 127 when it finds nothing.
  std::vector<std::string> shell = {"/bin/sh", "-c", "exec \"$0\" \"$@\""};
  shell.insert(shell.end(), argv.begin(), argv.end());
  return run_program(shell, cwd, env);
}

// The words of a rendered page with single blanks between them, as one line.
std::string squeezed(const std::string& text) {
  std::istringstream in(text);
  std::string out;
  for (std::string word; in >> word;) out += (out.empty() ? "" : " ") + word;
  return out;
}

// Gives bare file names without their directory. A set keeps them sorted, so loops over it run in
// the same order on any file system.
std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

class Installed : public ::testing::Test {
 protected:
  // Each test installs into a prefix of its own inside dir, so nothing one test writes there can
  // reach another.
  void SetUp() override {
    ProgramResult r =
        run_program({TORVEL_CMAKE_COMMAND, "--install", TORVEL_BUILD_DIR, "--prefix", prefix()});
    ASSERT_EQ(0, r.status) << r.out << r.err;
  }

  std::string prefix() const { return dir.file("usr"); }
  std::string bin(const std::string& name) const { return prefix() + "/bin/" + name; }
  std::string page(const std::string& name) const {
    return prefix() + "/share/man/man1/" + name + ".1.gz";
  }

  TempDir dir;
};

TEST_F(Installed, EveryToolAnswersHelpAndVersion) {
  std::set<std::string> programs = names_in(prefix() + "/bin");
  for (const std::string& tool : kTools) EXPECT_TRUE(programs.count(tool)) << tool;
  ASSERT_TRUE(programs.count("torvel"));
  // torvel is left out because it has no --help of this form; its usage text has a test of its
  // own.
  programs.erase("torvel");
  // Every program installed, including those added later, keeps the rule.
  for (const std::string& tool : programs) {
    ProgramResult help = run_program({bin(tool), "--help"});
    EXPECT_EQ(0, help.status) << tool << help.err;
    // rfind with position 0 matches at the start of the text or not at all. The blank after the
    // name keeps a longer name from passing.
    EXPECT_EQ(0u, help.out.rfind("Usage: " + tool + " ", 0)) << tool << ": " << help.out;
    ProgramResult version = run_program({bin(tool), "--version"});
    EXPECT_EQ(0, version.status) << tool << version.err;
    EXPECT_EQ(tool + " " + kVersion + "\n", version.out) << tool;
  }
}

TEST_F(Installed, TheProgramGivesItsUsageText) {
  ProgramResult usage = run_program({bin("torvel")});
  EXPECT_EQ(0, usage.status);
  EXPECT_EQ("\nTORVEL.EXE Version " + kVersion + "\n\nIncorrect usage, please see doc file.\n\n",
            usage.out);
  EXPECT_EQ("", usage.err);
}

TEST_F(Installed, TheProgramNeedsNoSharedLibrary) {
  if (TORVEL_SANITIZED) GTEST_SKIP() << "the sanitizer build links torvel dynamically";
  ProgramResult ldd = run_from_path({"ldd", bin("torvel")});
  if (ldd.status == 127) GTEST_SKIP() << "ldd is not installed";
  // For a static program ldd gives this message, often on the error output and with a failing
  // status, so both streams are searched and the status is not checked.
  EXPECT_NE(std::string::npos, (ldd.out + ldd.err).find("not a dynamic executable"))
      << ldd.out << ldd.err;
}

TEST_F(Installed, EveryProgramHasAManualPageThatRendersCleanly) {
  for (const std::string& program : names_in(prefix() + "/bin")) {
    EXPECT_TRUE(fs::exists(page(program))) << program << " has no manual page";
  }
  // The loop above starts from the programs and this one from the list of pages, so a page missing
  // from the package is noticed even if its program is not in bin.
  for (const std::string& name : kPages) {
    ASSERT_TRUE(fs::exists(page(name))) << name;
    // --warnings sends formatting faults to the error output, which must stay empty. The fixed
    // width and locale keep the page the same on every machine.
    ProgramResult man =
        run_from_path({"man", "--warnings", "-l", page(name)}, "", {"MANWIDTH=80", "LC_ALL=C"});
    if (man.status == 127) GTEST_SKIP() << "man is not installed (Debian's man-db)";
    EXPECT_EQ(0, man.status) << name;
    EXPECT_EQ("", man.err) << name;
    // A rendered page starts with its title in upper case, as in "TORVEL-HOST(1)".
    std::string upper;
    for (char c : name) upper += static_cast<char>(toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(0u, man.out.rfind(upper + "(1)", 0)) << name << ": " << man.out.substr(0, 80);
    EXPECT_NE(std::string::npos, man.out.find("SYNOPSIS")) << name;
  }
  // The usage text sends the user to a doc file: the program's page says it is that.
  std::string torvel = squeezed(run_from_path({"man", "-l", page("torvel")}, "", {"LC_ALL=C"}).out);
  EXPECT_NE(std::string::npos,
            torvel.find("This page is the doc file that its usage text, \"Incorrect usage, please "
                        "see doc file.\", refers to."))
      << torvel;
}

TEST_F(Installed, ACopyOfTheSampleServesADialogue) {
  const std::string sample = prefix() + "/share/torvel/sample";
  // A sample that names the build tree would work here and nowhere else.
  for (const char* config : {"/torvel.CFG", "/host/HOST.CFG"}) {
    std::ostringstream text;
    text << std::ifstream(sample + config).rdbuf();
    EXPECT_EQ(std::string::npos, text.str().find(TORVEL_BUILD_DIR)) << config;
  }
  // A dialogue writes into its directory, so it runs on a copy; the last check of this test
  // depends on the installed sample staying untouched.
  const std::string copy = dir.file("node");
  ASSERT_EQ(0, run_program({"/bin/cp", "-R", sample, copy}).status);

  // The input looks up a call sign, then a state and city, and ends with "b". The session must
  // close by itself with status 0.
  ProgramResult r = run_program({bin("torvel-host"), "--dir", copy, "Q3GHI-5"}, "", {},
                                "c\nqd2t\ns\npa\nkestrel hill\nb\n");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  for (const char* seen : {"Welcome Q3GHI to the callbook of Q9BBS.",  // found in INF.SYS by call
                           "KESTREL HILL, PA 17372\nLicensed: November 17, 2001\n",
                           "QD2T     A   PIA X TENSBY JR\n",
                           "73 de Q9BBS - thank you for using the callbook.\n"}) {
    EXPECT_NE(std::string::npos, r.out.find(seen)) << seen << "\n" << r.out;
  }
  // The dialogue's file is named after the caller, with the "-5" of Q3GHI-5 turned into the
  // extension.
  EXPECT_TRUE(fs::exists(copy + "/dialogue/Q3GHI.5"));
  EXPECT_TRUE(names_in(sample + "/dialogue").empty()) << "the installed sample was written to";
}

// The mailbox's installer runs where cmake --install put it, as a program,
// and finds the installed catalogues: the French one for FRANCAIS.
TEST_F(Installed, TheMailboxInstallerRunsFromTheInstalledTree) {
  const std::string script = prefix() + "/share/torvel/deploy/mailbox/install.sh";
  ASSERT_EQ(access(script.c_str(), X_OK), 0) << script << " is not executable";
  dir.write("fbb.conf", "callsign = Q8BBS\nconfig = " + dir.file("etc") + "\npg = " +
                            dir.file("pg") + "\n");
  dir.write("etc/langue.sys", "2 1 1\nENGLISH\nFRANCAIS\n");
  const passwd* me = getpwuid(geteuid());
  ASSERT_NE(me, nullptr);
  ProgramResult r = run_program({script, bin("torvel"), me->pw_name}, "",
                                {"FBB_CONF=" + dir.file("fbb.conf"), "DESTDIR=" + dir.file("root")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("no catalogue"), std::string::npos) << r.out;
  EXPECT_NE(dir.read("root/opt/torvel-mailbox/french.txt").find("\nBienvenue sur le callbook"),
            std::string::npos);
}

// The mailbox's installer, staged under a root of its own: the catalogue list
// of torvel.CFG follows the mailbox's langue.sys, the n-th language there
// catalogue n; a language without a catalogue of Torvel's gets language 0's,
// and the installer says so.
TEST(MailboxInstall, CataloguesFollowTheMailboxsLanguageList) {
  TempDir dir;
  dir.write("fbb.conf", "callsign = q8bbs.test\ndata = /srv/fbb\ncity = Elsewhere \nconfig = " +
                            dir.file("etc") + "\npg = " + dir.file("pg") + "\n");
  dir.write("etc/langue.sys",
            "# languages, buffers, default\n3 1 1\n#\nENGLISH\nFRANCAIS\nESPANOL\n#\nF*\t2\n");
  const passwd* me = getpwuid(geteuid());
  ASSERT_NE(me, nullptr);
  ProgramResult r = run_program(
      {"/bin/sh", std::string(TORVEL_SOURCE_DIR) + "/deploy/mailbox/install.sh",
       std::string(TORVEL_BUILD_DIR) + "/bin/torvel", me->pw_name},
      "", {"FBB_CONF=" + dir.file("fbb.conf"), "DESTDIR=" + dir.file("root")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Torvel has no catalogue for ESPANOL; its users get language 0's "
                       "(english.txt)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("torvel-check --user "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("--mailbox " + dir.file("etc")), std::string::npos) << r.out;

  const std::string lib = "/opt/torvel-mailbox/";
  std::vector<std::string> listed;
  std::istringstream config(dir.read("root" + lib + "torvel.CFG"));
  for (std::string line; std::getline(config, line);) {
    if (line.rfind(lib, 0) == 0 && line.size() > 4 && line.substr(line.size() - 4) == ".txt") {
      listed.push_back(line.substr(lib.size()));
    }
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"english.txt", "french.txt", "espanol.txt"}));
  EXPECT_NE(dir.read("root" + lib + "torvel.CFG").find("\n;log=/var/log/torvel-mailbox/"),
            std::string::npos);
  EXPECT_TRUE(fs::is_directory(dir.file("root/var/log/torvel-mailbox")));
  // HOST.CFG's counted lines 4, 5, 11 and 12 from the mailbox's own fbb.conf.
  std::vector<std::string> host;
  std::istringstream host_lines(dir.read("root" + lib + "HOST.CFG"));
  for (std::string line; std::getline(host_lines, line);) {
    if (line.rfind("#", 0) != 0) host.push_back(line);
  }
  ASSERT_GE(host.size(), 12u);
  EXPECT_EQ(host[3], "Q8BBS");
  EXPECT_EQ(host[4], "/srv/fbb/");
  EXPECT_EQ(host[10], "Q8BBS packet mailbox");
  EXPECT_EQ(host[11], "Elsewhere");
  // The greeting by first name ends its line, where a guest's empty one
  // leaves nothing amiss.
  const std::string english = dir.read("root" + lib + "english.txt");
  EXPECT_NE(english.find("\nWelcome to the callbook of $c, $U $I\n"), std::string::npos);
  EXPECT_EQ(dir.read("root" + lib + "espanol.txt"), english);
  EXPECT_NE(dir.read("root" + lib + "french.txt")
                .find("\nBienvenue sur le callbook de $c, $U $I\n"),
            std::string::npos);
  EXPECT_EQ(fs::read_symlink(dir.file("root" + dir.file("pg/torvel"))), lib + "torvel");
}

}  // namespace
}  // namespace torvel
