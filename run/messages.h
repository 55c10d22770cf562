// The numbering of the message catalogue, a file format of its own: every
// sysop's catalogue holds its texts at these numbers.
//
// Block 1 holds the catalogue lines, one text each, numbered 1 to 18 (they
// are also the file's first text lines): the month names, then the labels of
// the full record display. Blocks 2 to 40 are the messages, numbered by block.
// Messages 38 to 40 came later: a catalogue that lacks them is told in
// English, by the program's own texts.
#pragma once

#include <cstdint>

namespace torvel {

enum class Message : int16_t {
  kNone = 0,  // no block: prints nothing
  kGreeting = 2,  // after the banner line when a dialogue starts
  kMainPrompt = 3,
  kMainHelp = 4,  // after the banner line
  kCallSignPrompt = 5,
  kCallSignHelp = 6,
  kSurnamePrompt = 7,
  kSurnameHelp = 8,
  kSurnameListPrompt = 9,  // after a page of surnames
  kSurnameListHelp = 10,
  kGivenNamePrompt = 11,
  kGivenNameHelp = 12,  // also the help of the given-name list
  kGivenNameListPrompt = 13,  // after a page of given names
  // Block 14 is not used.
  kInitialPrompt = 15,
  kFarewell = 16,
  kZipPrompt = 17,
  kZipHelp = 18,
  kZipListPrompt = 19,  // after a page of a ZIP code
  kZipListHelp = 20,
  kStatePrompt = 21,
  kStateHelp = 22,
  kCityPrompt = 23,
  kCityHelp = 24,
  kCityListPrompt = 25,  // after a page of a city
  kCityListHelp = 26,
  kFailureEnd = 27,  // the closing line of every failure
  kUnknownCommand = 28,
  kCannotOpen = 29,  // after the path of the file
  kNotInCallbook = 30,  // also text of no call-sign shape
  kCallSignChanged = 31,  // a forwarding record; the new call sign's answer follows
  kSurnameNotFound = 32,
  kGivenNameNotFound = 33,
  kNoZipCode = 34,  // a line that is neither a ZIP code nor a command
  kNothingMatches = 35,  // no such city or ZIP code, no record with the initial
  kCannotRead = 36,  // a callbook file cannot be read
  kNoWhitePages = 37,
  kSequenceLimit = 38,  // the dialogue has had its lines; it can be started again
  kPlaceLost = 39,  // the dialogue file was none of this program's; back at the main menu
  kStartedElsewhere = 40,  // another session of the call started the callbook; this one ends
};

enum class CatalogueLine : int16_t {
  kJanuary = 1,  // to 12, December: see month_line
  kFirstDateLabel = 13,
  kSecondDateLabel = 14,
  kThirdDateLabel = 15,
  kFirstTextLabel = 16,
  kSecondTextLabel = 17,
  kWhitePagesLabel = 18,
};

// The line of month 1 to 12. A date past its year's end decodes to month 13,
// which prints line 13 as the month, as the catalogues have always shown it.
inline CatalogueLine month_line(int month) {
  return static_cast<CatalogueLine>(static_cast<int>(CatalogueLine::kJanuary) + month - 1);
}

}  // namespace torvel
