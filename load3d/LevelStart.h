#pragma once
// The level world's part of a level load's last steps: the game clock's start
// record, the control-block flag, the level's colour tint and what follows
// the load (the weapon kick of the old level forgotten).
#include <cstdint>

// When the level began, from the system clock in milliseconds: the started
// flag, the start minute and the level's start second.
struct LevelStartClock {
  uint8_t started = 0;
  uint32_t startMinute = 0;
  uint32_t startSecond = 0;
};
extern LevelStartClock g_LevelStartClock;

// The level's colour tint (A8R8G8B8, 0: none); each level load clears it.
extern uint32_t LevelColourTint;

void StartGameClock(uint32_t systemMilliseconds);
// Cleared at every level load: the tint and the control block.
void ResetLevelStartState();
void AfterLevelLoaded();

// Sets level{startGameClock, afterLevelLoaded, levelColourTint}.
void WireLevelStartServices();
