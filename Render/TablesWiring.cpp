#include "Render/TablesWiring.h"

#include "Misc/Services.h"
#include "Render/GameFont.h"
#include "Render/TextureTables.h"

void WireTableServices() {
  SetService(g_App.initFonts, [] { return InitStartupFonts(); });
  SetService(g_App.removeFonts, [] { ReleaseGameFonts(); });
  RegisterTableConsoleVars();
}
