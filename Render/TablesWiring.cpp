#include "Render/TablesWiring.h"

#include "App/AppState.h"
#include "Render/GameFont.h"
#include "Render/TextureTables.h"

void WireTableServices() {
  if (!g_App.initFonts) g_App.initFonts = [] { return InitStartupFonts(); };
  if (!g_App.removeFonts) g_App.removeFonts = [] { ReleaseGameFonts(); };
  RegisterTableConsoleVars();
}
