// The output writer past its buffer in a whole run: a search that prints far
// more than the buffer holds reaches the host whole and in order.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "run/dialogue_record.h"
#include "tests/support/catalogue_text.h"
#include "tests/support/installation.h"
#include "tests/support/menus.h"

namespace torvel {
namespace {

// The initial search prints every record of a common name in one run, far
// more than the buffer holds; the host must get exactly what the call-sign
// lookup prints for each of those records, one after the other.
class LongOutput : public testing::Installation {
 protected:
  std::string type(const std::vector<std::string>& words) {
    // Every step as the host's second: the host ends a dialogue past 50 of them.
    testing::ProgramResult r = step("Q1ABC-7", "1", "0", words, {"TORVEL_CLOCK_YEAR=2026"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, "");
    return r.out;
  }
  void resume(int state) {
    std::string bytes = dir.read("dlg/Q1ABC.7");
    DialogueRecord record =
        decode_dialogue_record(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    record.menu_state = static_cast<uint16_t>(state);
    uint8_t out[kDialogueRecordSize];
    encode_dialogue_record(record, out);
    dir.write("dlg/Q1ABC.7", std::string(reinterpret_cast<char*>(out), sizeof out));
  }
};

TEST_F(LongOutput, InitialSearchWithManyMatchesPrintsEveryRecord) {
  std::ostringstream records, whitepages;
  std::vector<std::string> calls;
  for (int i = 0; i < 100; ++i) {
    std::string call = std::string("Q") + char('1' + i % 9) + "A" + char('A' + i / 9) +
                       char('A' + i % 26);
    calls.push_back(call);
    records << call << ",SMITH,,JOHN,Q,85123,90045,96031," << i << " MAIN ST,ANYTOWN,PA,12345,E,"
            << "Q0OLD" << i << ",REMARKS OF STATION " << i << " " << std::string(60, 'R') << "\n";
    if (i % 2 == 0) whitepages << call << " White-pages text of station " << i << "\n";
  }
  // A later name, so that the search ends on it and not at the end of the file.
  records << "Q9ZZZ,TAYLOR,,ANN,,85123,90045,96031,1 HIGH ST,ANYTOWN,PA,12345,E,,\n";
  build_callbook(records.str(), whitepages.str());
  testing::CatalogueText text(dir.file("msg/english.txt"), dir.file("host/HOST.CFG"));
  const std::string call_prompt = text.message(testing::menu(CallSignMenu).prompt);

  ASSERT_EQ(step("Q1ABC-7", "0").status, 1);
  resume(CallSignMenu);
  std::string expected;
  for (const std::string& call : calls) {
    std::string shown = type({call});
    ASSERT_GT(shown.size(), call_prompt.size());
    ASSERT_EQ(shown.substr(shown.size() - call_prompt.size()), call_prompt);
    expected += shown.substr(0, shown.size() - call_prompt.size());
  }
  expected += text.message(testing::menu(SurnameMenu).prompt);
  ASSERT_GT(expected.size(), 2u * 8192);  // past the writer's buffer, more than once

  resume(SurnameMenu);
  type({"smith"});
  type({"john"});
  EXPECT_EQ(type({"q"}), expected);
}

}  // namespace
}  // namespace torvel
