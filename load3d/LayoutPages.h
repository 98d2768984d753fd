#pragma once
// The full-screen pages a level's triggers open (the choice page and the three
// keypad pages): the level file names each page's picture and, for the keypad
// pages, its code with one line per page:
//   LAYOUT k "picture" tile tile ...
// k is the page kind 1..4, the picture a path in the game folder and the
// tiles the code's tile ids (three for kinds 2 and 4, five for kind 3).
#include <cstdint>
#include <string>

constexpr int LAYOUT_KINDS = 5;  // kinds 1..4; entry 0 unused
constexpr int LAYOUT_CODE_MAX = 5;

struct LayoutPage {
  std::string picture;  // empty: the level gives none
  int32_t code[LAYOUT_CODE_MAX] = {};
  int32_t codeLength = 0;
};
extern LayoutPage g_LayoutPages[LAYOUT_KINDS];

class LevelDescription;
// Every "LAYOUT" line of a description file (a later line for a kind wins;
// a line with a kind outside 1..4, no picture or a tile outside 300..327 is
// refused and logged). Pages the file does not give are emptied.
void ReadLayoutPages(const LevelDescription& d);
// One line's values (after the keyword); false when refused.
bool ParseLayoutLine(const std::string& values, int32_t* kind, LayoutPage* page);
