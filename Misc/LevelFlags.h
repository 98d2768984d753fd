#pragma once
// The game's story and puzzle state: the global flags (kept for the whole game,
// saved with it) and the local flags of the level that is loaded (cleared when
// a new level loads). Triggers, trigger actions, scripts, portals and persons
// read and write them.
#include <cstdint>

constexpr int LEVEL_FLAG_COUNT = 2048;
constexpr int LOCAL_FLAG_COUNT = 1024;
extern int32_t LevelFlags[LEVEL_FLAG_COUNT];       // the global flags
extern int32_t LocalLevelFlags[LOCAL_FLAG_COUNT];  // the level's own flags

// Writes one flag; an index outside its table is refused (false) and logged.
bool SetGlobalFlag(int32_t index, int32_t value);
bool SetLocalFlag(int32_t index, int32_t value);
void ClearLocalFlags();
