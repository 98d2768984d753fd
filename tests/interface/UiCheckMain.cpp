// kavel_uicheck GAME_FOLDER MODE: the in-game screens' checks on the demo game
// (see UiCheck.h). Each mode is a function of its own file; the last line of a
// mode's output names what it showed.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/interface/UiCheck.h"

namespace {

struct Mode {
  const char* name;
  int (*run)(const std::string& gameDir);
};
const Mode kModes[] = {{"screens", RunUiCheckScreens}};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3)
    for (const Mode& m : kModes)
      if (std::strcmp(argv[2], m.name) == 0) return m.run(std::filesystem::absolute(argv[1]).string());
  std::fprintf(stderr, "usage: kavel_uicheck GAME_FOLDER MODE (modes:");
  for (const Mode& m : kModes) std::fprintf(stderr, " %s", m.name);
  std::fprintf(stderr, ")\n");
  return 2;
}
