/*
 * Carries out one step of a trigger's action list when the step concerns a person, and tells the
 * caller whether to go on, to retry the step next frame or to look elsewhere for the code.
 * RunPersonTriggerAction sorts the code first: NeedsInPlay and NeedsValid decide how strictly
 * person A is checked before InPlayAction or ValidAction gets a reference to it, and the remaining
 * codes resolve A themselves. A waiting step stores no progress here; it is judged afresh each
 * frame from the person's motions, position and busy state, so its code must bear being repeated.
 */
#include "load3d/TriggerPersonActions.h"

#include <algorithm>
#include <string>

#include "Effects/Emitters.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/UpwardCall.h"
#include "Platform/MsRand.h"
#include "Misc/HeroRecords.h"
#include "load3d/Triggers.h"
#include "persons/AnimationSets.h"
#include "persons/Groups.h"
#include "persons/NakModel.h"
#include "persons/PersonMotion.h"
#include "persons/Persons.h"
#include "persons/WayPoint.h"

namespace {

// A walk (or run) of a person to a point, through the person movement above the
// level world (mode, run, keep fire as the movement takes them).
void MovePerson(int32_t person, const D3DXVECTOR3& point, uint8_t mode, uint8_t run, uint8_t keepFire) {
  CallUpwardOnce(g_App.personsWorld.movePersonToPoint, person, point, mode, run, keepFire);
}

constexpr float kPi = 3.14159265358979f;
constexpr float kArrivalDistance = 50.0f;  // walks and runs end closer than this

// The range is tested before the lookup, and the result can still be null for an empty slot, so
// callers have to test it. InPlay builds on this and also refuses hidden persons.
Person* Valid(int32_t index) { return index >= 0 && index < g_Persons.count ? GetPerson(index) : nullptr; }
Person* InPlay(int32_t index) {
  Person* p = Valid(index);
  return p && !p->hidden ? p : nullptr;
}
const WayPoint* Way(int32_t index) {
  return index >= 0 && size_t(index) < g_WayPoints.size() ? &g_WayPoints[size_t(index)] : nullptr;
}
bool ValidInstance(int32_t index) { return index >= 0 && size_t(index) < g_NakModels.models.size(); }
uint8_t LowByte(int32_t v) { return uint8_t(uint32_t(v) & 0xFF); }

// A base motion of the three posture sets (0 standing, 128 seated, 256 lying).
bool IsBaseMotion(uint32_t motion) { return motion == 0 || motion == 128 || motion == 256; }


// The height counts too: a person 60 units straight above a way point is not within the arrival
// distance of 50.
float Distance(const Vec3& a, const Vec3& b) {
  const D3DXVECTOR3 d = D3DXVECTOR3(a) - D3DXVECTOR3(b);
  return D3DXVec3Length(&d);
}

// Compared exactly, without a tolerance: a walk to another point, however near, does not count as
// the walk this step asked for.
bool WalkTargetIs(const Person& p, const WayPoint& w) {
  return p.walkTarget.x == w.position.x && p.walkTarget.y == w.position.y && p.walkTarget.z == w.position.z;
}

// Action 26: walk to way point B and wait there.
PersonStep WalkAndWait(int32_t a, Person& p, const WayPoint& w, int32_t c) {
  // A blocked person ends the step before the distance is looked at, with its motion and aiState
  // left as they are. RunAndWait instead sends a blocked person through its arrival branch.
  if (p.moveBlock) return PersonStep::Done;
  if (Distance(p.position, w.position) < kArrivalDistance) {
    StartPersMotion(a, p.motionBase, 1, 0.2f, 1, 0, 0);
    p.aiState = 0;
    return PersonStep::Done;
  }
  // The step runs again every frame, so a walk already under way to this point must be left alone,
  // or the order would be given anew each frame.
  if (GetPersonBusyState(a) != 0 && WalkTargetIs(p, w)) return PersonStep::Wait;
  p.wayTraceOff = 0;
  // Any of these puts the order off but does not drop it: the step still waits and tests again
  // next frame. A person busy with a walk to some other point is caught by the last test and gets
  // this order once idle.
  const bool held = p.trackB.motion != p.motionBase || p.dead || (p.group != 0 && p.aiTarget != -1) ||
                    GetPersonBusyState(a) != 0;
  if (!held) MovePerson(a, w.position, 1, LowByte(c), 1);
  return PersonStep::Wait;
}

// Action 88: run to way point B and wait there; a blocked person counts as arrived.
PersonStep RunAndWait(int32_t a, Person& p, const WayPoint& w, int32_t c) {
  if (Distance(p.position, w.position) < kArrivalDistance || p.moveBlock) {
    // Arrival clears aiOffA, which action 87 sets, so a run started by 87 and followed by 88 to
    // the same point gives that switch back at the end.
    p.aiOffA = 0;
    SetPersBaseMotion(a, p.motionBase, 1, 0.2f, 0, 0);
    p.aiState = 0;
    return PersonStep::Done;
  }
  if (GetPersonBusyState(a) != 0 && WalkTargetIs(p, w)) return PersonStep::Wait;
  p.wayTraceOff = 0;
  // The base becomes 128 only if the motion was accepted. After a refusal motionBase keeps its
  // value, and the next frame's pass tries again because the step is still waiting.
  if (p.motionBase != 128 && StartPersMotion(a, 128, 1, 0.2f, 2, 0, 0)) p.motionBase = 128;
  if (GetPersonBusyState(a) == 0) MovePerson(a, w.position, 1, LowByte(c), 1);
  return PersonStep::Wait;
}

// Action 35: kill (B 0) or revive a person; A -1 does nothing.
void KillOrRevive(int32_t a, int32_t b) {
  Person* p = InPlay(a);
  if (!p) return;
  // B 0 gives dead = 1; any other B gives dead = 0, refills the health and returns before the tool
  // drop and the death hit below.
  p->dead = b == 0 ? 1 : 0;
  if (!p->dead) {
    p->health = p->maxHealth;
    return;
  }
  if (EntryWired(g_App.tools.dropPersTool)) {
    g_App.tools.dropPersTool(a, 2);
    g_App.tools.dropPersTool(a, 4);
  }
  // The four draws are separate declarators, so they happen in this order. Inside the vector
  // expression the order of the calls would be unspecified and the same seed could give another
  // direction.
  const int r1 = ms_rand(), r2 = ms_rand(), r3 = ms_rand(), r4 = ms_rand();
  PersonDeathHit hit;
  hit.bone = 0;  // the hit's time word: 0
  // A difference of two draws lies in -32767..32767, so each component lies in -1..1: r3 = 32767
  // and r4 = 0 give x = 1, equal draws give 0. The vector is horizontal and is not normalized.
  hit.direction = Vec3(2.0f * float(r3 - r4) / 65534.0f, 0, 2.0f * float(r1 - r2) / 65534.0f);
  hit.strength = 500.0f;
  hit.point = Vec3(p->position.x, p->position.y + 100.0f, p->position.z);
  // requestEntityDeath receives only the person index, so the hit has to be stored on the person
  // before the request is made.
  WriteDeathHit(*p, hit);
  p->health = 0;
  if (EntryWired(g_App.entity.requestEntityDeath)) g_App.entity.requestEntityDeath(a);
}

// Actions 74 and 75: the held tool of hand entry 2 or 4 put away.
void PutAwayHeldTool(int32_t a, Person& p, int entry) {
  if (EntryWired(g_App.combat.stopPersWeaponEmitters))
    g_App.combat.stopPersWeaponEmitters(a, entry);
  p.handSlots[entry][0] = p.handSlots[entry][1] = 0;
  // The hand entry is already empty when the animations are loaded again with two zeros in place
  // of a tool; a dead person keeps the set it has.
  if (!p.dead) p.sharedAnimSet = LoadPersonAnimations(p.modelIndex, 0, 0, a);
}

// Actions 78 and 79: they act on person slot 1 whatever A names.
void ArmSlotOne(bool targetHero) {
  // Person 1 may be hidden here, yet person A must be in play although it is otherwise unused,
  // because 78 and 79 are listed in NeedsInPlay.
  Person* p = Valid(1);
  if (!p) return;
  p->motionBase = 128;
  p->weaponAmmo = 10000;
  p->aiOffA = 1;
  if (targetHero) {
    p->aiTarget = MainHeroIndex;
    // Draws 0 to 16383 take the side move and 16384 to 32767 fall through to the advance, an even
    // split: 16383 / 32767 is just under 0.5, 16384 / 32767 just over.
    if (float(ms_rand()) / 32767.0f <= 0.5f) {
      CallUpwardOnce(g_App.level.personSideMoveRandom, 1);
      return;
    }
  }
  CallUpwardOnce(g_App.level.personAdvance, 1);
}

// Action 126: a base-relative motion once the person is not getting up.
PersonStep PlayBaseMotion(int32_t a, Person& p, int32_t b) {
  const uint32_t motion = p.trackA.motion;
  // The two motions are relative to the posture: with base 128 they are 252 and 253.
  if (motion == p.motionBase + 124 || motion == p.motionBase + 125) return PersonStep::Wait;
  const uint32_t m = uint32_t(b);
  // B is counted within the posture's set. With B 10 a standing person tries 10 and, if that is
  // refused, 138; base 128 gives 138 and base 256 gives 266. A B of 128 or more gets no second
  // try.
  if (p.motionBase == 0 && !SetPersBaseMotion(a, m, 0, 0.2f, 2, 0) && b < 128)
    SetPersBaseMotion(a, m + 128, 0, 0.2f, 2, 0);
  if (p.motionBase == 128) SetPersBaseMotion(a, m + 128, 0, 0.2f, 2, 0);
  if (p.motionBase == 256) SetPersBaseMotion(a, m + 256, 0, 0.2f, 2, 0);
  p.lookTarget = Vec3(0, 100000000.0f, 0);
  p.wayTraceOff = 1;
  return PersonStep::Done;
}

// The actions that need person A in play.
PersonStep InPlayAction(int32_t code, int32_t a, Person& p, int32_t b, int32_t c) {
  const WayPoint* w = Way(b);
  switch (code) {
    case 3:
      p.placed = LowByte(b);
      p.trackB.motion = NO_MOTION;
      StartPersMotionDirect(a, uint32_t(c), 1.0f);
      p.trackA.fading = p.trackB.fading = 0;
      break;
    case 4: SetPersBaseMotion(a, uint32_t(b), 0, 0.2f, 2, 0); break;
    case 24:
      // The sum is made in 64 bits so that a huge B cannot overflow before the clamp. Attitude 2
      // with B 5 gives 7, which is stored as 3.
      p.attitude = int32_t(std::clamp<int64_t>(int64_t(p.attitude) + b, -3, 3));
      SetGroupAttitude(a);
      break;
    case 25:
      // A grouped person that has a target is not sent off. Unlike action 26 the step is then
      // over, and the walk is not tried again.
      if (!w || (p.group != 0 && p.aiTarget != -1)) break;
      p.wayTraceOff = 0;
      if (GetPersonBusyState(a) != 1) MovePerson(a, w->position, 1, LowByte(c), 1);
      break;
    case 26: return w ? WalkAndWait(a, p, *w, c) : PersonStep::Done;
    case 29:
      if (!w) break;
      TurnPersonTowards(p.position, w->position, a);
      // With C set the person ends up facing away: the turn towards the point is made first, then
      // half a circle is taken off.
      if (c != 0) p.yaw -= kPi;
      break;
    case 30:
      p.baseKind = LowByte(c);
      // B 0, 1 and 2 select the bases 0, 128 and 256. Any other B leaves the posture alone, but
      // baseKind has already taken C.
      if (b >= 0 && b <= 2) {
        p.motionBase = uint32_t(b) * 128;
        SetPersBaseMotion(a, p.motionBase, 1, 0.2f, 0, 0);
      }
      break;
    case 31:
      if (!IsBaseMotion(p.trackB.motion)) return PersonStep::Wait;
      break;
    case 48: p.aiOffB = b == 0 ? 1 : 0; break;
    case 49: {
      Person* other = InPlay(b);
      if (p.dead || !other) break;
      // Person B takes the place of person A: it gets A's health and yaw but not its position.
      // Nothing changes if A is dead or B is not in play.
      p.placed = 0;
      other->placed = 1;
      other->health = p.health;
      other->yaw = p.yaw;
      break;
    }
    case 61:
      // One track reaching frame B is enough to go on; the step waits only while both are short of
      // it.
      if (p.trackA.frame < float(b) && p.trackB.frame < float(b)) return PersonStep::Wait;
      break;
    case 74: PutAwayHeldTool(a, p, 2); break;
    case 75: PutAwayHeldTool(a, p, 4); break;
    case 78: ArmSlotOne(false); break;
    case 79: ArmSlotOne(true); break;
    case 87:
      if (!w) break;
      p.wayTraceOff = 0;
      p.aiOffA = 1;
      if (StartPersMotion(a, 128, 1, 0.2f, 2, 0, 0)) p.motionBase = 128;
      if (GetPersonBusyState(a) == 0) MovePerson(a, w->position, 1, LowByte(c), 1);
      break;
    case 88: return w ? RunAndWait(a, p, *w, c) : PersonStep::Done;
    case 89: p.showFlag = LowByte(b); break;
    case 90: p.anchorFlag = LowByte(b); break;
    case 91:
      // C counts in hundreds of units: C 5 sets a distance of 500. Action 92 scales the same way.
      p.nearTrigger = b, p.nearDistance = float(c) * 100.0f, p.nearTriggerArmed = 1;
      break;
    case 92:
      p.farTrigger = b, p.farDistance = float(c) * 100.0f, p.farTriggerArmed = 1;
      break;
    case 93: p.aiOffA = p.aiOffB = b == 0 ? 1 : 0; break;
    case 95: p.moveBlock = LowByte(b); break;
    case 116: p.disabled = p.showFlag = b != 0 ? 1 : 0; break;
    case 117: {
      Person* other = InPlay(b);
      if (!other) break;
      // Only A records the partner, while showFlag is set on both. Undoing the link clears A's
      // partner alone, leaves both flags set, and still needs a B that is in play.
      if (c != 0) {
        p.partnerPerson = b;
        p.showFlag = other->showFlag = 1;
      } else {
        p.partnerPerson = -1;
      }
      break;
    }
    case 119:
      if (w) p.position = w->position;
      break;
    case 121: p.collideValueA = b; break;
    default: break;
  }
  return PersonStep::Done;
}

// The actions that need person A valid (hidden persons included).
PersonStep ValidAction(int32_t code, int32_t a, Person& p, int32_t b, int32_t c, int32_t d) {
  switch (code) {
    case 37: p.savedPosition = p.position; break;
    case 38:
      p.aiTarget = MainHeroIndex;
      CallUpwardOnce(g_App.level.personSideMoveA, a);
      break;
    case 39:
      if (!p.dead) p.position = p.savedPosition;
      break;
    case 50:
      if (Valid(b)) SetGroupRelation(a, b, c);
      break;
    case 83:
      p.timedFlag = 1;
      // Stamped with the game time, so timedDuration has to be measured on that clock and not on
      // TriggerClockNow.
      p.timedStart = TriggerWorldTime();
      p.timedDuration = float(b);
      break;
    case 84:
      // altBaseFlag follows only when the motion was accepted, so it does not change on a refused
      // one.
      if (SetPersBaseMotion(a, b != 0 ? p.motionBase + uint32_t(c) : p.motionBase, 1, 0.5f, 2, 0))
        p.altBaseFlag = b != 0 ? 1 : 0;
      break;
    case 85:
      // Pauses or resumes the emission of one of the person's emitters: the
      // emitter keeps its timers and its flying particles, it spawns nothing
      // while paused.
      if (b >= 0 && b < 128)
        if (EmitterInstance* e = GetEmitter(p.emitterSlots[b])) e->setU8(emt::NoAutoEmission, LowByte(c));
      break;
    case 122:
      // Only -1 ends the aim. A B that is not in play, or a hidden A, leaves the earlier aim as it
      // was; action 123 treats its model the same way.
      if (b == -1) {
        p.aimAtPerson = 0;
      } else if (!p.hidden && InPlay(b)) {
        p.aimAtPerson = 1;
        p.aimPerson = b;
      }
      break;
    case 123:
      if (b == -1) {
        p.aimAtModel = 0;
      } else if (ValidInstance(b) && !p.hidden) {
        // Aiming at a model and sweeping exclude each other: this clears the sweep, and action 128
        // clears the model aim.
        p.aimSweep = 0;
        p.aimAtModel = 1;
        p.aimModel = b;
      }
      break;
    case 124:
      // C is in tenths: 25 is passed on as 2.5.
      if (EntryWired(g_App.personControl.startTriggerSlide))
        g_App.personControl.startTriggerSlide(a, b, float(c) / 10.0f, LowByte(d), 1.0f, 1.0f);
      break;
    case 125:
      // Without the service nobody could report the end of the slide, so the step completes and
      // does not hold the list up for good.
      if (!EntryWired(g_App.personControl.triggerSlideEnded)) break;
      if (g_App.personControl.triggerSlideEnded(a, LowByte(b)) == 0) return PersonStep::Wait;
      p.slideActive = 0;
      break;
    case 126: return PlayBaseMotion(a, p, b);
    case 127: p.wayTraceOff = b == 0 ? 1 : 0; break;
    case 128:
      p.aimAtModel = 0;
      p.aimSweep = LowByte(b);
      break;
    case 129: p.combatByte = LowByte(b); break;
    case 130:
      if (Valid(b) && EntryWired(g_App.ragdoll.swapPersonRagdolls)) g_App.ragdoll.swapPersonRagdolls(a, b);
      break;
    case 131:
      if (b == -1)
        p.linkedModel = -1;
      else if (ValidInstance(b) && !p.hidden)
        p.linkedModel = b;
      break;
    case 132:
      p.health = float(b);
      p.viewValue = c;
      break;
    case 135: p.collideValueB = LowByte(b); break;
    case 136:
      // B serves twice: 0 unlocks and selects the standing base, while 128 or 256 selects that
      // base and locks it.
      p.baseLocked = b != 0 ? 1 : 0;
      p.motionBase = uint32_t(b);
      break;
    default: break;
  }
  return PersonStep::Done;
}

// Has to agree with the cases of InPlayAction. A case missing here is not reached through this
// route, and a code listed here without a case counts as done, not as NotPersonAction.
bool NeedsInPlay(int32_t code) {
  switch (code) {
    case 3: case 4: case 24: case 25: case 26: case 29: case 30: case 31: case 48: case 49: case 61:
    case 74: case 75: case 78: case 79: case 87: case 88: case 89: case 90: case 91: case 92: case 93:
    case 95: case 116: case 117: case 119: case 121:
      return true;
    default:
      return false;
  }
}

// Asked after NeedsInPlay, so a code found in both lists would get the stricter check. The codes
// in neither list (28, 35, 40, 80, 137) accept an A that names no person.
bool NeedsValid(int32_t code) {
  switch (code) {
    case 37: case 38: case 39: case 50: case 83: case 84: case 85: case 122: case 123: case 124: case 125:
    case 126: case 127: case 128: case 129: case 130: case 131: case 132: case 135: case 136:
      return true;
    default:
      return false;
  }
}

}  // namespace

PersonStep RunPersonTriggerAction(int32_t code, int32_t a, int32_t b, int32_t c, int32_t d) {
  if (NeedsInPlay(code)) {
    Person* p = InPlay(a);
    return p ? InPlayAction(code, a, *p, b, c) : PersonStep::Done;
  }
  if (NeedsValid(code)) {
    Person* p = Valid(a);
    return p ? ValidAction(code, a, *p, b, c, d) : PersonStep::Done;
  }
  switch (code) {
    case 28: {
      // A -1 stands for the main hero, who has to reach exactly motion B. For another person a
      // base motion also ends the wait: with B 40, motion 128 goes on and motion 77 waits.
      if (a == -1) {
        const Person* hero = Valid(MainHeroIndex);
        return hero && hero->trackA.motion != uint32_t(b) ? PersonStep::Wait : PersonStep::Done;
      }
      const Person* p = InPlay(a);
      const bool waits = p && p->trackA.motion != uint32_t(b) && !IsBaseMotion(p->trackA.motion);
      return waits ? PersonStep::Wait : PersonStep::Done;
    }
    case 35:
      KillOrRevive(a, b);
      return PersonStep::Done;
    case 40: {
      const Person* hero = Valid(MainHeroIndex);
      const bool waits = hero && hero->trackB.motion != 0 && hero->trackB.motion != 64;
      return waits ? PersonStep::Wait : PersonStep::Done;
    }
    case 80: {
      // Either side may be -1 for the main hero, so the hero can be turned or be turned towards.
      const int32_t ia = a == -1 ? MainHeroIndex : a, ib = b == -1 ? MainHeroIndex : b;
      Person* pa = InPlay(ia);
      const Person* pb = InPlay(ib);
      if (!pa || !pb) return PersonStep::Done;
      TurnPersonTowards(pa->position, pb->position, ia);
      // Taken after the turn, so that the hero's view has the same yaw as the body.
      if (ia == MainHeroIndex) g_ViewAngles.viewYaw = pa->yaw;
      return PersonStep::Done;
    }
    case 137: {
      // An A that names no person falls back to the main hero. The step then waits until tool B is
      // found on that person.
      const int32_t person = Valid(a) ? a : MainHeroIndex;
      if (!EntryWired(g_App.tools.findPersToolSlot)) return PersonStep::Done;
      return g_App.tools.findPersToolSlot(person, b) == -1 ? PersonStep::Wait : PersonStep::Done;
    }
    default:
      return PersonStep::NotPersonAction;
  }
}
