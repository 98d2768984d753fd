// Sets "deffered" in the configuration of the game folder it runs in, through
// the game's own configuration reader and writer:
//   kavel_setdeffered VALUE
// Exits 1 when the value is not 0 to 255 or the configuration cannot be saved.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "App/Config.h"
#include "Misc/GameConfig.h"

int main(int argc, char** argv) {
  char* end = nullptr;
  const long value = argc == 2 ? std::strtol(argv[1], &end, 10) : -1;
  if (argc != 2 || !end || *end || value < 0 || value > 255) {
    std::fprintf(stderr, "usage: kavel_setdeffered VALUE (0 to 255)\n");
    return 1;
  }
  LoadConfig();
  GameConfig.deffered = uint8_t(value);
  if (!SaveConfig(GameConfig.dialogShown)) {
    std::fprintf(stderr, "kavel_setdeffered: the configuration was not saved\n");
    return 1;
  }
  return 0;
}
