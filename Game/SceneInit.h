#pragma once
// The one-time scene start: run once after the device, the fonts and input
// exist and before the main loop. It leaves the run-long tables empty and
// ready, loads the shared textures, the HUD images and the cursors, makes the
// shaders, empties the scratch save slot, then loads a benchmark level, or the
// "-loadlevel" level and the menus, and starts the logo video.
#include <cstdint>
#include <string>
#include <vector>

#include "Render/SharedTextures.h"

// `levelFile` is the level named after "-loadlevel" ("": the level dialog
// chooses). Leaves MenuPageNumber at 1 (the front-end menu), or 0 when a
// benchmark level was loaded. Always 0: what fails is logged by the loaders it
// goes through.
int App_OneTimeSceneInit(const std::string& levelFile = std::string());
// "phizik": 0 at load, 1 once the one-time start has run (nothing else reads it).
extern int32_t ScenePhysicsStarted;
// Sets the oneTimeSceneInit service, and the shared textures' release ahead of
// the display's.
void WireSceneInit();
// The start-up HUD and menu images of slot 0 ("textures/Interface/hud.dds"),
// the classic HUD's in game mode 0.
void SetHudImages();
// While set, the steps the start runs itself are appended to it by name in
// the order they run, beside what the entries the start calls record (tests):
// "clearLevelTables", "clearDecals", "initToolsTable", "loadMainHero",
// "initDecalTextures", then "menu N" (the menus' page), "loadLevel 'name' mode"
// and "video file" (the logo).
extern std::vector<std::string>* SceneInitSteps;
// The level flags cleared; the first global one holds the chosen character class.
void ClearLevelTables();
// Loads one of the shared effect textures from its file as the start loads
// them all (a texture already in the slot is released first).
void LoadSharedEffectTexture(SharedEffectTexture slot);
// Deletes what saves/save999 holds (only inside that folder).
void WipeScratchSaveSlot();
