// kavel_uicheck GAME_FOLDER MODE [arguments]: the interface's checks in the
// real game (see UiCheck.h). Each mode is a function of its own file; the last
// line of a mode's output names what it showed.
//   "screens": the in-game screens (UiCheckScreens.cpp);
//   "huds" [mode]: the HUDs of the game modes (UiCheckHuds.cpp).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/interface/UiCheck.h"

int RunUiCheckHuds(const std::string& gameFolder, int argc, char** argv);

int main(int argc, char** argv) {
  if (argc >= 3) {
    const std::string game = std::filesystem::absolute(argv[1]).string();
    if (argc == 3 && std::strcmp(argv[2], "screens") == 0) return RunUiCheckScreens(game);
    if (std::strcmp(argv[2], "huds") == 0) return RunUiCheckHuds(argv[1], argc - 3, argv + 3);
  }
  std::fprintf(stderr, "usage: kavel_uicheck GAME_FOLDER MODE [arguments] (modes: screens, huds [mode])\n");
  return 2;
}
