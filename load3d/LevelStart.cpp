#include "load3d/LevelStart.h"

#include "Misc/Services.h"
#include "Platform/Window/Window.h"
#include "Misc/HeroRecords.h"

LevelStartClock g_LevelStartClock;
uint32_t LevelColourTint = 0;

void StartGameClock(uint32_t systemMilliseconds) {
  g_LevelStartClock.started = 1;
  g_LevelStartClock.startMinute = systemMilliseconds / 1000 / 60;
  g_LevelStartClock.startSecond = systemMilliseconds / 1000;
}

void ResetLevelStartState() {
  LevelColourTint = 0;
  ControlBlock = 0;
}

void AfterLevelLoaded() {
  // The weapon kick still decaying from the old level would turn the new
  // level's first view.
  g_ViewAngles.yawRecoil = g_ViewAngles.pitchRecoil = 0;
}

void WireLevelStartServices() {
  SetService(g_App.level.levelColourTint, [] { return LevelColourTint; });
}
