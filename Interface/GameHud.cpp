#include "Interface/GameHud.h"

// The game modes' HUDs draw here; none is built yet.
void DrawGameHud() {}
