/*
 * Carries out single person commands for scripts and controllers: slides, motion starts, turns,
 * aiming and the switch between script and AI control. A command writes to the Person or to its
 * PersonScriptState, and later steps read that back. Starting a slide stores its start, end and
 * length, and the caller then polls PersCheckSlideEnd to finish it; the aim commands set flags and
 * targets that UpdatePersAim turns into angles. Several commands answer 0 while
 * PlaysBlockingMotion holds and have to be repeated then.
 */
#include "PersonControllers/PersonMotionScript.h"

#include <algorithm>
#include <cmath>

#include "Control/GameMgr.h"
#include "Misc/Services.h"
#include "Misc/WorldTrace.h"
#include "Misc/UpwardCall.h"
#include "Misc/ToolAiming.h"
#include "Render/FrameTiming.h"
#include "load3d/Scene.h"
#include "persons/Groups.h"
#include "persons/NakModel.h"
#include "persons/PersAnimController.h"
#include "persons/PersonMotion.h"
#include "persons/PersonSlide.h"
#include "persons/Persons.h"
#include "persons/WayPoint.h"
#include "PhysX/PhysXDebugRender.h"
#include "Render/Camera.h"

namespace {

constexpr float kPi = 3.1415927f;

bool WayPointValid(uint32_t w) { return w < g_WayPoints.size(); }
bool NakValid(uint32_t n) { return n < g_NakModels.models.size(); }

// A motion request still waits on the track (its blend or cross-fade runs).
bool Pending(const MotionTrack& t) { return t.blending || t.fading; }

// Only the bases 128 and 256 shift the motion: 5 becomes 133 or 261, while at base 0, and also at
// 384, it stays 5.
uint32_t RelativeToBase(const Person& p, int32_t m) {
  if (p.motionBase == 128) return uint32_t(m) + 128;
  if (p.motionBase == 256) return uint32_t(m) + 256;
  return uint32_t(m);
}

// Starts m relative to the base; for the bases other than 128 and 256 a
// failed start of a standing motion is tried again on the seated set.
template <class Start>
void StartRelative(const Person& p, int32_t m, Start start) {
  // At base 0 a refused motion 5 is tried once more as 133; the outcome of that second try is
  // dropped.
  if (start(RelativeToBase(p, m))) return;
  if (p.motionBase != 128 && p.motionBase != 256 && m >= 0 && m < 128 && !p.baseLocked) start(uint32_t(m) + 128);
}

void StartBaseMotion(uint32_t id, const Person& p) { StartPersMotion(int32_t(id), p.motionBase, 1, 0.2f, 1, 0, 0); }

// Returns 0 both when the slide starts and when the blocking motion refuses it. A running slide is
// overwritten and measured anew from the present position. Turn codes 1 to 4 face the target first
// and then add the side turn; other codes keep the yaw. A startTime of 0 means that the standing
// timer is not running.
int StartSlide(uint32_t id, Person& p, int32_t wayPoint, const Vec3& target, float value, uint8_t turnCode, float speed,
               float duration) {
  if (PlaysBlockingMotion(p)) return 0;
  PersonScriptState& s = ScriptStateOf(int32_t(id));
  if (turnCode >= 1 && turnCode <= 4) {
    TurnPersonTowards(p.position, target, int32_t(id));
    TurnBySideCode(p, turnCode);
  }
  p.slideActive = 1;
  s.targetWayPoint = wayPoint;
  s.covered = 0;
  s.value = value;
  s.speed = speed == 0 ? 1.0f : speed;
  s.duration = duration == 0 ? 1.0f : duration;
  s.startTime = 0;
  s.start = p.position;
  s.end = target;
  s.length = (target - s.start).Length();
  return 0;
}

int Rotate(uint32_t id, const Vec3& target, uint8_t back) {
  Person* p = ScriptPerson(id);
  if (!p) return -1;
  TurnPersonTowards(p->position, target, int32_t(id));
  if (back) p->yaw -= kPi;
  return 1;
}

}  // namespace

Person* ScriptPerson(uint32_t id) {
  if (id >= uint32_t(std::max(g_Persons.count, 0))) return nullptr;
  return GetPerson(int32_t(id));
}

bool MotionPending(const Person& p) { return Pending(p.trackA) || Pending(p.trackB); }

// Taking off 3 pi / 2 gives the same heading as adding pi / 2, so codes 3 and 4 face opposite
// sides: from yaw 1.0, code 3 gives -3.712, the heading of 2.571, and code 4 gives -0.571. The yaw
// is not wrapped here.
void TurnBySideCode(Person& p, int32_t code) {
  if (code == 2)
    p.yaw -= kPi;
  else if (code == 3)
    p.yaw -= 4.712389f;
  else if (code == 4)
    p.yaw -= 1.5707964f;
}

int GetNextWayPoint(int32_t a, int32_t b) {
  if (a < 0 || size_t(a) >= g_WayPoints.size() || b < 0 || size_t(b) >= g_WayPoints.size()) return -1;
  // The result is a slot in a's link list, not a way-point index, so it is checked against both
  // the list's size and linkCount before use.
  const int32_t slot = WayPointNextHop(a, b);
  const WayPoint& w = g_WayPoints[size_t(a)];
  if (slot < 0 || size_t(slot) >= w.links.size() || slot >= w.linkCount) return -1;
  const int32_t n = w.links[size_t(slot)];
  return n == b ? -1 : n;
}

int FindNearestWayPoints(const Vec3& P, const Vec3& Q, float r, int32_t* a, int32_t* b, uint8_t g) {
  auto nearest = [&](const Vec3& at) {
    float best = r * r;
    int32_t found = -1;
    for (size_t i = 0; i < g_WayPoints.size(); ++i) {
      const WayPoint& w = g_WayPoints[i];
      if (!w.enabled || w.off || w.group != int32_t(g)) continue;
      const float d = (w.position - at).LengthSq();
      if (d < best) {
        best = d;
        found = int32_t(i);
      }
    }
    return found;
  };
  const int32_t first = nearest(P);
  if (a) *a = first;
  if (first == -1) return -1;
  const int32_t second = nearest(Q);
  if (b) *b = second;
  return second == -1 ? -1 : 1;
}

void BusyWayPoint(uint32_t wayPoint, float x) {
  if (!WayPointValid(wayPoint)) return;
  const float t = GetGameClock()->current + x;
  float& until = g_WayPoints[wayPoint].busyUntil;
  if (t > until) until = t;
}

int PersStartSlide(uint32_t id, uint32_t wayPoint, float value, uint8_t turnCode, float speed, float duration) {
  Person* p = ScriptPerson(id);
  if (!p || !WayPointValid(wayPoint)) return -1;
  // Lets a script repeat the call every frame without restarting the slide and zeroing covered. A
  // different way point does restart it.
  if (p->slideActive && ScriptStateOf(int32_t(id)).targetWayPoint == int32_t(wayPoint)) return 1;
  return StartSlide(id, *p, int32_t(wayPoint), g_WayPoints[wayPoint].position, value, turnCode, speed, duration);
}

int PersStartSlideToPos(uint32_t id, const Vec3& point, float value, uint8_t turnCode, float speed, float duration) {
  Person* p = ScriptPerson(id);
  if (!p) return -1;
  // Target -1 marks a slide without a way point. There is no test for a slide already running, so
  // each call that is not blocked starts over.
  return StartSlide(id, *p, -1, point, value, turnCode, speed, duration);
}

int PersCheckSlide(uint32_t id) {
  Person* p = ScriptPerson(id);
  return p ? (p->slideActive ? 1 : 0) : -1;
}

// Has to be polled, since the standing timer starts and runs out only inside these calls. Moving
// or playing the blocking motion resets the timer, so only an unbroken stand counts: with duration
// 1 and the timer started at 10.0, the first check after 11.0 puts the person at the end point. A
// slide that covered its length leaves the person where it stands. A dead person gets 0 and its
// slide is left alone.
int PersCheckSlideEnd(uint32_t id, uint8_t flag) {
  Person* p = ScriptPerson(id);
  if (!p) return -1;
  if (p->dead) return 0;
  PersonScriptState& s = ScriptStateOf(int32_t(id));
  if (PersonMoveStep(*p) != 0 || PlaysBlockingMotion(*p)) {
    s.startTime = 0;
  } else {
    const float now = g_FrameTiming.gameTime;
    if (s.startTime == 0) s.startTime = now;
    if (now - s.startTime > s.duration) {
      p->slideActive = 0;
      if (!flag) StartBaseMotion(id, *p);
      p->position = s.end;
      return 1;
    }
  }
  if (s.covered >= s.length) {
    p->slideActive = 0;
    if (!flag) StartBaseMotion(id, *p);
    return 1;
  }
  return 0;
}

int PersProcessSlideScript(uint32_t id) { return ScriptPerson(id) ? PersProcessSlide(int32_t(id)) : -1; }

int PersStartMotion(uint32_t id, int32_t m, uint8_t blend, uint8_t force) {
  Person* p = ScriptPerson(id);
  if (!p) return -1;
  if (PlaysBlockingMotion(*p)) return 0;
  const int32_t person = int32_t(id);
  // force reaches only the unblended start. The function returns 1 even if both tries fail, so 1
  // means accepted, not playing.
  StartRelative(*p, m, [&](uint32_t motion) {
    return blend ? StartPersMotion(person, motion, 0, 0.2f, 2, 1, 0)
                 : SetPersBaseMotion(person, motion, 0, 0.2f, 2, force);
  });
  p->aiState = 0;
  return 1;
}

int PersSetBase(uint32_t id, uint8_t code, uint8_t flag) {
  Person* p = ScriptPerson(id);
  if (!p) return -1;
  if (PlaysBlockingMotion(*p)) return 0;
  // Stored before the next test, so the flag changes even when a locked base or a code above 3
  // leaves the posture alone; those cases return 1 too.
  ScriptStateOf(int32_t(id)).baseFlag = flag;
  if (p->baseLocked || code > 3) return 1;
  p->motionBase = uint32_t(code) * 128;
  SetPersBaseMotion(int32_t(id), p->motionBase, 1, 0.2f, 0, 0);
  return 1;
}

int PersWaitAnyBase(uint32_t id) {
  Person* p = ScriptPerson(id);
  if (!p) return -1;
  if (MotionPending(*p)) return 0;
  const uint32_t b = p->trackB.motion;
  return b == 0 || b == 128 || b == 256 ? 1 : 0;
}

int PersWaitMotionOrBase(uint32_t id, int32_t m) {
  const int r = PersWaitAnyBase(id);
  // -1 and 1 pass straight through, so below this line the person exists and needs no null test. m
  // is compared as an absolute motion number, without the base added.
  if (r != 0) return r;
  const Person* p = ScriptPerson(id);
  if (MotionPending(*p)) return 0;
  return p->trackB.motion == uint32_t(m) ? 1 : 0;
}

int PersStartMoveMotion(uint32_t id, int32_t m) {
  Person* p = ScriptPerson(id);
  if (!p) return -1;
  if (PlaysBlockingMotion(*p) || Pending(p->trackA)) return 0;
  const int32_t person = int32_t(id);
  StartRelative(*p, m, [&](uint32_t motion) { return SetPersBaseMotion(person, motion, 0, 0.2f, 2, 1); });
  p->wayTraceOff = 1;
  return 1;
}

int Pers2PersRotate(uint32_t id, uint32_t other, uint8_t back) {
  const Person* o = ScriptPerson(other);
  return o ? Rotate(id, o->position, back) : -1;
}

int Pers2PathRotate(uint32_t id, uint32_t wayPoint, uint8_t back) {
  return WayPointValid(wayPoint) ? Rotate(id, g_WayPoints[wayPoint].position, back) : -1;
}

int Pers2NakRotate(uint32_t id, uint32_t nak, uint8_t back) {
  return NakValid(nak) ? Rotate(id, g_NakModels.models[nak].centre, back) : -1;
}

int Pers2PosRotate(uint32_t id, const Vec3& point, uint8_t back) { return Rotate(id, point, back); }

int PersStartSmoothRotate(uint32_t id, const Vec3& point, float parameter) {
  Person* p = ScriptPerson(id);
  if (!p) return -1;
  const Vec3 d = point - p->position;
  // Both ends of the turn are fixed now, so a target that moves later is not followed. The yaw
  // itself does not change here.
  p->turnStartYaw = p->yaw;
  p->turnTargetYaw = DirToYaw(d);
  p->turnRate = parameter > 0 ? parameter : 1.0f;
  p->turnFraction = 0;
  p->turnActive = 1;
  return 1;
}

int PersSetPersAim(uint32_t id, int32_t target) {
  Person* p = ScriptPerson(id);
  if (!p) return -1;
  // Tested before the lookup, which would refuse -1. The base motion starts only if trackA plays
  // the aiming stance, which at base 128 is motion 226.
  if (target == -1) {
    p->aimAtPerson = 0;
    if (p->trackA.motion == p->motionBase + 98) StartPersMotion(int32_t(id), p->motionBase, 1, 0.25f, 2, 1, 0);
    return 0;
  }
  if (!ScriptPerson(uint32_t(target))) return -1;
  if (ScriptStateOf(int32_t(id)).aimBlocked || ScriptStateOf(target).aimBlocked) return -1;
  p->aimAtPerson = 1;
  p->aimPerson = target;
  return 1;
}

int PersSetNakMdAim(uint32_t id, int32_t nak) {
  Person* p = ScriptPerson(id);
  if (!p) return -1;
  if (nak == -1) {
    p->aimAtModel = 0;
    return 0;
  }
  if (!NakValid(uint32_t(nak)) || ScriptStateOf(int32_t(id)).aimBlocked) return -1;
  p->aimAtModel = 1;
  p->aimModel = nak;
  return 1;
}

int PersSetFireTarget(uint32_t id, const Vec3& point) {
  if (!ScriptPerson(id)) return -1;
  // An offset, not a world position: UpdatePersAim adds it to the aim point, so (0, -40, 0) aims
  // 40 below the target person's eye.
  ScriptStateOf(int32_t(id)).fireTarget = point;
  return 1;
}

int PersSetTraccer(uint32_t id, uint8_t on) {
  if (!ScriptPerson(id)) return -1;
  ScriptStateOf(int32_t(id)).tracerOff = on == 0;
  // Success returns the id, so person 0 gives 0; only -1 means refused.
  return int(id);
}

int PersSetShootLight(uint32_t id, uint8_t on) {
  if (!ScriptPerson(id)) return -1;
  ScriptStateOf(int32_t(id)).shootLightOff = on == 0;
  return int(id);
}

void UpdatePersAim(int32_t person) {
  Person* p = GetPerson(person);
  if (!p || !(p->aimAtPerson || p->aimAtModel)) return;
  // Zeroed before the target tests, so a lost or too near target leaves no old angles behind. A
  // person aiming at nothing has already returned with its angles untouched.
  p->aimPitch = 0;
  p->aimYaw = 0;
  // The aim point: the person aimed at (at its eye) or the placed model's centre, plus the fire target.
  Vec3 aim;
  if (p->aimAtPerson) {
    const Person* t = ScriptPerson(uint32_t(p->aimPerson));
    if (!t) return;
    aim = t->position + Vec3(0, t->eyeHeight, 0);
  } else {
    if (!NakValid(uint32_t(p->aimModel))) return;
    aim = g_NakModels.models[size_t(p->aimModel)].centre;
  }
  aim += ScriptStateOf(person).fireTarget;
  const Vec3 chest = Vec3(p->position) + Vec3(0, 80, 0);
  // The weapon point of its last draw (the muzzle, or the hand out of view);
  // a person not yet posed holds its weapon at 120.
  const Vec3 weapon = p->animController ? Vec3(p->animController->culledPos) : Vec3(p->position) + Vec3(0, 120, 0);
  const float v = (aim - chest).Length(), w = (weapon - chest).Length();
  const Vec3 eye = Vec3(p->position) + Vec3(0, 160, 0);
  Vec3 d = aim - eye, h(d.x, 0, d.z);
  d.Normalize();
  h.Normalize();
  // The dot product is the cosine of the elevation; rounding could lift it above 1, where acos
  // gives NaN.
  const float c = std::min(d.Dot(h), 1.0f);
  const float yawTo = YawTowardsPoint(eye, aim, person);
  if (v <= 250 || w >= v) return;
  // Up is negative: an aim point 300 across from the eye and 400 above it gives c = 0.6 and a
  // pitch of about -0.927.
  p->aimPitch = d.y > 0 ? -std::acos(c) : std::acos(c);
  p->aimYaw = WrapAngle(yawTo - p->yaw);
}

int PersSetCollideBit(uint32_t id, uint8_t mode, uint8_t flag) {
  Person* p = ScriptPerson(id);
  if (!p) return -1;
  p->collideValueA = mode;
  p->collideValueB = flag;
  return 1;
}

int PersSetWayTrace(uint32_t id, bool on) {
  Person* p = ScriptPerson(id);
  if (!p) return -1;
  p->wayTraceOff = on ? 0 : 1;
  return p->wayTraceOff;
}

// The order of the tests decides between 0 and -1: a living hero beyond aiRange2 but within
// aiRange1 gives 0 outside the view cone and -1 inside it. dotToHero is stored as soon as the hero
// is within aiRange1, while sightTarget changes only on success.
int PersCanSeeMainHero(uint32_t id) {
  Person* p = ScriptPerson(id);
  if (!p) return -1;
  if (p->yaw < -6.2831855f) p->yaw += 6.2831855f;
  const float a = p->yaw + p->aimYaw + p->headYaw;
  const Vec3 forward(std::cos(a), 0, -std::sin(a));
  const Person* hero = GetPerson(MainHeroIndex);
  if (int32_t(id) == MainHeroIndex || !hero || !hero->slotUsed || !hero->placed || hero->disabled || hero->dead)
    return -1;
  const float dist = (hero->position - p->position).Length();
  if (!(dist < float(p->aiRange1))) return -1;
  PersonScriptState& s = ScriptStateOf(int32_t(id));
  Vec3 toHero = hero->position - p->position;
  toHero.Normalize();
  s.dotToHero = toHero.Dot(forward);
  // A viewCos of 0.5 lets in 60 degrees to each side; the test against 0 keeps out what is behind
  // even with a negative viewCos. forward lies flat, so a hero high above or below lowers the dot
  // as well.
  if (s.dotToHero < 0 || s.dotToHero < p->viewCos) return 0;
  if (!(dist < float(p->aiRange2) && dist <= float(p->aiRange1))) return -1;
  if (GetGroupRelation(int32_t(id), MainHeroIndex) >= 0) return -1;
  D3DXVECTOR3 eye = p->position + Vec3(0, p->eyeHeight - 10, 0);
  D3DXVECTOR3 target = hero->position + Vec3(0, hero->eyeHeight, 0);
  D3DXVECTOR3 feet = hero->position;
  uint32_t flags = 0;
  // The line of fire through the person movement (a library beside this one).
  if (CallUpwardOnce(g_App.level.findFreePointNear, &eye, &target, &feet, int32_t(id), MainHeroIndex, &flags,
                     static_cast<uint8_t*>(nullptr)) == 0)
    return 0;
  s.lastSighting = p->position + Vec3(0, p->eyeHeight - 10, 0);
  s.sightTarget = MainHeroIndex;
  return 1;
}

int PersAiControl(uint32_t id, uint8_t mode) {
  Person* p = ScriptPerson(id);
  if (!p) return -1;
  PersonScriptState& s = ScriptStateOf(int32_t(id));
  s.scriptControl[0] = s.scriptControl[1] = mode == 0;
  // Leaves the aim flags and sightTarget as scripts set them; only the way back to the AI clears
  // them.
  if (mode == 0) return 1;
  s.sightTarget = -1;
  p->aimAtPerson = p->aimAtModel = 0;
  // Only a hero actually seen becomes the enemy (not an absent or friendly one).
  if (PersCanSeeMainHero(id) != 1) return 1;
  s.enemyTarget = MainHeroIndex;
  // A person holding a tool it aims with takes the aiming stance, from the
  // second base (128) when it was at the first.
  const int32_t tool = PersonWeaponTool(*p);
  if (tool != 0 && ToolTakesAimingStance(tool)) {
    if (p->motionBase == 0) p->motionBase = 128;
    // The stance is the base plus 98: a person at base 0 is moved to 128 and plays 226, one at 256
    // plays 354.
    StartPersMotion(int32_t(id), p->motionBase + 98, 1, 0.2f, 1, 0, 0);
  }
  return 1;
}

float WayPointDebugRange = 3.4028235e38f;

void DrawWayPoints() {
  const Person* hero = GetPerson(MainHeroIndex);
  auto shown = [&](size_t i) {
    const WayPoint& w = g_WayPoints[i];
    if (!w.enabled || w.off) return false;
    return !hero || (w.position - hero->position).LengthSq() <= WayPointDebugRange;
  };
  for (size_t i = 0; i < g_WayPoints.size(); ++i) {
    if (!shown(i)) continue;
    const WayPoint& w = g_WayPoints[i];
    DebugDrawSphere(w.position, 10, 0xFF00FF00u);
    for (uint16_t link : w.links) {
      // Each pair once, from its lower end; a link past the table draws nothing.
      if (link <= i || link >= g_WayPoints.size()) continue;
      const WayPoint& other = g_WayPoints[link];
      // The far end is not tested against the debug range, so a line may run out of it.
      if (other.enabled && !other.off) DebugDrawLine(w.position, other.position, 0xFFFFFF00u);
    }
  }
}

int TraceAimRay(int32_t person, float length) {
  if (person != MainHeroIndex) return 0;
  D3DXVECTOR3 dir = g_Camera.target - g_Camera.eye;
  const float d = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
  if (d <= 0) return 0;
  dir /= d;
  const D3DXVECTOR3 start = g_Camera.eye;
  // The level (every physics group), a placed model or body, then a person
  // (the hero himself skipped).
  WorldTrace trace;
  trace.start = start;
  trace.dir = dir;
  trace.end = start + dir * length;
  trace.shooter = person;
  trace.levelGroups = 0xFFFFFFFFu;
  const WorldTraceHit hit = CallService(g_App.combat.traceWorld, trace);
  // If more than one hit is set, the person wins over the model and the model over the level.
  if (hit.person.hit) return 3;
  if (hit.model.hit) return 2;
  return hit.level.hit ? 1 : 0;
}
