#pragma once
// Engine-wide settings that scripts and the start-up configuration script read
// and write. They are plain globals; the developer console reaches them through
// RegisterScriptConsoleVars. Main thread only.
#include <cstdint>
#include <string>

#include "Misc/LevelFlags.h"  // the global flags, LevelFlags

// "scripts_update": bound scripts take their turns only while this is set.
extern uint8_t ScriptsUpdate;
// "scripts_reload": 1 reloads the cached script texts, 2 runs the start-up
// configuration script; the script factory sets it back to 0.
extern uint8_t ScriptsReload;
// The debug mode "debug" is g_ScriptDebugMode (PhysX/DebugQueues.h): script
// texts and errors are drawn only in mode 3.
extern uint8_t GodMode;       // "god"
extern int32_t DisableAI;     // "disable_ai"
// "fps", "wide" and "fov" are ShowFps, WideScreen and GameFov of the core
// (Misc/SharedState.h), which the renderer reads.
// The second field-of-view value beside "fov", degrees (45 after the one-time start).
extern float SecondFov;
// "slowmomult" (SlowMoMult), the frame time (FrameTime), the last key-down
// (LastKey) and getFrameTime belong to the core (Misc/SharedState.h,
// Misc/FrameTime.h).

// Set by the time-slowing ability while slow time runs.
extern uint8_t HeroSlowTimeActive;

// Item ids of the hero's grenade and of the other persons' grenades.
extern int32_t HeroGrenadeToolId;    // 9940
extern int32_t PersonGrenadeToolId;  // 40
// The second grenades of the hero and of the other persons.
extern int32_t HeroGrenadeToolId2;    // 9941
extern int32_t PersonGrenadeToolId2;  // 41

// A script holds the view at a way point ("setCameraNodeView"): while active,
// the eye is that way point's and the hero's movement is held. A level load
// lets it go.
struct CameraNodeViewState {
  uint8_t active = 0;
  int32_t node = -1;
};
extern CameraNodeViewState CameraNodeView;
// The eye of the held view: false while none is held or the way point is gone.
bool CameraNodeEye(float eye[3]);

// The mouse-cursor offsets the cursor drawing adds.
extern int32_t CursorOffsets[2];


// The level name scripts set and read (at most 511 characters).
constexpr int LEVEL_NAME_SIZE = 512;
extern char ScriptLevelName[LEVEL_NAME_SIZE];

// Registers "scripts_update", "scripts_reload", "debug", "god", "disable_ai",
// "fps", "wide" and "fov" with the developer console.
void RegisterScriptConsoleVars();

// The frame time clamped to [0.0001, 0.1]; a value that is not a number is
// returned unchanged.
float ClampFrameTime(float t);
// The hero's own frame time: FrameTime divided by "slowmomult" while slow time
// runs, then clamped.
float GetHeroFrameTime();

// A level change asked for while a script runs is kept here and carried out by
// the frame loop after the game update, so that the script factory running the
// script is not destroyed under it. The name is copied.
void RequestLevelChange(const std::string& levelName);
// Takes the pending request (true and the name) or returns false.
bool TakePendingLevelChange(std::string* levelName);
