/*
 * Defines the settings globals and registers addresses of them with the console, so both work on
 * the same variables. The hero's frame time is derived anew on each call and ends in the shared
 * clamp. A level change waits in one private slot until it is taken.
 */
#include "LUA/ScriptSettings.h"

#include <cmath>

#include "App/AppState.h"
#include "LUA/ScriptRuntime.h"
#include "Misc/Console.h"
#include "PhysX/DebugQueues.h"
#include "persons/WayPoint.h"

uint8_t ScriptsUpdate = 1;
uint8_t ScriptsReload = 0;
uint8_t GodMode = 0;
// DisableAI ("disable_ai") is the core's (Misc/AiSwitch.h): the combat reads it too.
float SecondFov = 70.0f;
uint8_t HeroSlowTimeActive = 0;
int32_t HeroGrenadeToolId = 9940;
int32_t PersonGrenadeToolId = 40;
int32_t HeroGrenadeToolId2 = 9941;
int32_t PersonGrenadeToolId2 = 41;
int32_t CursorOffsets[2] = {0, 0};
CameraNodeViewState CameraNodeView;

bool CameraNodeEye(float eye[3]) {
  // The node is checked against the current table on each call; on failure eye keeps its old
  // contents.
  if (!CameraNodeView.active || CameraNodeView.node < 0 || size_t(CameraNodeView.node) >= g_WayPoints.size())
    return false;
  const WayPoint& w = g_WayPoints[size_t(CameraNodeView.node)];
  eye[0] = w.position.x, eye[1] = w.position.y, eye[2] = w.position.z;
  return true;
}
char ScriptLevelName[LEVEL_NAME_SIZE] = {};

namespace {
bool g_levelChangePending = false;
std::string g_levelChangeName;
}  // namespace

void RegisterScriptConsoleVars() {
  RegisterConsoleVar("scripts_update", &ScriptsUpdate);
  RegisterConsoleVar("scripts_reload", &ScriptsReload);
  RegisterConsoleVar("debug", &g_ScriptDebugMode);
  RegisterConsoleVar("god", &GodMode);
  RegisterConsoleVar("disable_ai", &DisableAI);
  RegisterConsoleVar("fps", &ShowFps);
  RegisterConsoleVar("wide", &WideScreen);
  RegisterConsoleVar("fov", &GameFov);
  RegisterConsoleVar("script_time_limit", &ScriptTimeLimit);
}

float ClampFrameTime(float t) {
  if (t > 0.1f) return 0.1f;
  if (t < 0.0001f) return 0.0001f;
  return t;  // NaN fails both comparisons and comes back as it is
}

float GetHeroFrameTime() {
  float t = FrameTime;
  // With FrameTime 0.02 and SlowMoMult 0.25 this gives 0.08; a quotient above 0.1 is cut by the
  // clamp.
  if (HeroSlowTimeActive) t /= SlowMoMult;
  return ClampFrameTime(t);
}

void RequestLevelChange(const std::string& levelName) {
  // There is one slot, so a second request before the take replaces the first.
  g_levelChangeName = levelName;
  g_levelChangePending = true;
}

bool TakePendingLevelChange(std::string* levelName) {
  if (!g_levelChangePending) return false;
  // Clearing the flag delivers a request once; a null levelName still consumes it and drops the
  // name.
  g_levelChangePending = false;
  if (levelName) *levelName = g_levelChangeName;
  g_levelChangeName.clear();
  return true;
}
