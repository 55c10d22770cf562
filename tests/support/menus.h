// The twelve menus as a user meets them: the catalogue messages each one
// shows, the menu that F leads back to, and where a paged list falls back when
// it ends. Tests name what a run must print through this and the catalogue.
#pragma once

#include <cstdint>

#include "driver/dialogue_record.h"

namespace torvel::testing {

struct Menu {
  MenuState state;
  const char* name;
  int prompt;     // message printed whenever a run ends in this menu
  int help;       // message of H and ?; 0: none
  int up;         // the menu F goes back to; -1: F ends the dialogue
  int list_ends;  // a menu that pages a list: where it goes when the list ends; else -1
};

inline constexpr Menu kMenus[] = {
    {MainMenu, "main", 3, 4, -1, -1},
    {CallSignMenu, "call sign", 5, 6, MainMenu, -1},
    {SurnameMenu, "surname", 7, 8, MainMenu, -1},
    {SurnameMore, "more surnames", 9, 10, SurnameMenu, SurnameMenu},
    {GivenNameMenu, "given name", 11, 12, SurnameMenu, -1},
    {GivenNameMore, "more given names", 13, 12, GivenNameMenu, GivenNameMenu},
    {InitialPrompt, "initial", 15, 0, -1, -1},
    {StateMenu, "state", 21, 22, MainMenu, -1},
    {CityMenu, "city", 23, 24, StateMenu, -1},
    {CityMore, "more of a city", 25, 26, CityMenu, StateMenu},
    {ZipMenu, "ZIP code", 17, 18, MainMenu, -1},
    {ZipMore, "more of a ZIP code", 19, 20, ZipMenu, ZipMenu},
};

inline const Menu& menu(int state) { return kMenus[state]; }

// The four searches and the letters that open them from every other menu.
struct Search {
  char letter;
  MenuState state;
};
inline constexpr Search kSearches[] = {
    {'C', CallSignMenu}, {'N', SurnameMenu}, {'S', StateMenu}, {'Z', ZipMenu}};

// Messages every menu may show.
inline constexpr int kFarewell = 16;
inline constexpr int kUnknownCommand = 28;

}  // namespace torvel::testing
