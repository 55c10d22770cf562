#include <gtest/gtest.h>

#include <string>

#include "base/call_sign.h"

namespace torvel {
namespace {

// One station, one place: the SSID is read as a number, so every way of
// writing it names the same dialogue file.
TEST(CallSign, DialogueFileNameReadsTheSsidAsANumber) {
  struct Case {
    const char* call;
    const char* name;  // nullptr: refused
  } cases[] = {
      {"Q1ABC-1", "Q1ABC.1"},   {"Q1ABC-01", "Q1ABC.1"}, {"q1abc-07", "q1abc.7"},
      {"Q1ABC-15", "Q1ABC.15"}, {"GUEST-99", "GUEST.99"}, {"GUEST-09", "GUEST.9"},
      {"Q1ABC", "Q1ABC"},       {"Q1ABC-0", "Q1ABC"},     {"Q1ABC-00", "Q1ABC"},
      {"QQQQQQQQ-10", "QQQQQQQQ.10"},
      {"Q1ABC-100", nullptr},   {"Q1ABC-", nullptr},      {"Q1ABC-+1", nullptr},
      {"Q1ABC- 1", nullptr},    {"Q1ABC.1", nullptr},     {"-1", nullptr},
      {"", nullptr},            {"QQQQQQQQQ", nullptr},   {"Q1ABC-1-2", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    char name[kLongestDialogueName + 1] = "x";
    EXPECT_EQ(dialogue_file_name(c.call, name, sizeof name), c.name != nullptr);
    EXPECT_EQ(std::string(name), c.name ? c.name : "");
  }
  // Too small a buffer for the longest name is refused even for a short one.
  char small[kLongestDialogueName] = "x";
  EXPECT_FALSE(dialogue_file_name("Q1ABC", small, sizeof small));
  EXPECT_EQ(std::string(small), "");
}

}  // namespace
}  // namespace torvel
