/*
 * Gives the process-wide state its storage and the values it holds until start-up or a later step
 * changes them. Most of it is plain variables without a lock. The completion flag and exit status
 * a tool worker leaves are atomic, and the tool status text goes through a setter and a getter
 * that share one mutex.
 */
#include "Misc/SharedState.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "Misc/AiSwitch.h"
#include "Misc/HeroJumpReset.h"
#include "Misc/ToolAiming.h"
#include "Platform/D3DFormat.h"

HWND g_hWnd = nullptr;
int32_t DisableAI = 0;
uint8_t HeroJumpResetRequest = 0;
// Indexed by tool id; ToolTakesAimingStance accepts 1 to 9999 and answers false outside that
// range.
std::bitset<10000> ToolAimingFlags;
uint8_t ShowFps = 0;
uint8_t WideScreen = 0;
float GameFov = 70.0f;
int32_t SseFlag = 0;  // the one-time start reads the processor's SSE bit
uint8_t WindowActive = 0;
int32_t QuitRequest = 0;
uint8_t ClosingFlag = 0;
uint8_t PhysicsOn = 0;
uint8_t DebugMode = 0;
uint8_t LoadLevelFlag = 0;
uint8_t MapBuildFlag = 0;
int32_t BatchBuildFlag = 0;
uint8_t TextureToolFlag = 0;
uint8_t AnmToolMode = 0;
uint8_t ToolWindowFlag = 0;
std::atomic<int32_t> WorkerDone{0};
char ToolStatusText[2][256] = {};
std::atomic<int32_t> ToolExitStatus{-1};
uint8_t VideoPlaying = 0;
uint8_t MapScreenOpen = 0;
StatsScreenState g_StatsScreen;
uint32_t LastKey = 0;
uint8_t QuickSaveBlock = 0;
int32_t TextLineHeight = 14;
std::string MapBuildSource;
std::string LoadLevelName;
std::string ToolFileName;
uint32_t TextureConverterFormat = D3DFMT_DXT1;
int32_t FrameLimit = 0;
uint8_t NoDialog = 0;
int32_t LevelLoadFailures = 0;
uint8_t ScreenshotAtEnd = 0;
uint8_t ScreenshotRequest = 0;

float SlowMoMult = 0.1f;
uint8_t SlowTimeFlag = 0;
uint8_t CombatSlow = 0;
float CombatSlowFactor = 1.0f;
float HeroSpeedFactor = 1.0f;
uint8_t LifeDrainShown = 0;
uint8_t g_ScriptDebugMode = 0;
float HdrCoeff = 1.0f;
uint8_t LaserEdit = 0;
uint8_t MultiCore = 0;
int32_t GameMode = 2;

namespace {
std::mutex g_toolStatusLock;
}

void SetToolStatusText(int line, const char* text) {
  if (line < 0 || line > 1) return;
  std::lock_guard<std::mutex> lock(g_toolStatusLock);
  // Cuts a text to 255 characters plus the terminator; null empties the line.
  std::snprintf(ToolStatusText[line], sizeof ToolStatusText[line], "%s", text ? text : "");
}

std::string GetToolStatusText(int line) {
  if (line < 0 || line > 1) return std::string();
  std::lock_guard<std::mutex> lock(g_toolStatusLock);
  // Copied while the lock is held, so the caller keeps no pointer into a buffer the worker may
  // rewrite.
  return std::string(ToolStatusText[line], strnlen(ToolStatusText[line], sizeof ToolStatusText[line]));
}
int32_t BenchmarkChoice = 0;
