// The user interface's checks in the real game, by name:
//   kavel_uicheck GAME_FOLDER CHECK [arguments]
// "huds": the HUDs of the game modes (tests/interface/UiCheckHuds.cpp).
#include <cstdio>
#include <cstring>
#include <string>

int RunUiCheckHuds(const std::string& gameFolder, int argc, char** argv);

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kavel_uicheck GAME_FOLDER CHECK [arguments]\n");
    return 2;
  }
  if (std::strcmp(argv[2], "huds") == 0) return RunUiCheckHuds(argv[1], argc - 3, argv + 3);
  std::fprintf(stderr, "kavel_uicheck: no check named %s\n", argv[2]);
  return 2;
}
