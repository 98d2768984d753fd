/*
 * Keeps the level's triggers and decides each frame which of them start. SetupTriggers decodes the
 * scene's records and prepares them; UpdateTriggers then takes each enabled trigger through the
 * time and condition start, the leave test and the volume test, which mark it running, and hands
 * over to RunTriggerAction for the action steps. FireTrigger and the timers are further ways to
 * start one. Timers, time conditions and stay times use the game time, while TriggerClockNow gives
 * real time. WireTriggerServices publishes the entry points in the services table.
 */
#include "load3d/Triggers.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Misc/ByteRecord.h"
#include "Misc/LevelFlags.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Platform/Window/Window.h"
#include "Render/Camera.h"
#include "Render/FrameTiming.h"
#include "Misc/HeroRecords.h"
#include "Platform/MathHelpers.h"
#include "Render/ScreenFade.h"
#include "load3d/PropertyZone.h"
#include "load3d/Scene.h"
#include "load3d/TriggerActions.h"
#include "persons/Persons.h"

// Triggers are named by their index here, which is also their index in the scene's list; timers
// and FireTrigger use it, so the order must not change while a level runs.
std::vector<Trigger> g_Triggers;
std::array<TriggerTimer, TRIGGER_TIMER_COUNT> g_TriggerTimers;
GameCalendar g_GameCalendar;

namespace {

using TriggerImage = ByteRecord<TRIGGER_RECORD_SIZE>;

// Byte offsets into the stored record. The step arrays lie 128 bytes apart (56, 184, 312, then
// 440), room for 32 entries of four bytes; C, the delays and D sit further on. Moving an offset
// breaks the reading of existing levels.
enum : size_t {
  kDisabled = 0, kVolumeArmed = 1, kRunning = 2, kCentre = 4, kBoundsMin = 16, kBoundsMax = 28, kYaw = 40,
  kWaitStart = 44, kWaitLength = 48, kStep = 52, kActionCode = 56, kParamA = 184, kParamB = 312,
  kRepeatCount = 440, kHeroOnly = 444, kRearm = 445, kFireOnLeave = 446, kPersonInside = 447,
  kConditions = 576, kTimeMinutes = 768, kStayFlag = 772, kConditionsOnVolume = 788, kSpecificPerson = 789,
  kPersonIndex = 792, kParamC = 796, kDelay = 924, kVolumeOff = 1052, kEntryHookHero = 1053,
  kEntryHookOther = 1054, kConditionsAlone = 1055, kShape = 1056, kScriptName = 1073, kParamD = 1204,
  kActivator = 1332, kEntryTime = 1336, kStayTime = 1340, kTouched = 1344, kWorldToLocal = 1348,
  kRadiusSq = 1412, kWaitDialog = 1416, kWaitFade = 1417, kFadeTarget = 1420
};

// Each entry is read as a 32-bit whole number and converted by value; the bits are not
// reinterpreted, so this does not suit a stored float.
template <typename T>
void ReadArray(const TriggerImage& r, size_t at, std::array<T, TRIGGER_STEP_COUNT>& out) {
  for (int i = 0; i < TRIGGER_STEP_COUNT; ++i) out[i] = T(r.u32(at + 4 * i));
}
template <typename T>
void WriteArray(TriggerImage& r, size_t at, const std::array<T, TRIGGER_STEP_COUNT>& in) {
  for (int i = 0; i < TRIGGER_STEP_COUNT; ++i) r.setU32(at + 4 * i, uint32_t(in[i]));
}

bool ValidTrigger(int32_t index) { return index >= 0 && size_t(index) < g_Triggers.size(); }

// The repeat rule: 0 refuses, a positive count is used up by one.
bool TakeRepeat(Trigger& t) {
  // A count of 2 allows two starts and then refuses. A negative count is not used up and allows
  // any number.
  if (t.repeatCount == 0) return false;
  if (t.repeatCount > 0) --t.repeatCount;
  return true;
}

}  // namespace

std::vector<uint8_t> EncodeTrigger(const Trigger& t) {
  TriggerImage r;
  // The kept image goes in first and the fields are written over it, so bytes that no field covers
  // come out as they were read.
  std::memcpy(r.bytes.data(), t.image.data(), std::min(t.image.size(), r.bytes.size()));
  r.setU8(kDisabled, t.disabled);
  r.setU8(kVolumeArmed, t.volumeArmed);
  r.setU8(kRunning, t.running);
  r.setVec3(kCentre, t.centre);
  r.setVec3(kBoundsMin, t.boundsMin);
  r.setVec3(kBoundsMax, t.boundsMax);
  r.setF32(kYaw, t.yaw);
  // Narrowed from double to the record's float: near 100000 seconds a float moves in steps of
  // about 0.008.
  r.setF32(kWaitStart, float(t.waitStart));
  r.setF32(kWaitLength, t.waitLength);
  r.setU32(kStep, t.step);
  WriteArray(r, kActionCode, t.actionCode);
  WriteArray(r, kParamA, t.paramA);
  WriteArray(r, kParamB, t.paramB);
  WriteArray(r, kParamC, t.paramC);
  WriteArray(r, kParamD, t.paramD);
  WriteArray(r, kDelay, t.delay);
  r.setI32(kRepeatCount, t.repeatCount);
  r.setU8(kHeroOnly, t.heroOnly);
  r.setU8(kRearm, t.rearm);
  r.setU8(kFireOnLeave, t.fireOnLeave);
  r.setU8(kPersonInside, t.personInside);
  for (int i = 0; i < TRIGGER_CONDITION_COUNT; ++i) {
    // Twelve bytes per condition with the flag index aligned to four: condition 3 starts at 576 +
    // 36 = 612, with its flag index at 616 and its value at 620.
    const size_t at = kConditions + 12 * i;
    r.setU8(at, t.conditions[i].kind);
    r.setU32(at + 4, t.conditions[i].flagIndex);
    r.setU8(at + 8, t.conditions[i].value);
  }
  r.setU32(kTimeMinutes, t.timeMinutes);
  r.setI32(kStayFlag, t.stayFlag);
  r.setU8(kConditionsOnVolume, t.conditionsOnVolume);
  r.setU8(kSpecificPerson, t.specificPerson);
  r.setU32(kPersonIndex, t.personIndex);
  r.setU8(kVolumeOff, t.volumeOff);
  r.setU8(kEntryHookHero, t.entryHookHero);
  r.setU8(kEntryHookOther, t.entryHookOther);
  r.setU8(kConditionsAlone, t.conditionsAlone);
  r.setU8(kShape, t.shape);
  r.setText(kScriptName, TRIGGER_SCRIPT_NAME_SIZE, t.scriptName);
  r.setI32(kActivator, t.activator);
  r.setF32(kEntryTime, t.entryTime);
  r.setF32(kStayTime, t.stayTime);
  r.setU8(kTouched, t.touchedThisFrame);
  // Stored row by row: entry 6 is row 1, column 2, at offset 1348 + 24 = 1372.
  for (int i = 0; i < 16; ++i) r.setF32(kWorldToLocal + 4 * i, t.worldToLocal.m[i / 4][i % 4]);
  r.setF32(kRadiusSq, t.radiusSq);
  r.setU8(kWaitDialog, t.waitDialog);
  r.setU8(kWaitFade, t.waitFade);
  r.setI32(kFadeTarget, t.fadeTarget);
  return std::vector<uint8_t>(r.bytes.begin(), r.bytes.end());
}

Trigger DecodeTrigger(const uint8_t* image, size_t size) {
  TriggerImage r;
  // A null image copies nothing, a short one fills only the front of the record, and bytes beyond
  // the record size are ignored.
  if (image) std::memcpy(r.bytes.data(), image, std::min(size, r.bytes.size()));
  Trigger t;
  // The whole record is kept beside the decoded fields, because EncodeTrigger starts from it.
  t.image.assign(r.bytes.begin(), r.bytes.end());
  t.disabled = r.u8(kDisabled);
  t.volumeArmed = r.u8(kVolumeArmed);
  t.running = r.u8(kRunning);
  t.centre = r.vec3(kCentre);
  t.boundsMin = r.vec3(kBoundsMin);
  t.boundsMax = r.vec3(kBoundsMax);
  t.yaw = r.f32(kYaw);
  t.waitStart = r.f32(kWaitStart);
  t.waitLength = r.f32(kWaitLength);
  t.step = r.u32(kStep);
  ReadArray(r, kActionCode, t.actionCode);
  ReadArray(r, kParamA, t.paramA);
  ReadArray(r, kParamB, t.paramB);
  ReadArray(r, kParamC, t.paramC);
  ReadArray(r, kParamD, t.paramD);
  ReadArray(r, kDelay, t.delay);
  t.repeatCount = r.i32(kRepeatCount);
  t.heroOnly = r.u8(kHeroOnly);
  t.rearm = r.u8(kRearm);
  t.fireOnLeave = r.u8(kFireOnLeave);
  t.personInside = r.u8(kPersonInside);
  for (int i = 0; i < TRIGGER_CONDITION_COUNT; ++i) {
    const size_t at = kConditions + 12 * i;
    t.conditions[i] = {r.u8(at), r.u32(at + 4), r.u8(at + 8)};
  }
  t.timeMinutes = r.u32(kTimeMinutes);
  t.stayFlag = r.i32(kStayFlag);
  t.conditionsOnVolume = r.u8(kConditionsOnVolume);
  t.specificPerson = r.u8(kSpecificPerson);
  t.personIndex = r.u32(kPersonIndex);
  t.volumeOff = r.u8(kVolumeOff);
  t.entryHookHero = r.u8(kEntryHookHero);
  t.entryHookOther = r.u8(kEntryHookOther);
  t.conditionsAlone = r.u8(kConditionsAlone);
  t.shape = r.u8(kShape);
  // One byte less than the field is read, which leaves out the place of the terminator.
  t.scriptName = r.text(kScriptName, TRIGGER_SCRIPT_NAME_SIZE - 1);
  t.activator = r.i32(kActivator);
  t.entryTime = r.f32(kEntryTime);
  t.stayTime = r.f32(kStayTime);
  t.touchedThisFrame = r.u8(kTouched);
  for (int i = 0; i < 16; ++i) t.worldToLocal.m[i / 4][i % 4] = r.f32(kWorldToLocal + 4 * i);
  t.radiusSq = r.f32(kRadiusSq);
  t.waitDialog = r.u8(kWaitDialog);
  t.waitFade = r.u8(kWaitFade);
  t.fadeTarget = r.i32(kFadeTarget);
  return t;
}

// To be run exactly once on a freshly decoded trigger: a second run would scale the yaw again and
// shift a box by its centre a second time.
void PrepareLoadedTrigger(Trigger& t) {
  t.personInside = 0;
  // Degrees become radians: 90 gives about 1.5708.
  t.yaw *= 0.0174532924f;
  // Corners may be stored in either order. They are sorted per axis before the radius is taken and
  // before a volume test relies on them.
  for (int a = 0; a < 3; ++a)
    if (t.boundsMin[a] > t.boundsMax[a]) std::swap(t.boundsMin[a], t.boundsMax[a]);
  // Has to come after the sorting and before the centre is added, while boundsMax.x is still a
  // plain radius: 150 gives 22500.
  t.radiusSq = t.boundsMax.x * t.boundsMax.x;
  // Only boxes get world bounds and a matrix. Cylinders and spheres keep bounds relative to the
  // centre, as PointInTrigger expects.
  if (t.shape != TriggerBox) return;
  t.boundsMin += t.centre;
  t.boundsMax += t.centre;
  D3DXMATRIX back, rot, there;
  D3DXMatrixTranslation(&back, -t.centre.x, -t.centre.y, -t.centre.z);
  D3DXMatrixRotationY(&rot, -t.yaw);
  D3DXMatrixTranslation(&there, t.centre.x, t.centre.y, t.centre.z);
  // With row vectors the product applies left to right: to the origin, turned back by the yaw, and
  // out to the centre again. The result is a world position that fits the shifted bounds; at yaw
  // 90 degrees, centre + (0, 0, 50) lands on centre + (-50, 0, 0).
  t.worldToLocal = back * rot * there;
}

float TriggerWorldTime() { return g_FrameTiming.gameTime; }

// The real-time millisecond clock in seconds: the manual clock while one is on,
// so that step waits take as many frames in a hand-driven run as the clock says.
double TriggerClockNow() { return double(timeGetTime()) * 0.001; }

namespace {

// A person that qualifies for volume tests: its test position (false: not
// tested).
bool QualifiedPersonPosition(int32_t index, D3DXVECTOR3* out) {
  const Person* p = GetPerson(index);
  if (!p || !p->slotUsed || !p->spawned || !p->placed || p->hidden || p->dead) return false;
  *out = D3DXVECTOR3(p->position.x, p->position.y, p->position.z);
  return true;
}

// The hero's movement-body position while a camera path plays (false: none plays).
bool CameraPathBody(D3DXVECTOR3* out) {
  if (!g_CameraPlayback.playing) return false;
  *out = g_Hero.position;
  return true;
}

}  // namespace

bool CheckTriggerConditions(int32_t index, uint8_t* hasConditions) {
  if (!ValidTrigger(index)) return false;
  const Trigger& t = g_Triggers[index];
  // With neither switch set the conditions do not apply and the trigger passes. hasConditions is
  // not written on this path, so the caller has to initialize it.
  if (!t.conditionsOnVolume && !t.conditionsAlone) return true;
  if (hasConditions) *hasConditions = 0;
  for (const TriggerCondition& c : t.conditions) {
    // A condition on a flag outside the table is passed over: it neither fails the trigger nor
    // counts as a condition.
    if (c.flagIndex >= uint32_t(LEVEL_FLAG_COUNT)) continue;
    if (c.kind == 2 && c.flagIndex >= uint32_t(LOCAL_FLAG_COUNT)) continue;
    // Set before the comparison, so a trigger that fails a condition also reports having one. Kind
    // 0 is an empty entry and does not count.
    if (c.kind != 0 && hasConditions) *hasConditions = 1;
    // Compared without sign: a flag holding -1 reads as 4294967295, so it meets any "at least"
    // condition and no "at most" one.
    const uint32_t global = uint32_t(LevelFlags[c.flagIndex]);
    bool ok = true;
    switch (c.kind) {
      case 1: ok = global == c.value; break;
      case 2: ok = uint32_t(LocalLevelFlags[c.flagIndex]) == c.value; break;
      case 3: ok = global >= c.value; break;
      case 4: ok = global <= c.value; break;
      default: break;
    }
    if (!ok) return false;
  }
  return true;
}

bool PointInTrigger(const D3DXVECTOR3& p, int32_t index) {
  if (!ValidTrigger(index)) return false;
  const Trigger& t = g_Triggers[index];
  switch (t.shape) {
    case TriggerBox: {
      D3DXVECTOR3 l;
      D3DXVec3TransformCoord(&l, &p, &t.worldToLocal);
      return InsideOpenBox(l, t.boundsMin, t.boundsMax);
    }
    case TriggerCylinder: {
      const float dx = p.x - t.centre.x, dz = p.z - t.centre.z;
      // boundsMax.y is the full height, centred on the trigger: 200 reaches 100 up and 100 down.
      // Points on the edge are inside.
      return std::fabs(p.y - t.centre.y) <= t.boundsMax.y * 0.5f && dx * dx + dz * dz <= t.radiusSq;
    }
    case TriggerSphere: {
      const D3DXVECTOR3 d = p - t.centre;
      return D3DXVec3LengthSq(&d) <= t.radiusSq;
    }
    // A shape number that is none of the three contains no point, so its volume cannot start the
    // trigger.
    default:
      return false;
  }
}

bool FireTrigger(int32_t index) {
  // Conditions come before the repeat count, so an attempt they refuse does not use up a repeat.
  // The disabled and volumeArmed switches are not looked at here.
  if (!ValidTrigger(index) || !CheckTriggerConditions(index)) return false;
  Trigger& t = g_Triggers[index];
  if (!TakeRepeat(t)) return false;
  // A trigger already running keeps its step and goes on where it is, though the call still used
  // up a repeat.
  if (!t.running) t.step = 0;
  t.running = 1;
  return true;
}

void AddTriggerTimer(int32_t index, int32_t value, uint32_t delaySeconds, bool refire) {
  for (TriggerTimer& e : g_TriggerTimers) {
    if (e.active) continue;
    // Kind 2 fires trigger `index` and leaves `value` unused; kind 0 sets global flag `index` to
    // `value`. The first free entry is taken.
    e = TriggerTimer{1, refire ? 2 : 0, index, value, TriggerWorldTime(), float(delaySeconds)};
    return;
  }
  LOG_MSG(2, "Trigger timer table full: " + std::string(refire ? "trigger " : "flag ") + std::to_string(index) +
                 " after " + std::to_string(delaySeconds) + " s is lost");
}

void UpdateTriggerTimers() {
  const float now = TriggerWorldTime();
  for (TriggerTimer& e : g_TriggerTimers) {
    if (!e.active) continue;
    // Only the game time passed since the last update is taken off, so a timer stands still while
    // that clock does. A delay of 0 runs out at the next update.
    e.remaining -= now - e.lastTime;
    e.lastTime = now;
    if (e.remaining > 0) continue;
    e.active = 0;
    if (e.kind == 2) {
      // The index is checked when the timer runs out, not when it is added, as the trigger list
      // may have been replaced in between.
      if (!ValidTrigger(e.index)) continue;
      Trigger& t = g_Triggers[e.index];
      if (t.running)
        t.running = 0;  // a pending re-fire cancels a running list
      else
        FireTrigger(e.index);
    } else {
      SetGlobalFlag(e.index, e.value);
    }
  }
}

void ClearTriggerTimers() { g_TriggerTimers.fill(TriggerTimer{}); }

int DaysInMonth(int month, int year) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 31;
  // The Gregorian rule: 1900 has no leap day, 2000 and 2024 have one. Months count from 1, and a
  // month out of range gets 31 days.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

void AdvanceGameTime(float previousWorldTime, float worldTime) {
  GameCalendar& c = g_GameCalendar;
  c.previousSecond = c.second;
  c.second += worldTime - previousWorldTime;
  while (c.second >= 60.0f) {
    c.second -= 60.0f;
    // Lowered together with `second` so that their difference stays the time passed: 59.5 plus 1
    // second gives 0.5, with previousSecond at -0.5. It can therefore be negative.
    c.previousSecond -= 60.0f;
    // Each `continue` returns to the loop test once a unit has not overflowed, so a long jump in
    // time is worked off minute by minute.
    if (++c.minute < 60) continue;
    c.minute = 0;
    if (++c.hour < 24) continue;
    c.hour = 0;
    // Measured against the month that is ending, before it is advanced: after 28 February 2023 the
    // day becomes 29, more than 28, and 1 March follows.
    if (++c.day <= DaysInMonth(int(c.month), int(c.year))) continue;
    c.day = 1;
    if (++c.month <= 12) continue;
    c.month = 1;
    ++c.year;
  }
}

namespace {

// Steps 2 and 3 of the frame: rearming, the time condition and the
// conditions-alone start. Fills the has-conditions result.
void TimeAndConditions(int32_t index, Trigger& t, uint8_t& hasConditions) {
  if (!t.running && t.rearm) t.step = 0;
  // A running trigger needs no start, and one that does not rearm is not started here while it is
  // marked as having a person inside.
  if (t.running || (t.personInside && !t.rearm)) return;
  const float now = TriggerWorldTime();
  // Minutes of game time, not the calendar's clock: 5 is due once the game time reaches 300
  // seconds. 0 means no time condition.
  if (t.timeMinutes != 0 && float(t.timeMinutes) * 60.0f - now <= 0.0f) {
    t.running = 1;
    t.entryTime = now;
    t.stayTime = 0;
  }
  if (!t.conditionsAlone) return;
  // The call fills hasConditions before the right side reads it. A trigger whose entries are all
  // empty passes the check but does not start by itself.
  if (CheckTriggerConditions(index, &hasConditions) && hasConditions) {
    if (TakeRepeat(t)) {
      t.step = 0;
      t.running = 1;
    }
    if (!t.personInside) {
      t.entryTime = now;
      t.stayTime = 0;
    }
  }
}

// The test point of a person raised by `raise`: the hero's movement body
// while a camera path plays, else the person's position. With `qualify` the
// person must be one the volume test takes (false: not tested).
bool PersonTestPoint(int32_t person, float raise, bool qualify, D3DXVECTOR3* out) {
  D3DXVECTOR3 p, body;
  const bool known = QualifiedPersonPosition(person, &p);
  // With `qualify` off, a person that cannot be tested still gets a point while a camera path
  // plays; otherwise there is none and the result is false.
  if (qualify && !known) return false;
  if (CameraPathBody(&body))
    p = body;
  else if (!known)
    return false;
  *out = p + D3DXVECTOR3(0, raise, 0);
  return true;
}

// Step 4: a marked person left a fire-on-leave trigger. False when the
// conditions stopped the frame's tests for this trigger.
bool LeaveTest(int32_t index, Trigger& t, bool& conditionsOk) {
  if (t.running || !t.fireOnLeave || !t.personInside) return true;
  D3DXVECTOR3 p;
  // A person without a test point, for instance one that died inside, does not count as having
  // left, and the mark stays.
  if (!PersonTestPoint(t.activator, 20.0f, false, &p) || PointInTrigger(p, index)) return true;
  // Tells UpdateTriggers that the volume test may go ahead even though the trigger has conditions.
  conditionsOk = true;
  if (t.conditionsOnVolume && !t.conditionsAlone && !CheckTriggerConditions(index)) return false;
  if (!t.running) {
    t.running = 1;
    t.step = 0;
    t.waitLength = 0;
    // Clearing the mark makes one entry give one start. TakeRepeat is not asked here because
    // PersonEntered did so when it set the mark.
    t.personInside = 0;
  }
  return true;
}

// The persons' volume test points of one trigger update, each found once:
// nothing in the update moves a person (the actions run after it).
struct VolumePoints {
  std::vector<D3DXVECTOR3> at;
  std::vector<uint8_t> state;  // 0 not asked yet, 1 none, 2 `at` holds it
  bool Get(int32_t person, D3DXVECTOR3* out) {
    if (person < 0) return false;
    // Both arrays grow together to the highest person index asked for; the new entries are still
    // unasked.
    if (size_t(person) >= state.size()) {
      state.resize(size_t(person) + 1, 0);
      at.resize(size_t(person) + 1);
    }
    uint8_t& s = state[size_t(person)];
    // A refusal is remembered as well, so a person that does not qualify is looked up only once
    // per update, however many triggers ask.
    if (s == 0) s = PersonTestPoint(person, 10.0f, true, &at[size_t(person)]) ? 2 : 1;
    if (s != 2) return false;
    *out = at[size_t(person)];
    return true;
  }
  void Clear() { state.assign(state.size(), 0); }
};
// Shared by all triggers of an update. It has to be cleared at the start of each one, or the tests
// would use last frame's positions.
VolumePoints g_VolumePoints;

bool PersonInside(int32_t index, int32_t person) {
  D3DXVECTOR3 p;
  // This comes before the camera test, so a hero who does not qualify cannot set off a trigger
  // through the camera eye either.
  if (!g_VolumePoints.Get(person, &p)) return false;
  const bool hero = person == MainHeroIndex;
  D3DXVECTOR3 body;
  // The camera eye is tested first for the main hero while no camera path plays.
  const bool pathPlays = CameraPathBody(&body);
  if (hero && !pathPlays && PointInTrigger(g_Camera.eye, index)) return true;
  return PointInTrigger(p, index);
}

// Step 5 for one person found inside.
void PersonEntered(int32_t index, Trigger& t, int32_t person) {
  // A conditions-alone trigger is not checked again: TimeAndConditions and the gate in
  // UpdateTriggers deal with its conditions.
  if (t.conditionsOnVolume && !t.conditionsAlone && !CheckTriggerConditions(index)) return;
  // Set before the repeat count is asked, so a trigger with no repeats left still shows that it
  // was touched.
  t.touchedThisFrame = 1;
  if (!TakeRepeat(t)) return;
  // Without rearm the first accepted entry switches the volume test off for the following frames.
  if (!t.rearm) t.volumeArmed = 0;
  const float now = TriggerWorldTime();
  if (!t.personInside) {
    t.entryTime = now;
    t.stayTime = 0;
  } else {
    t.stayTime = now - t.entryTime;
    // Whole seconds, cut off: a stay of 7.9 is stored as 7. Flag 0 cannot be used for this, and an
    // index beyond the table is ignored.
    if (t.stayFlag >= 1 && t.stayFlag < LEVEL_FLAG_COUNT) LevelFlags[t.stayFlag] = int32_t(t.stayTime);
  }
  // Entering a fire-on-leave trigger only marks it and notes who is inside; LeaveTest follows that
  // activator and starts the list.
  if (t.fireOnLeave) {
    t.personInside = 1;
    t.activator = person;
  } else if (!t.running) {
    t.running = 1;
    t.step = 0;
    t.waitLength = 0;
    t.personInside = 1;
  }
}

void VolumeTest(int32_t index, Trigger& t) {
  int32_t first = 0, last = g_Persons.count;
  // heroOnly takes precedence over a specific person; with neither set, all persons in the table
  // are tested.
  if (t.heroOnly) {
    first = MainHeroIndex;
    last = first + 1;
  } else if (t.specificPerson) {
    // The index is unsigned, so a stored -1 becomes a huge number and is refused here too.
    if (t.personIndex >= uint32_t(last)) return;
    first = int32_t(t.personIndex);
    last = first + 1;
  }
  if (first < 0) return;
  // The pass does not stop at the first person found: with repeatCount 3 and two persons inside, 1
  // is left after this frame.
  for (int32_t person = first; person < last; ++person)
    if (PersonInside(index, person)) PersonEntered(index, t, person);
}

}  // namespace

void UpdateTriggers() {
  g_VolumePoints.Clear();
  for (size_t i = 0; i < g_Triggers.size(); ++i) {
    Trigger& t = g_Triggers[i];
    const int32_t index = int32_t(i);
    // Cleared before the disabled test, so a disabled trigger does not keep an old touch.
    t.touchedThisFrame = 0;
    uint8_t hasConditions = 0;
    bool conditionsOk = false;
    if (t.disabled) continue;
    TimeAndConditions(index, t, hasConditions);
    if (!LeaveTest(index, t, conditionsOk)) continue;
    // hasConditions is filled only for conditions-alone triggers. If such a trigger has
    // conditions, its volume is tested only in a frame where LeaveTest found the marked person
    // gone.
    if (t.volumeArmed && !t.volumeOff && !(hasConditions && !conditionsOk)) VolumeTest(index, t);
  }
  // Runs after all the tests, so a trigger started by any of them can act in this same frame, and
  // no action moves a person while the stored test points are in use.
  RunTriggerAction();
}

void SetupTriggers() {
  g_Triggers.clear();
  g_Triggers.reserve(g_Scene.triggers.size());
  for (const auto& image : g_Scene.triggers) {
    g_Triggers.push_back(DecodeTrigger(image.data(), image.size()));
    PrepareLoadedTrigger(g_Triggers.back());
  }
}

// The timer table is left alone here; ClearTriggerTimers empties it.
void ReleaseTriggers() {
  g_Triggers.clear();
  ResetTriggerActionState();
}

bool TriggerNodeCamera(D3DXVECTOR3* eye, D3DXVECTOR3* target) {
  const TriggerActionState& st = g_TriggerActions;
  auto zone = [](int32_t i) { return i >= 0 && size_t(i) < PropertyZones.size() && !PropertyZones[i].free; };
  // Both zones have to exist and be in use. On false neither output is written, so the caller's
  // camera stays as it was.
  if (!st.cutSceneCamera || !zone(st.cutSceneEyeZone) || !zone(st.cutSceneTargetZone)) return false;
  *eye = PropertyZones[size_t(st.cutSceneEyeZone)].position;
  *target = PropertyZones[size_t(st.cutSceneTargetZone)].position;
  return true;
}

void WireTriggerServices() {
  SetService(g_App.level.updateTriggers, UpdateTriggers);
  // The wrapper drops FireTrigger's result: callers through the services table do not learn
  // whether the trigger started.
  SetService(g_App.level.fireTrigger, [](int32_t index) { FireTrigger(index); });
  SetService(g_App.level.triggerSkip, TriggerSkip);
  SetService(g_App.level.advanceGameTime, AdvanceGameTime);
  SetService(g_App.level.gameClockTime, [](int* hour, int* minute, int* second) {
    *hour = int(g_GameCalendar.hour), *minute = int(g_GameCalendar.minute), *second = int(g_GameCalendar.second);
  });
  SetService(g_App.level.groupTruceActive, GroupTruceActive);
}

// Any one of three things is enough: the cut-scene camera, a multiply fade whose colour is not yet
// white, or the tool effect, which is asked about only when the first two do not hold.
bool GroupTruceActive() {
  // A finished fade in stays set at white. The timed effect of tool 818
  // keeps the truce while it runs.
  return g_TriggerActions.cutSceneCamera != 0 || (g_ScreenFade.mode == FADE_MULTIPLY && g_ScreenFade.colour != ~0u) ||
         CallService(g_App.tools.currentToolEffect) == 818;
}
