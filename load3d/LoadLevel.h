#pragma once
// Level loading: LoadLevel replaces the running level by another, or restarts
// the one that is loaded. It tears the previous level down, reads the level
// description file, loads the maps and the scene, has the game manager
// recreate its managers, binds the level scripts, restores a pending saved
// game and draws every texture once. The loading screen is drawn in between.
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/DataPath.h"
#include "load3d/LevelSettings.h"

// The steps of a load that other subsystems own are services of the table
// (Misc/Services.h); an unset one is skipped.

// Loads `levelFile` (a path containing the folder "levels", or a name relative
// to it). Mode 0 normal, 1 the level is chosen in the file dialog, which
// answers with `levelFile` when one is named (empty: none named). Returns
// whether a level is loaded at the end: false when the dialog was cancelled
// (nothing changed), or the level cannot be loaded: the name leaves the
// "levels" folder, the file cannot be opened, a map it names is missing or
// refused, or its scene is missing or damaged (a level that names no main map
// plays without one). A level
// that cannot be loaded is an error row naming the file and the cause, the
// player is told (a message box; standard error in a "-frames" run), what was
// loaded of it is released and LevelLoadFailures counts it.
bool LoadLevel(const std::string& levelFile, uint8_t mode);
// Why the last load failed ("" after a load that worked or was cancelled).
const std::string& LastLevelLoadError();
// The new-game flag: the next LoadLevel reads its level afresh, also when it
// is the level that is loaded (which otherwise only restarts), so that a new
// game after a death starts from the level's files. The load clears it.
extern uint8_t NewGameLoad;

// The first "levels/*.txt" of the data folder by name (the file dialog's
// answer without a display); empty when there is none.
std::string DefaultLevelChoice();

// The flag files of a level opened from the dialog: "flags/local.txt" and
// "flags/global.txt" ("index value" lines) preset the flags; the first call of
// the run also gives the main hero the tools of "flags/vesk_tools.txt".
void LoadLevelFlagFiles();
// Forgets that the tools file was read (a new run).
void ResetLevelFlagFileState();

// "infbullets": every level fills the weapon slots.
extern uint8_t InfBullets;
// Loading-progress steps of the last load.
extern int32_t LoadingProgressCounter;

// Fills the set-up the game manager makes the level's physics object with:
// the level's placed-model count and the physics values of the material
// table (restitution, static and dynamic friction of each of the 64
// materials, "PHYS_PARAMS"). Every creation of the game manager's objects for
// a level runs it first.
void PrepareGamePhysicsSetup();

// The common water sounds every level loads (-1 when missing): the splash
// of the hero's first frame in water and the underwater loop.
int32_t LevelWaterSplashSound();
int32_t LevelUnderwaterSound();

// Releases the loaded level (the game manager's objects, placed models,
// persons, maps, level textures and models) at exit, while the device exists.
void ReleaseLevel();

// Connects the level loader: the loading text of the map loader and the
// services `loadLevel` and `releaseLevel`.
void WireLevelLoading();
