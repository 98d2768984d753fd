// Switches the sound on in the configuration of the game folder it runs in,
// through the game's own configuration reader and writer:
//   kavel_setsoundon
// Exits 1 when the configuration cannot be saved.
#include <cstdio>

#include "App/Config.h"
#include "Misc/GameConfig.h"

int main() {
  LoadConfig();
  GameConfig.soundOn = 1;
  if (!SaveConfig(GameConfig.dialogShown)) {
    std::fprintf(stderr, "kavel_setsoundon: the configuration was not saved\n");
    return 1;
  }
  return 0;
}
