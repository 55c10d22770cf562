// A whole installation in a temporary directory, for running the built
// programs as the host does: bin/torvel with its configuration beside it, a
// host configuration, INF.SYS with four users, an English (numbered) and a
// German catalogue, a dialogue directory, and a callbook built by
// torvel-mkbook on request.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace torvel::testing {

class Installation : public ::testing::Test {
 protected:
  void SetUp() override;

  std::string program() const { return dir.file("bin/torvel"); }

  // Writes the program configuration (at `where`, below the directory).
  void program_config(const std::string& dialogue_dir, const std::string& where = "bin/torvel.CFG",
                      const std::string& layout = "current", int list_limit = 10);

  // Builds the callbook and the white pages with torvel-mkbook; extra
  // arguments go to the builder (--layout old, --block-size N).
  void build_callbook(const std::string& records, const std::string& whitepages,
                      const std::vector<std::string>& extra = {});

  // One host step: call, sequence, "0", record number, then the typed words.
  ProgramResult step(const std::string& call, const std::string& sequence,
                     const std::string& record = "0", std::vector<std::string> words = {},
                     const std::vector<std::string>& env = {});

  // Marks the dialogue file (below the directory) as the run of `sequence`
  // saved it, so that a step may jump to the next number, as a host that
  // had taken every line between would.
  void saved_at(const std::string& dialogue_file, int sequence);

  // What the user is told when a file cannot be opened: the failure end
  // alone (the path goes to the sysop's log).
  static std::string failure(const std::string& /*path*/) { return "<27>\n"; }

  TempDir dir;
};

}  // namespace torvel::testing
