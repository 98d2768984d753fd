/*
 * Moves persons across the level: it probes the way ahead, picks a walk, run, side or seated
 * motion, and leads a person from way point to way point. MovePersonToPoint plans a walk and
 * stores it in the person's route fields, which FollowPersonPath later advances by one leg. The
 * side and forward moves share a pattern: refuse while busy, write direction and look target,
 * probe, start the motion, then record state and time stamp. A separate part searches for a clear
 * line of fire to a target. The last function hands the moves to the service tables through which
 * other modules call them.
 */
#include "PersonsWorld/PersonMovement.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Misc/Console.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/WorldTrace.h"
#include "PhysX/PhysX.h"
#include "Platform/MsRand.h"
#include "Render/FrameTiming.h"
#include "load3d/LevelCollision.h"
#include "load3d/Scene.h"
#include "load3d/SweptMove.h"
#include "persons/Groups.h"
#include "persons/PersonMotion.h"
#include "persons/Persons.h"
#include "persons/WayPoint.h"

// Nonzero makes PersWayAheadFree sweep a capsule; zero makes it test a thin line from the person's
// centre instead.
uint8_t NewTrace = 1;

namespace {

constexpr float kPi = 3.1415927f, kTwoPi = 6.2831855f;
// The person body of the movement probes: its box above the feet.
constexpr float kBodyLift = 20.0f;

float Now() { return g_FrameTiming.gameTime; }

// A vector without horizontal length gives the zero vector, so a target straight above or below
// yields no direction instead of a division by zero.
D3DXVECTOR3 FlatUnit(const D3DXVECTOR3& v) {
  D3DXVECTOR3 f(v.x, 0, v.z);
  const float l = std::sqrt(f.x * f.x + f.z * f.z);
  return l > 0 ? f * (1.0f / l) : D3DXVECTOR3(0, 0, 0);
}
D3DXVECTOR3 Unit(const D3DXVECTOR3& v) {
  const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return l > 0 ? v * (1.0f / l) : D3DXVECTOR3(0, 0, 0);
}
float DistanceSq(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  const D3DXVECTOR3 d = a - b;
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

// A person that may be moved: exists and is not dead.
Person* Movable(int32_t index) {
  Person* p = GetPerson(index);
  return p && p->slotUsed ? p : nullptr;
}

// The difference is unsigned: a motion number below the person's base wraps to a huge offset and
// so fails the "below 98" test.
uint32_t Offset(const Person& p, const MotionTrack& t) { return t.motion - p.motionBase; }
bool Plays(const Person& p, const MotionTrack& t, uint32_t offset) {
  return t.motion != NO_MOTION && Offset(p, t) == offset;
}
bool PlaysBelow98(const Person& p) { return p.trackA.motion != NO_MOTION && Offset(p, p.trackA) < 98; }

// The trace entries not set yet are logged once each and read as no hit.
void TellOnce(bool& told, const char* text) {
  if (!told) LOG_MSG(1, text);
  told = true;
}

int32_t PersonOnSegment(const D3DXVECTOR3& a, const D3DXVECTOR3& b, int32_t skip1, int32_t skip2) {
  if (!g_App.combat.findPersOnSegment) {
    static bool told = false;
    TellOnce(told, "Person traces are not built yet: a segment meets no person");
    return -1;
  }
  return g_App.combat.findPersOnSegment(a, b, skip1, skip2);
}

// Shifts by one turn at most, so a yaw no more than a turn outside ends within -2 pi to 0. For
// example 1.0 becomes -5.283 and -7.0 becomes -0.717.
void NormaliseYaw(float& yaw) {
  if (yaw < -kTwoPi) yaw += kTwoPi;
  if (yaw > 0) yaw -= kTwoPi;
}
// t moved by 2 pi to lie within pi of the (normalised) yaw.
float Near(float t, float yaw) {
  // Comparing magnitudes suits angles at or below zero. With yaw -6.0 and t -0.5 the gap is 5.5,
  // so t becomes -6.783 and the turn is 0.783 the short way round.
  if (std::fabs(yaw - t) > kPi) return std::fabs(t) > std::fabs(yaw) ? t + kTwoPi : t - kTwoPi;
  return t;
}

// Yaw and move direction toward the person's lookTarget (walk start, route leg).
void HeadForLookTarget(Person& p) {
  const D3DXVECTOR3 to = p.lookTarget - p.position;
  float t = p.yaw;
  // Within 10 units on both axes the present yaw is kept, so a target almost underfoot does not
  // spin the person.
  if (std::fabs(to.x) >= 10 || std::fabs(to.z) >= 10) t = DirToYaw(to);
  p.turnFraction = 0;
  NormaliseYaw(p.yaw);
  t = Near(t, p.yaw);
  // The yaw jumps to its end value here, while the old and new yaw are kept as the start and end
  // of the spot turn. The old yaw must be stored before it is overwritten.
  p.spotTurnEndYaw = t;
  p.spotTurnStartYaw = p.yaw;
  p.yaw = t;
  if (!Plays(p, p.trackB, 33) && !Plays(p, p.trackB, 34)) p.turnActive = 0;
  p.moveDirection = FlatUnit(to);
}

// A walk or run start on trackA while it plays an ordinary motion, else a
// request on trackB.
bool StartMove(int32_t index, Person& p, uint32_t offset, float rate, bool direct) {
  // With `direct` set the start goes to trackA even over a motion of offset 98 or more; otherwise
  // such a motion is left to play and the move is requested on trackB.
  const uint32_t id = p.motionBase + offset;
  if (direct || PlaysBelow98(p)) return StartPersMotion(index, id, 0, rate, 2, 0, 0);
  return RequestPersMotion(index, p.trackB, id, 0, rate, 0, 0);
}

// True while the person may not begin a move: in state 18, held by moveBlock, or playing offset
// 125, 124 or 103 on trackA. With `cooldown`, also until `interval` has passed since the last
// successful start, which set timeStamp.
bool ProbeRefused(const Person& p, bool cooldown) {
  if (p.aiState == 18 || p.moveBlock) return true;
  if (Plays(p, p.trackA, 125) || Plays(p, p.trackA, 124) || Plays(p, p.trackA, 103)) return true;
  return cooldown && Now() - p.timeStamp < p.interval;
}

// This is the facing a quarter turn further in yaw: at yaw 0 forward is (1, 0, 0) and side is (0,
// 0, -1).
D3DXVECTOR3 SideVector(const Person& p) { return D3DXVECTOR3(-std::sin(p.yaw), 0, -std::cos(p.yaw)); }
D3DXVECTOR3 ForwardVector(const Person& p) { return D3DXVECTOR3(std::cos(p.yaw), 0, -std::sin(p.yaw)); }

// One side probe: direction v written, the way along `probe` checked, then
// the motion started by `start`.
template <class Start>
bool SideProbe(int32_t index, bool cooldown, const D3DXVECTOR3& v, float sign, const D3DXVECTOR3& probe,
               float length, uint8_t state, Start start) {
  // Direction and look target are written before the probe, so they stay changed even when the way
  // turns out blocked. A person already in the wanted state reports success without restarting its
  // motion or its cooldown. The root motion values are cleared only once a new motion has started,
  // so a failed start leaves the running motion's values alone.
  Person* p = Movable(index);
  if (!p || ProbeRefused(*p, cooldown)) return false;
  p->moveDirection = v;
  p->lookTarget = p->position + v * (1000.0f * sign);
  if (!PersWayAheadFree(probe, length, index)) return false;
  if (p->aiState == state) return true;
  if (!start(*p)) return false;
  p->timeStamp = Now();
  p->rootLength = p->rootStepB = p->rootStepFade = 0;
  p->aiState = state;
  return true;
}

// The two hop-or-target side moves (A: along +s looking, probing -s).
bool SideMove(int32_t index, float sign, uint32_t targetOffset, uint32_t fallbackOffset, uint8_t state) {
  // A person with a target tries the target motion first and falls back to the plain one if that
  // is refused; without a target only the plain one is tried.
  Person* p = Movable(index);
  if (!p) return false;
  const D3DXVECTOR3 s = SideVector(*p);
  return SideProbe(index, true, s, sign, -s * sign, 100, state, [&](Person& q) {
    if (q.aiTarget >= 0 && StartPersMotion(index, q.motionBase + targetOffset, 1, 0.4f, 2, 0, 0)) return true;
    return StartMove(index, q, fallbackOffset, 0.4f, false);
  });
}

// The side steps (no cooldown): along +s looking (sign 1), probing away.
bool SideStep(int32_t index, float sign, uint32_t offset, uint8_t state) {
  Person* p = Movable(index);
  if (!p) return false;
  const D3DXVECTOR3 s = SideVector(*p);
  return SideProbe(index, false, s, sign, -s * sign, 100, state, [&](Person& q) {
    return StartPersMotion(index, q.motionBase + offset, 0, 0.2f, 2, 0, 0) ||
           RequestPersMotion(index, q.trackB, q.motionBase + offset, 0, 0.2f, 0, 0);
  });
}

// The seated side moves (base 128 only, no cooldown).
bool SeatedSideMove(int32_t index, float sign, uint32_t offset, uint8_t state) {
  Person* p = Movable(index);
  if (!p || p->motionBase != 128) return false;
  const D3DXVECTOR3 s = SideVector(*p);
  return SideProbe(index, false, s, sign, -s * sign, 200, state,
                   [&](Person& q) { return StartPersMotion(index, q.motionBase + offset, 0, 0.2f, 0, 0, 0); });
}

}  // namespace

// Sweeps a capsule from the body centre along d and tests it against the level, then its axis
// against other persons. An index without a used slot counts as blocked, so callers do not move
// it.
bool PersCapsuleBlocked(const D3DXVECTOR3& d, float length, int32_t person, uint8_t groundMode) {
  const Person* p = Movable(person);
  if (!p) return true;
  // A person not posed yet has no bounds: a standing person's radius and centre.
  const float r = p->boundsBuilt ? p->boundsMax.x : 25.0f;
  const float h = p->boundsBuilt ? p->centre.y : p->position.y + 75.0f;
  // The capsule starts half a radius ahead and ends `length` from the centre. An unposed person
  // with length 100 gets a start at 12.5 and an end at 100.
  const D3DXVECTOR3 start = D3DXVECTOR3(p->position.x, h, p->position.z) + d * (r / 2);
  const D3DXVECTOR3 end = start + d * (length - r / 2);
  const float g = start.y - p->position.y;
  // Ground mode fills the height down to 10 above the feet; the other mode stays at least 20 above
  // them and no wider than the body. At a centre height of 75 and radius 25 this gives 65 and 25.
  // A centre too low for either falls back to 5.
  float radius = groundMode ? g - 10 : std::min(g - 20, r);
  if (radius <= 0) radius = 5;
  if (g_Physics && g_Physics->m_scene) {
    // The physics scene works in units a hundred times larger than the level's, hence the factor
    // 0.01 on points and radius.
    NxCapsule c;
    c.p0 = NxVec3(start.x * 0.01f, start.y * 0.01f, start.z * 0.01f);
    c.p1 = NxVec3(end.x * 0.01f, end.y * 0.01f, end.z * 0.01f);
    c.radius = radius * 0.01f;
    // The level's shapes (group mask 155) and the solid zones' boxes.
    const uint32_t groups = 155u | (1u << PSG_ZONE_OBJECT_4);
    if (g_Physics->m_scene->overlapCapsuleShapes(c, NX_ALL_SHAPES, 0, nullptr, nullptr, groups) > 0) return true;
  }
  // With aiOffA set, other persons do not stop this one. Otherwise its own target is skipped, so
  // it can close in on the person it is after.
  if (p->aiOffA) return false;
  return PersonOnSegment(start, end, p->aiTarget, person) >= 0;
}

// The checks run in a fixed order: moveBlock refuses even group 30, while group 30 then passes
// without the body and ground probes. Anyone else needs both a free way and ground to stand on.
bool PersWayAheadFree(const D3DXVECTOR3& d, float length, int32_t person) {
  const Person* p = Movable(person);
  if (!p || p->moveBlock) return false;
  if (p->group == 30) return true;
  if (NewTrace) {
    if (PersCapsuleBlocked(d, length, person, 0)) return false;
  } else {
    const D3DXVECTOR3 from = p->centre, to = p->centre + d * length;
    // Unlike the capsule test, this line test does not skip the person's target, so the target
    // blocks the way here.
    if (RayCastAnySegment(&from, &to, 151) || PersonOnSegment(from, to, -1, person) >= 0) return false;
  }
  return CheckGroundAhead(d, person);
}

// The level is tested first, so kPersonInTheWay is added only where the level leaves the line free
// and a person blocks it. The bit is or-ed in, which lets a caller collect it over several tests;
// flags may be null.
bool SegmentBlocked(const D3DXVECTOR3& a, const D3DXVECTOR3& b, int32_t skip1, int32_t skip2, uint32_t* flags) {
  if (RayCastAnySegment(&a, &b, 151)) return true;
  if (PersonOnSegment(a, b, skip1, skip2) >= 0) {
    if (flags) *flags |= kPersonInTheWay;
    return true;
  }
  return false;
}

int32_t TraceMoveVsWorldAndPersons(const D3DXVECTOR3& start, const D3DXVECTOR3& d, float length) {
  if (!g_App.combat.traceWorld) {
    static bool told = false;
    TellOnce(told, "World traces are not built yet: a trace meets no placed model and hits no person");
    return -1;
  }
  // The level, the placed models and bodies, then the persons (the hero
  // skipped; a hostile person the trace passes near may notice it).
  WorldTrace trace;
  trace.start = start;
  trace.dir = d;
  trace.end = start + d * length;
  trace.shooter = MainHeroIndex;
  trace.nearShots = 1;
  return g_App.combat.traceWorld(trace).person.index;
}

namespace {

// Up to +-scale on a random draw ((rand - rand) / 65534 x 2 scale).
float Jitter(float scale) { return 2 * scale * float(ms_rand() - ms_rand()) / 65534.0f; }
D3DXVECTOR3 Jitter3(float scale) { return D3DXVECTOR3(Jitter(scale), Jitter(scale), Jitter(scale)); }

}  // namespace

// Looks for a clear line from S to the target's span between U and L, and returns 2 for the
// middle, 1 for low, 3 for high, 0 for none. U and L come back shifted sideways by the chosen half
// width. S goes in as the shooter's point and comes back as the aim point, so the caller must keep
// its own copy of the start.
int FindFreePointNear(D3DXVECTOR3* S, D3DXVECTOR3* U, D3DXVECTOR3* L, int32_t shooter, int32_t target, uint32_t* flags,
                      uint8_t* sideState) {
  uint32_t blockers = 0;
  if (flags) *flags = 0;
  // Without a target person (a turret's aim at a level model) the points
  // stand alone: no width to step aside by, nobody that aims back.
  const Person* t = GetPerson(target);
  // Only -1 stands for "no person"; another index without a person ends the search with the three
  // points untouched.
  if (!t && target != -1) return 0;
  const D3DXVECTOR3 start = *S + D3DXVECTOR3(Jitter(5), 0, Jitter(5));
  const float half = !t ? 0.0f
                        : target == MainHeroIndex ? (HeroBody.boxMax.x - HeroBody.boxMin.x) / 2 : t->boundsHalfSize.x;
  const bool aimsBack = t && t->aiTarget == shooter;
  // Side 0 shifts one way, 1 stays in the middle, 2 shifts the other way. sideState holds the side
  // plus one, so 0 means none chosen; while the target aims back the stored side is reused,
  // otherwise a new one is drawn.
  const int side = aimsBack && sideState && *sideState ? *sideState - 1 : RandomInt(3.0f);
  // The line runs flat from the target to the shooter, and `across` is at right angles to it. With
  // the shooter straight above the target both are zero and no side shift happens.
  const D3DXVECTOR3 line = FlatUnit(start - (t ? D3DXVECTOR3(t->position) : (*U + *L) * 0.5f));
  const D3DXVECTOR3 across(-line.z, 0, line.x);
  const D3DXVECTOR3 upper = *U, lower = *L;
  if (side != 1) {
    const D3DXVECTOR3 shift = across * (side == 0 ? half : -half);
    *U += shift;
    *L += shift;
  }
  *S = upper;
  // S now has the x and z of the unshifted upper point, and only its height follows the tries.
  // With upper 170 and lower 90 the heights are 130 for the middle, 85 for low and 180 for high.
  S->y = (upper.y + lower.y) / 2;
  int result = 0;
  const D3DXVECTOR3 middle = (*U + *L) * 0.5f + Jitter3(5);
  if (!SegmentBlocked(start, middle, shooter, target, &blockers)) {
    result = 2;
  } else {
    S->y = lower.y - 5;
    if (!SegmentBlocked(start, *L - D3DXVECTOR3(0, 5, 0) + Jitter3(5), shooter, target, &blockers)) {
      result = 1;
    } else {
      S->y = upper.y + 10;
      const D3DXVECTOR3 high = *U + D3DXVECTOR3(Jitter(5), 10 + 5 * float(ms_rand()) / 32767.0f, Jitter(5));
      if (!SegmentBlocked(start, high, shooter, target, &blockers)) result = 3;
    }
  }
  // The flags cover all tries made, so a person in the way of the first line is reported even if a
  // later line is clear.
  if (flags) *flags = blockers;
  if (!aimsBack && result == 0) return 0;
  // If all tries fail against a target that aims back, the stored side is cleared, so the next
  // call draws a new one.
  if (sideState) *sideState = uint8_t(result ? side + 1 : 0);
  return result;
}

void MovePersonToPoint(int32_t index, const D3DXVECTOR3& point, uint8_t mode, uint8_t run, uint8_t keepFire) {
  Person* pp = Movable(index);
  if (!pp) return;
  Person& p = *pp;
  // The route fields are untouched up to this point, so a refused order leaves the walk in
  // progress as it was.
  if (p.altBaseFlag || (p.trackA.blending && p.trackB.blending)) return;
  for (uint32_t busy : {125u, 25u, 58u, 59u})
    if (Plays(p, p.trackA, busy)) return;
  if (p.moveBlock) {
    if (!p.turnOnlyHold) RotatePersonTo(p.position, point, &p.moveDirection, index);
    return;
  }
  if (mode == 0) p.firstRouteLeg = 0;
  p.routePointIndex = -1;
  p.routeOrigin = p.lookTarget = p.walkTarget = point;
  p.routeFollowing = 0;
  const D3DXVECTOR3 dir = Unit(point - p.position);
  const float distance = std::sqrt(DistanceSq(point, p.position));
  // A nonzero mode counts as blocked without a probe, which forces the way point search below.
  const bool blocked = mode != 0 || PersCapsuleBlocked(dir, distance, index, 1);

  bool routed = false;
  const auto& wps = g_WayPoints;
  // In mode 0 a route needs both a blocked straight way and a height difference of 250 or more; a
  // blocked walk on nearly level ground is handled by the side moves further down.
  if (!wps.empty() && blocked && (mode != 0 || std::fabs(point.y - p.position.y) >= 250)) {
    int32_t dest = -1;
    // Squared distance: the destination way point must lie within 500 of the goal.
    float best = 250000.0f;
    for (size_t i = 0; i < wps.size(); ++i) {
      if (!wps[i].enabled) continue;
      const float dd = DistanceSq(wps[i].position, point);
      if (dd < best) best = dd, dest = int32_t(i);
    }
    if (dest >= 0) {
      p.destinationWayPoint = dest;
      const D3DXVECTOR3 u = FlatUnit(point - p.position);
      std::vector<int32_t> candidates;
      // One more than the limit, so that a way point at exactly 500 still passes the "nearer than
      // the last" test.
      float nearest = 250000.0f + 1;
      auto scan = [&](auto accept) {
        // An accepted way point lowers `nearest`, so the list runs from far to near and its last
        // entry is the nearest found. Way points at 400, 450 and 300, met in that order, leave 400
        // and 300.
        for (size_t i = 0; i < wps.size() && candidates.size() < 8; ++i) {
          if (!wps[i].enabled) continue;
          const float dd = DistanceSq(wps[i].position, p.position);
          if (dd > 250000.0f || dd >= nearest) continue;
          const D3DXVECTOR3 w = FlatUnit(wps[i].position - p.position);
          if (!accept(u.x * w.x + u.z * w.z)) continue;
          nearest = dd;
          candidates.push_back(int32_t(i));
        }
      };
      scan([&](float uw) { return mode <= 1 ? uw >= 0 : mode == 2 ? uw < 0 : true; });
      const bool none = candidates.empty();
      // `nearest` carries over from the first scan, so this adds only way points behind the person
      // that are closer than those already listed.
      scan([](float uw) { return uw < 0; });
      // Nothing lay in the preferred direction: search afresh in any direction and keep just the
      // nearest one found.
      if (none) {
        candidates.clear();
        nearest = 250000.0f + 1;
        scan([](float) { return true; });
        if (candidates.size() > 1) candidates.erase(candidates.begin(), candidates.end() - 1);
      }
      for (int32_t c : candidates) {
        const D3DXVECTOR3 to = wps[size_t(c)].position - p.position;
        if (PersCapsuleBlocked(Unit(to), std::sqrt(DistanceSq(wps[size_t(c)].position, p.position)), index, 1)) continue;
        p.lookTarget = wps[size_t(c)].position;
        p.routeFollowing = 1;
        p.routePoint = p.prevRoutePoint = c;
        const int32_t hop = WayPointNextHop(c, dest);
        // The way point is usable if it is the destination itself or has a valid link toward it;
        // otherwise the next, nearer candidate is tried.
        if (c == dest || (hop >= 0 && hop < wps[size_t(c)].linkCount)) {
          routed = true;
          break;
        }
      }
    }
  }
  if (!routed) {
    p.routeFollowing = 0;
    // Without a route, an obstacle within 75 turns the order into a side move. The return keeps
    // the heading that the side move has set.
    if (PersCapsuleBlocked(dir, 75, index, 1)) {
      if (!PersTrySideMove(index)) PersTrySideMoveRandom(index);
      return;
    }
    p.routeOrigin = p.walkTarget = point;
  }

  const D3DXVECTOR3 ahead = FlatUnit(p.lookTarget - p.position);
  if (p.group == 0 || PersWayAheadFree(ahead, 75, index)) {
    const bool direct = keepFire && !Plays(p, p.trackA, 125);
    const bool runFirst = run && !p.walkOnly;
    // Offset 13 runs (state 2) and 9 walks (state 1). The second is the fallback if the first
    // cannot start, so even a walkOnly person may end up running.
    const uint32_t first = runFirst ? 13 : 9, second = runFirst ? 9 : 13;
    if (StartMove(index, p, first, 0.1f, direct)) p.aiState = first == 13 ? 2 : 1;
    else if (StartMove(index, p, second, 0.1f, direct)) p.aiState = second == 13 ? 2 : 1;
  } else if (PersTrySideMove(index)) {
    return;
  }
  // Also reached when no motion could start, so the person still turns.
  HeadForLookTarget(p);
}

// Advances the route by one leg, taking routePoint as the way point just reached. It sets heading
// and route fields but starts no walk motion; the one already playing carries on, unless the walk
// ends in the idle motion.
void FollowPersonPath(int32_t index) {
  Person* pp = Movable(index);
  if (!pp) return;
  Person& p = *pp;
  p.routeOrigin = p.position;
  p.lookTarget = p.walkTarget;
  p.prevRoutePoint = p.routePoint;
  p.routeFollowing = 0;
  auto endWalk = [&] {
    p.moveDirection = D3DXVECTOR3(0, 0, 0);
    StartPersIdleMotion(index);
  };
  const auto& wps = g_WayPoints;
  if (p.routePoint == p.destinationWayPoint) {
    // Last leg: the body is swept flat toward the walk target, lifted a little off the ground. A
    // collision or a height difference of 200 or more ends the walk here.
    GroundProbeBody body;
    body.position = p.position + D3DXVECTOR3(0, kBodyLift, 0);
    body.boxMin = kPersonBodyMin;
    body.boxMax = kPersonBodyMax;
    body.moveDelta = D3DXVECTOR3(p.walkTarget.x - p.position.x, 0, p.walkTarget.z - p.position.z);
    if (std::fabs(p.walkTarget.y - p.position.y) >= 200 || MoveWithCollision(body, MoveWallProbe, 0, index)) {
      endWalk();
      return;
    }
  } else {
    if (p.routePoint < 0 || size_t(p.routePoint) >= wps.size()) {
      endWalk();
      return;
    }
    const WayPoint& at = wps[size_t(p.routePoint)];
    const int32_t n = WayPointNextHop(p.routePoint, p.destinationWayPoint);
    // The hop is an index into this way point's links, not a way point number, so both the index
    // and the way point it names are checked before use.
    if (n < 0 || n >= at.linkCount || size_t(n) >= at.links.size() || at.links[size_t(n)] >= wps.size()) {
      endWalk();
      return;
    }
    // At way point 3 with hop 1 and links {2, 5}, routePoint becomes 5 and prevRoutePoint 3.
    const int32_t next = at.links[size_t(n)];
    p.lookTarget = wps[size_t(next)].position;
    p.prevRoutePoint = p.routePoint;
    p.routePoint = next;
    p.routeFollowing = 1;
  }
  HeadForLookTarget(p);
}

bool PersTrySideMoveA(int32_t person) { return SideMove(person, 1.0f, 26, 16, 3); }
bool PersTrySideMoveB(int32_t person) { return SideMove(person, -1.0f, 28, 17, 4); }

// Having no cooldown, these can follow directly on another move, where the side moves above must
// wait out the interval.
bool PersTrySideStepA(int32_t person) { return SideStep(person, 1.0f, 38, 10); }
bool PersTrySideStepB(int32_t person) { return SideStep(person, -1.0f, 37, 11); }

bool PersTrySideMoveRandom(int32_t person) {
  Person* p = Movable(person);
  if (!p) return false;
  const D3DXVECTOR3 f = ForwardVector(*p);
  // Sign -1 puts the look target behind the person and the probe goes backward, while
  // moveDirection keeps the forward vector.
  return SideProbe(person, true, f, -1.0f, -f, 100, 5, [&](Person& q) {
    if (q.aiTarget >= 0 && StartPersMotion(person, q.motionBase + (RandomInt(2) ? 31 : 30), 0, 0.2f, 2, 0, 0))
      return true;
    // Both attempts draw afresh, so the same motion may be tried twice.
    for (int attempt = 0; attempt < 2; ++attempt)
      if (StartTrackMotionFaded(person, q.motionBase + (RandomInt(2) ? 14 : 15), 0.2f, 0)) return true;
    return false;
  });
}

bool PersTrySideMoveBy(int32_t person, uint8_t startDirectly) {
  Person* pp = Movable(person);
  if (!pp || ProbeRefused(*pp, true)) return false;
  Person& p = *pp;
  const D3DXVECTOR3 f = ForwardVector(p);
  p.moveDirection = f;
  p.lookTarget = p.position + f * 1000.0f;
  // A burning person skips the probe and runs whatever lies ahead.
  if (!p.burnState && !PersWayAheadFree(f, 100, person)) return false;
  // Below a third of its health a person walks: with maxHealth 90, health 29 walks and 30 runs.
  const bool walk = !p.burnState && (p.health < p.maxHealth / 3 || p.walkOnly);
  const uint8_t state = walk ? 1 : 2;
  if (p.aiState == state) return true;
  if (!StartMove(person, p, walk ? 9 : 13, 0.2f, startDirectly != 0)) return false;
  p.timeStamp = Now();
  // A change between walk and run keeps the root motion values; they are cleared only when coming
  // from a state above 2.
  if (p.aiState > 2) p.rootLength = p.rootStepB = p.rootStepFade = 0;
  p.aiState = state;
  return true;
}

bool PersTrySetMove40(int32_t person) { return SeatedSideMove(person, 1.0f, 40, 6); }
bool PersTrySetMove39(int32_t person) { return SeatedSideMove(person, -1.0f, 39, 7); }

bool PersTrySetMove41(int32_t person) {
  Person* p = Movable(person);
  if (!p || p->motionBase != 128) return false;
  const D3DXVECTOR3 f = ForwardVector(*p);
  return SideProbe(person, true, f, 1.0f, f, 150, 9,
                   [&](Person& q) { return StartPersMotion(person, q.motionBase + 41, 0, 0.2f, 0, 0, 0); });
}

bool PersTrySideMove(int32_t person) {
  const Person* p = Movable(person);
  if (!p) return false;
  // State 4 belongs to side move B, so a person already moving that way tries to continue before
  // it switches sides.
  if (p->aiState == 4) return PersTrySideMoveB(person) || PersTrySideMoveA(person);
  return PersTrySideMoveA(person) || PersTrySideMoveB(person);
}

void RegisterPersonMovementConsoleVars() { RegisterConsoleVar("newtrace", &NewTrace); }

void WirePersonMovementServices() {
  // The walk to a point that the level's triggers start, and the line-of-fire
  // test and the moves that the combat, the person scripts and the level's
  // swept move call (the level group's seams; tests replace them).
  SetService(g_App.personsWorld.movePersonToPoint, MovePersonToPoint);
  SetService(g_App.level.findFreePointNear, FindFreePointNear);
  // The advance: the forward run (or walk) after the probe ahead.
  SetService(g_App.level.personAdvance, [](int32_t person) { return PersTrySideMoveBy(person, 1); });
  SetService(g_App.level.personSideMove, PersTrySideMove);
  SetService(g_App.level.personSideMoveRandom, PersTrySideMoveRandom);
  SetService(g_App.level.personSideMoveA, PersTrySideMoveA);
  SetService(g_App.level.personSideMoveB, PersTrySideMoveB);
  SetService(g_App.level.personMove39, PersTrySetMove39);
  SetService(g_App.level.personMove40, PersTrySetMove40);
  SetService(g_App.level.personMove41, PersTrySetMove41);
}
