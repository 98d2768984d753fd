#pragma once
// The level's triggers: invisible volumes (rotated box, upright cylinder or
// sphere) with flag conditions and an optional time condition. A person
// entering the volume, the conditions alone, the time, a trigger timer, a
// placed model's hit, the hero's use or another trigger starts a trigger, and
// its list of up to 32 action steps runs (load3d/TriggerActions.cpp). Also the
// 256 trigger timers and the game calendar the triggers read.
//
// Everything runs on the main thread. Indices that come from data are checked
// against their tables; a bad one makes the operation do nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/D3DXMath.h"

constexpr size_t TRIGGER_RECORD_SIZE = 1424;
constexpr int TRIGGER_STEP_COUNT = 32;
constexpr int TRIGGER_CONDITION_COUNT = 16;
constexpr int TRIGGER_TIMER_COUNT = 256;
constexpr size_t TRIGGER_SCRIPT_NAME_SIZE = 131;

struct TriggerCondition {
  uint8_t kind = 0;  // 0 none, 1 global ==, 2 local ==, 3 global >=, 4 global <= (unsigned)
  uint32_t flagIndex = 0;
  uint8_t value = 0;
};

enum TriggerShape : uint8_t { TriggerBox = 0, TriggerCylinder = 1, TriggerSphere = 2 };

// One trigger. The record image (TRIGGER_RECORD_SIZE bytes, little-endian) is
// the layout of the scene file and of saved games; EncodeTrigger and
// DecodeTrigger are its one codec. Byte offsets: 0 disabled, 1 volumeArmed,
// 2 running, 4 centre, 16 boundsMin, 28 boundsMax, 40 yaw, 44 waitStart, 48
// waitLength, 52 step, 56 actionCode[32], 184 paramA[32], 312 paramB[32],
// 440 repeatCount, 444 heroOnly, 445 rearm, 446 fireOnLeave, 447
// personInside, 576 conditions (16 x 12 bytes: kind, flag index at +4, value
// at +8), 768 timeMinutes, 772 stayFlag, 788 conditionsOnVolume, 789
// specificPerson, 792 personIndex, 796 paramC[32], 924 delay[32], 1052
// volumeOff, 1053/1054 the entry hooks, 1055 conditionsAlone, 1056 shape,
// 1073 scriptName (char[131]), 1204 paramD[32], 1332 activator, 1336
// entryTime, 1340 stayTime, 1344 touchedThisFrame, 1348 worldToLocal (16
// floats, row vectors), 1412 radiusSq, 1416 waitDialog, 1417 waitFade, 1420
// fadeTarget. The bytes no field names are kept as read.
struct Trigger {
  uint8_t disabled = 0, volumeArmed = 0, running = 0;
  D3DXVECTOR3 centre{0, 0, 0}, boundsMin{0, 0, 0}, boundsMax{0, 0, 0};
  float yaw = 0;           // radians once loaded
  double waitStart = 0;    // seconds of the trigger clock at which the wait began (a float in the record)
  float waitLength = 0;    // seconds to wait before the next step; 0 none
  uint32_t step = 0;       // next step; 32 or more ends the list
  std::array<int32_t, TRIGGER_STEP_COUNT> actionCode{}, paramA{}, paramB{}, paramC{}, paramD{};
  std::array<uint32_t, TRIGGER_STEP_COUNT> delay{};  // < 1000 seconds, else (d - 1000) tenths
  int32_t repeatCount = 0;  // 0 none left, > 0 counts down, < 0 unlimited
  uint8_t heroOnly = 0, rearm = 0, fireOnLeave = 0, personInside = 0;
  std::array<TriggerCondition, TRIGGER_CONDITION_COUNT> conditions{};
  uint32_t timeMinutes = 0;
  int32_t stayFlag = 0;
  uint8_t conditionsOnVolume = 0, specificPerson = 0;
  uint32_t personIndex = 0;
  uint8_t volumeOff = 0, entryHookHero = 0, entryHookOther = 0, conditionsAlone = 0, shape = 0;
  std::string scriptName;
  int32_t activator = -1;
  float entryTime = 0, stayTime = 0;
  uint8_t touchedThisFrame = 0;
  D3DXMATRIX worldToLocal;
  float radiusSq = 0;
  uint8_t waitDialog = 0, waitFade = 0;
  int32_t fadeTarget = 0;
  std::vector<uint8_t> image;  // the record as read (keeps the unnamed bytes)
};

// The record image of a trigger, and a trigger from an image of `size` bytes
// (read over a zero-filled record; a longer image is cut). The script name is
// always terminated. No load preparation is done (saved games).
std::vector<uint8_t> EncodeTrigger(const Trigger& t);
Trigger DecodeTrigger(const uint8_t* image, size_t size);
// The scene file's preparation of a freshly read trigger: personInside 0,
// yaw to radians, bounds sorted, radiusSq, and for a box the bounds moved to
// the centre and worldToLocal.
void PrepareLoadedTrigger(Trigger& t);

extern std::vector<Trigger> g_Triggers;

struct TriggerTimer {
  int32_t active = 0;
  int32_t kind = 0;  // 0 set a global flag, 2 re-fire a trigger
  int32_t index = 0;
  int32_t value = 0;
  float lastTime = 0;
  float remaining = 0;
};
extern std::array<TriggerTimer, TRIGGER_TIMER_COUNT> g_TriggerTimers;

// The game calendar: year, month (1..12), day, hour, minute, second and the
// second before the last advance. Real month lengths (leap years included).
struct GameCalendar {
  float year = 2002, month = 9, day = 29, hour = 10, minute = 0, second = 0, previousSecond = 0;
};
extern GameCalendar g_GameCalendar;

// What the triggers read of the world: the frame's game time
// (g_FrameTiming.gameTime), the real-time clock in seconds for step waits
// (timeGetTime: the manual clock while one is on), the person table, the main
// hero, the camera eye and, while a camera path plays, the hero's movement
// body.
float TriggerWorldTime();
double TriggerClockNow();

bool CheckTriggerConditions(int32_t index, uint8_t* hasConditions = nullptr);
bool PointInTrigger(const D3DXVECTOR3& point, int32_t index);
// The shared firing rule (timers, placed-model hits, the hero's use, scripts):
// a valid index whose conditions hold; repeat count 0 stops, positive counts
// down; an idle trigger restarts at step 0; running 1. True when it fired.
bool FireTrigger(int32_t index);

void AddTriggerTimer(int32_t index, int32_t value, uint32_t delaySeconds, bool refire);
void UpdateTriggerTimers();
void ClearTriggerTimers();
// The calendar moved by the world time that passed (previous, current).
void AdvanceGameTime(float previousWorldTime, float worldTime);
// Days in a month of a year (1..12).
int DaysInMonth(int month, int year);

// One frame of the triggers: conditions, time, leave and person volume
// tests, then the action steps of every running trigger.
void UpdateTriggers();

// The scene's trigger records (g_Scene.triggers) become the level's triggers;
// the level's release empties them.
void SetupTriggers();
void ReleaseTriggers();

// Sets the trigger services (Misc/Services.h) and the game's trigger world.
void WireTriggerServices();
// The cut-scene camera of the trigger actions: eye and target at its two
// property zones. False while it is off or a zone is missing.
bool TriggerNodeCamera(D3DXVECTOR3* eye, D3DXVECTOR3* target);
// Groups keep a truce while the cut-scene camera is on or a multiplying fade
// darkens the screen.
bool GroupTruceActive();
