// The twelve menus as a user meets them: the catalogue messages each one
// shows, the menu that F leads back to, and where a paged list falls back when
// it ends. Tests name what a run must print through this and the catalogue.
#pragma once

#include <cstdint>

#include "run/dialogue_record.h"
#include "run/messages.h"

namespace torvel::testing {

struct Menu {
  MenuState state;
  const char* name;
  Message prompt;  // printed whenever a run ends in this menu
  Message help;    // shown by H and ?; kNone: none
  int up;         // the menu F goes back to; -1: F ends the dialogue
  int list_ends;  // a menu that pages a list: where it goes when the list ends; else -1
};

inline constexpr Menu kMenus[] = {
    {MainMenu, "main", Message::kMainPrompt, Message::kMainHelp, -1, -1},
    {CallSignMenu, "call sign", Message::kCallSignPrompt, Message::kCallSignHelp, MainMenu, -1},
    {SurnameMenu, "surname", Message::kSurnamePrompt, Message::kSurnameHelp, MainMenu, -1},
    {SurnameMore, "more surnames", Message::kSurnameListPrompt, Message::kSurnameListHelp,
     SurnameMenu, SurnameMenu},
    {GivenNameMenu, "given name", Message::kGivenNamePrompt, Message::kGivenNameHelp,
     SurnameMenu, -1},
    {GivenNameMore, "more given names", Message::kGivenNameListPrompt, Message::kGivenNameHelp,
     GivenNameMenu, GivenNameMenu},
    {InitialPrompt, "initial", Message::kInitialPrompt, Message::kNone, -1, -1},
    {StateMenu, "state", Message::kStatePrompt, Message::kStateHelp, MainMenu, -1},
    {CityMenu, "city", Message::kCityPrompt, Message::kCityHelp, StateMenu, -1},
    {CityMore, "more of a city", Message::kCityListPrompt, Message::kCityListHelp, CityMenu,
     StateMenu},
    {ZipMenu, "ZIP code", Message::kZipPrompt, Message::kZipHelp, MainMenu, -1},
    {ZipMore, "more of a ZIP code", Message::kZipListPrompt, Message::kZipListHelp, ZipMenu,
     ZipMenu},
};

inline const Menu& menu(int state) { return kMenus[state]; }

// The four searches and the letters that open them from every other menu.
struct Search {
  char letter;
  MenuState state;
};
inline constexpr Search kSearches[] = {
    {'C', CallSignMenu}, {'N', SurnameMenu}, {'S', StateMenu}, {'Z', ZipMenu}};

}  // namespace torvel::testing
