/*
 * Installs font set-up and release as service callbacks to run later, while console variables
 * register immediately.
 */
#include "Render/TablesWiring.h"

#include "Misc/Services.h"
#include "Render/GameFont.h"
#include "Render/TextTables.h"
#include "Render/TextureTables.h"

void WireTableServices() {
  SetService(g_App.render.initFonts, [] { return InitStartupFonts(); });
  SetService(g_App.render.removeFonts, [] { ReleaseGameFonts(); });
  RegisterTableConsoleVars();
}
