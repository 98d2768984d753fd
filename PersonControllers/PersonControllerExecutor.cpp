// One step of a person controller's queue: the front state runs once and
// either stays (keep) or is removed (pop); the next state runs on the next
// frame, never in the same one. Working variables (phases, countdowns, the
// current way point) live in the state's own slots, so a saved and loaded
// state resumes where it stopped. Every index a state holds is checked again
// here: a loaded ".pcsav" may hold anything.
#include <cmath>
#include <cstdio>

#include "PersonControllers/PersonControllers.h"
#include "PersonControllers/PersonMotionScript.h"
#include "PersonControllers/PersonScript.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "PhysX/DebugQueues.h"
#include "persons/PersonMotion.h"
#include "persons/NakModel.h"
#include "persons/PersonSlide.h"
#include "persons/Persons.h"
#include "persons/WayPoint.h"

namespace {

constexpr float kPi = 3.1415927f;

enum class Step { Keep, Pop };

// s refers to an element inside machine.states, so a handler must not add or remove states while
// it runs; it asks for removal through its result.
struct Context {
  SimpleStateMachine& machine;
  StateMachineState& s;
  uint32_t person;
  float dt;
};

// The state's debug text above the person (only taken while the debug mode is 3).
void Text(const Context& c, const char* format, int a = 0, int b = 0, int d = 0) {
  if (g_ScriptDebugMode != 3) return;
  const Person* p = ScriptPerson(c.person);
  if (!p) return;
  char text[96];
  std::snprintf(text, sizeof text, format, a, b, d);
  drawScriptText(text, Vec3(p->position) + Vec3(0, 210, 0), 0xFF00FFFFu, true);
}

// Reads three slots in a row, beginning with `first`.
Vec3 Point(const StateMachineState& s, int first = 0) { return Vec3(s.p[first].f, s.p[first + 1].f, s.p[first + 2].f); }
void SetPoint(StateMachineState& s, const Vec3& v) { s.p[0].f = v.x, s.p[1].f = v.y, s.p[2].f = v.z; }

// For the motion and slide calls 0 means not done yet, so the state stays and calls again on the
// next frame.
Step Result(int r) { return r == 0 ? Step::Keep : Step::Pop; }

// A base with code b starts at motion b * 128, so these are the first motions of bases 0, 1 and 2.
bool IsBaseMotion(uint32_t m) { return m == 0 || m == 128 || m == 256; }

Step SetMotion(const Context& c) {
  StateMachineState& s = c.s;
  Text(c, "SET_MOTION [%i]", s.p[0].i);
  // p[1] chooses the way: 0 makes one attempt and moves on whatever comes of it; 1 and 2 try again
  // each frame until the start succeeds, and 2 marks motionEnd before each attempt. Any other
  // value drops the state.
  switch (s.p[1].b) {
    case 0: PersStartMotion(c.person, s.p[0].i, 0, 1); return Step::Pop;
    case 1: return Result(PersStartMotion(c.person, s.p[0].i, 1, 1));
    case 2: ScriptStateOf(int32_t(c.person)).motionEnd = 1; return Result(PersStartMotion(c.person, s.p[0].i, 0, 1));
    default: return Step::Pop;
  }
}

Step WaitMotion(const Context& c) {
  Text(c, "WAIT_MOTION [%i]", c.s.p[0].i);
  const Person* p = ScriptPerson(c.person);
  if (!p) return Step::Pop;
  // While a motion is still pending, the tracks are not consulted.
  if (MotionPending(*p)) return Step::Keep;
  // The number in the state is relative to the person's base: with motionBase 128, motion 5 is
  // looked for as 133.
  const uint32_t wanted = p->motionBase + uint32_t(c.s.p[0].i);
  const uint32_t a = p->trackA.motion, b = p->trackB.motion;
  // A base motion on either track also ends the wait; otherwise a motion that had already finished
  // would hold up the queue for good.
  return (a == wanted || IsBaseMotion(a) || b == wanted || IsBaseMotion(b)) ? Step::Pop : Step::Keep;
}

Step WaitBase(const Context& c) {
  const uint32_t base = uint32_t(c.s.p[0].i) * 128u;
  Text(c, "WAIT_BASE [%i]", int(base));
  const Person* p = ScriptPerson(c.person);
  if (!p) return Step::Pop;
  // Either track will do, so the wait can end while the other still plays something else.
  return (p->trackA.motion == base || p->trackB.motion == base) ? Step::Pop : Step::Keep;
}

Step RotateToSide(const Context& c) {
  Text(c, "ROTATE_TO_POS_SIDE");
  Person* p = ScriptPerson(c.person);
  if (!p) return Step::Pop;
  TurnPersonTowards(p->position, Point(c.s), int32_t(c.person));
  // The side code turns the person further from the heading just set, so it has to come second.
  TurnBySideCode(*p, c.s.p[7].x);
  return Step::Pop;
}

Step KillPerson(const Context& c) {
  const int32_t victim = c.s.p[0].i;
  // -1 stands for no victim.
  if (victim == -1) return Step::Pop;
  Person* v = ScriptPerson(uint32_t(victim));  // a loaded state may name any slot
  if (!v) return Step::Pop;
  // The hero is spared while the god mode service answers true; anyone else is not. Only the
  // health is lowered here, the dead flag is not touched.
  if (victim != MainHeroIndex || !CallService(g_App.script.scriptGodMode)) v->health = -1.0f;
  return Step::Pop;
}

Step KnockMainHero(const Context& c) {
  // p[3] is the strength by which the vector in p[0] to p[2] is multiplied.
  const float k = c.s.p[3].f;
  const D3DXVECTOR3 knock(c.s.p[0].f * k, c.s.p[1].f * k, c.s.p[2].f * k);
  if (g_App.hero.addHeroKnock) {
    g_App.hero.addHeroKnock(knock);
  } else {
    // Static, so the missing service is reported once per run and not for each knock.
    static bool logged = false;
    if (!logged) LOG_MSG(3, "the hero's knock is not wired: the person controllers' knock state does nothing");
    logged = true;
  }
  return Step::Pop;
}

// Jumps: a slide to a target computed on the first step.
Step Jump(const Context& c) {
  StateMachineState& s = c.s;
  Person* p = ScriptPerson(c.person);
  if (!p) return Step::Pop;
  // The target is worked out in phase 0 alone and kept in the state. Computed anew each frame, it
  // would move ahead with the person and never be reached.
  if (s.p[4].b == 0) {
    float heading = p->yaw;
    if (s.kind == JUMP_TO) {
      PersSetCollideBit(c.person, 1, 1);
      // Side 2 jumps opposite to the yaw, 3 and 4 a quarter turn to either side of it; other
      // values keep the yaw.
      const int32_t side = s.p[5].x;
      if (side == 2)
        heading -= kPi;
      else if (side == 3)
        heading -= kPi / 2;
      else if (side == 4)
        heading += kPi / 2;
    } else if (s.kind == JUMP_TO_ANGLE) {
      PersSetCollideBit(c.person, 1, 0);
      heading += s.p[5].f;
    } else {
      PersSetCollideBit(c.person, 1, 1);
    }
    // The two kinds with a fixed position already hold it in p[0] to p[2]. For the others, yaw 0
    // with side 4 and 200 in p[6] gives a heading of pi / 2 and an offset of (0, 0, -200).
    if (s.kind == JUMP_TO || s.kind == JUMP_TO_ANGLE)
      SetPoint(s, Vec3(p->position) + Vec3(std::cos(heading), 0, -std::sin(heading)) * s.p[6].f);
    s.p[4].b = 1;
  }
  // A loaded state may hold some other phase; it is dropped.
  if (s.p[4].b != 1) return Step::Pop;
  const float duration = s.kind == JUMP_TO_POS_TIMED ? s.p[5].f : 1.0f;
  if (PersSlideToPosition(c.person, Point(s), s.p[3].i, 0, duration) == 0) return Step::Keep;
  // Reached only once the slide has ended.
  if (s.kind == JUMP_TO && s.p[10].b == 1) ScriptStateOf(int32_t(c.person)).motionEnd = 1;
  return Step::Pop;
}

// Path chains: way point to way point toward the target (kind 21 then slides
// onto the target itself).
Step PathChain(const Context& c) {
  // p[4] holds the phase, p[5] the way point being approached and p[6] the last one. Phase 0 picks
  // both, 1 walks the chain, 2 makes for the last way point, and 3, for SLIDE_TO_NAK_POINT alone,
  // goes on to the target in p[0] to p[2].
  StateMachineState& s = c.s;
  const bool nak = s.kind == SLIDE_TO_NAK_POINT;
  const char* text = nak ? "SLIDE_TO_NAK_POINT p[%i] m[%i] s[%i]" : "SLIDE_BY_PATH_CHAIN p[%i] m[%i] s[%i]";
  Text(c, text, s.p[6].i, s.p[3].i, s.p[8].x);
  Person* p = ScriptPerson(c.person);
  if (!p) return Step::Pop;
  const Vec3 target = Point(s);
  const int32_t motion = s.p[3].i, turn = s.p[8].x;
  auto slide = [&](int32_t w) { return PersSlideToWayPoint(c.person, w, motion, turn); };
  switch (s.p[4].b) {
    case 0: {
      // A squared distance below 100 is less than 10 units: the person is already there.
      if ((target - p->position).LengthSq() < 100) return Step::Pop;
      int32_t a = -1, b = -1;
      if (FindNearestWayPoints(p->position, target, nak ? 2000.0f : 1000.0f, &a, &b, 0) != 1) return Step::Pop;
      s.p[6].i = b;
      s.p[5].i = a;
      s.p[4].b = 1;
      // When the person already stands within 10 units of the first way point, the walk begins
      // with the next one, or with phase 2 if the chain has no next.
      if (!nak && (g_WayPoints[size_t(a)].position - p->position).LengthSq() < 100) {
        const int32_t n = GetNextWayPoint(a, b);
        if (n == -1)
          s.p[4].b = 2;
        else
          s.p[5].i = n;
      }
      return Step::Keep;
    }
    case 1: {
      // When a way point is reached, the loop starts the next leg in the same step, so the person
      // does not lose a frame at each one.
      int r = slide(s.p[5].i);
      // Each pass reaches a way point; a web walk is never longer than the web.
      for (size_t legs = 0; r != 0 && legs <= g_WayPoints.size(); ++legs) {
        // A stop request is honoured only on reaching a way point, so the person never halts
        // between two. It becomes a clear request, on which the next Execute empties the whole
        // queue.
        if (!nak && c.machine.stopRequest) {
          c.machine.stopRequest = 0;
          c.machine.clearRequest = 1;
          return Step::Keep;
        }
        const int32_t n = GetNextWayPoint(s.p[5].i, s.p[6].i);
        if (n == -1) {
          s.p[4].b = 2;
          return Step::Keep;
        }
        s.p[5].i = n;
        r = slide(n);
      }
      return Step::Keep;
    }
    case 2:
      Text(c, text, s.p[6].i, s.p[3].i, s.p[8].x);
      // With p[20] set the state ends here and leaves out the slide to the last way point.
      if (!nak) return s.p[20].b == 1 ? Step::Pop : Result(slide(s.p[6].i));
      if (slide(s.p[6].i) == 0) return Step::Keep;
      // The phase is stored before the slide begins, so the following frames continue toward the
      // target and not toward the way point.
      s.p[4].b = 3;
      return Result(PersSlideToPosition(c.person, target, motion, turn, 1.0f));
    case 3:
      if (!nak) return Step::Pop;
      Text(c, text, s.p[6].i, s.p[3].i, s.p[8].x);
      return Result(PersSlideToPosition(c.person, target, motion, turn, 1.0f));
    default: return Step::Pop;
  }
}

// FIRE_TO: aim at the target, take the firing stance, shoot whenever the person
// is back in a base motion until the time runs out, then hold the aim 2 s.
Step FireTo(const Context& c) {
  // p[0] is the target, p[10] its type (0 a person, 1 a placed model), p[1] the phase and p[3] the
  // time left.
  StateMachineState& s = c.s;
  Text(c, "FIRE_TO");
  const uint32_t person = c.person;
  const uint8_t type = s.p[10].b;
  const int32_t target = s.p[0].i;
  const Vec3 offset = s.p[13].b ? Vec3(s.p[14].f, s.p[15].f, s.p[16].f) : Vec3(0, 0, 0);
  // Each path that pops this state calls it first; otherwise the person would go on aiming after
  // the state is gone.
  auto stopAiming = [&] {
    if (type == 0)
      PersSetPersAim(person, -1);
    else if (type == 1)
      PersSetNakMdAim(person, -1);
    PersSetFireTarget(person, Vec3(0, 0, 0));
  };
  if (type == 0 && target != -1) {
    if (const Person* t = ScriptPerson(uint32_t(target))) {
      if (t->dead) {
        stopAiming();
        return Step::Pop;
      }
      if (s.p[12].b == 1) {
        PersSetPersAim(person, MainHeroIndex);
        PersSetFireTarget(person, offset);
      }
    }
  } else if (type == 1 && target != -1 && uint32_t(target) < g_NakModels.models.size()) {
    if (!g_NakModels.models[size_t(target)].active) {  // destroyed
      stopAiming();
      return Step::Pop;
    }
  }
  // The time runs during phases 0 to 2, so taking aim and stance counts as well. When it is used
  // up, p[3] is reloaded with the 2 seconds of phase 3.
  if (s.p[1].b != 3) {
    if (s.p[3].f <= 0) {
      s.p[1].b = 3;
      s.p[3].f = 2.0f;
      return Step::Keep;
    }
    s.p[3].f -= c.dt;
  }
  // Codes 0 to 2 name a base, others a motion. The cast makes a negative code a huge number, so it
  // is not mistaken for a base.
  const bool baseCode = uint32_t(s.p[4].i) <= 2;
  switch (s.p[1].b) {
    case 0:
      if (type == 0)
        PersSetPersAim(person, target);
      else if (type == 1)
        PersSetNakMdAim(person, target);
      PersSetFireTarget(person, offset);
      s.p[1].b = 1;
      return Step::Keep;
    case 1:
      if (baseCode)
        PersSetBase(person, uint8_t(s.p[4].i), 1);
      else
        PersStartMotion(person, s.p[4].i, 1, 1);
      PersSetBase(person, uint8_t(s.p[4].i & 0xFF), 1);
      s.p[1].b = 2;
      return Step::Keep;
    case 2: {
      const int ready = baseCode ? PersWaitAnyBase(person) : PersWaitMotionOrBase(person, s.p[4].i);
      // Phase 2 does not end by itself: it starts the motion in p[5] whenever the person is ready,
      // until the countdown above moves on to phase 3.
      if (ready != 0) PersStartMotion(person, s.p[5].i, 0, 1);
      return Step::Keep;
    }
    case 3:
      if (s.p[3].f > 0) {
        s.p[3].f -= c.dt;
        return Step::Keep;
      }
      stopAiming();
      return Step::Pop;
    default: stopAiming(); return Step::Pop;
  }
}

Step Run(const Context& c) {
  StateMachineState& s = c.s;
  const uint32_t person = c.person;
  switch (s.kind) {
    case NULL_STATE: Text(c, "NULL_STATE"); return Step::Pop;
    case SET_BASE_MOTION:
      Text(c, "SET_BASE_MOTION [%i]", s.p[0].b);
      // Set again on each frame until the person is seen in a base motion.
      PersSetBase(person, s.p[0].b, s.p[1].b);
      return PersWaitAnyBase(person) != 0 ? Step::Pop : Step::Keep;
    case SET_MOTION: return SetMotion(c);
    case SET_MOTION_MIX:
      Text(c, "SET_MOTION_MIX [%i]", s.p[0].i);
      PersStartMotion(person, s.p[0].i, 0, 0);
      return Step::Pop;
    case SET_MOVE_MOTION:
      Text(c, "SET_MOVE_MOTION [%i]", s.p[0].i);
      PersStartMoveMotion(person, s.p[0].i);
      return Step::Pop;
    // Holds the queue while it stands alone and gives way as soon as another state is queued
    // behind it.
    case WAIT_ANY_STATE: Text(c, "WAIT_ANY_STATE"); return c.machine.states.size() > 1 ? Step::Pop : Step::Keep;
    case WAIT:
      Text(c, "WAIT");
      // Counts down in the slot itself. With 0.05 and frames of 0.02 it goes to 0.03, 0.01 and
      // -0.01, and the fourth step pops it.
      if (s.p[0].f > 0) {
        s.p[0].f -= c.dt;
        return Step::Keep;
      }
      return Step::Pop;
    case SET_HIT_DETECT: Text(c, "SET_HIT_DETECT"); return Step::Pop;
    case ROTATE_TO:
      Text(c, "ROTATE_TO");
      Pers2PosRotate(person, Point(s), 0);
      return Step::Pop;
    case SMOOTH_ROTATE_TO:
      Text(c, "SMOOTH_ROTATE_TO");
      PersStartSmoothRotate(person, Point(s), s.p[3].f);
      return Step::Pop;
    case ROTATE_TO_POS_SIDE: return RotateToSide(c);
    case WAIT_MOTION: return WaitMotion(c);
    case WAIT_BASE: return WaitBase(c);
    case SLIDE_TO_PATH:
      Text(c, "SLIDE_TO_PATH p[%i] m[%i] s[%i]", s.p[0].i, s.p[1].i, s.p[3].x);
      return Result(PersSlideToWayPoint(person, s.p[0].i, s.p[1].i, s.p[3].x));
    case SLIDE_TO_POINT:
      Text(c, "SLIDE_TO_POINT p[%i] m[%i] s[%i]", s.p[0].i, s.p[1].i, s.p[3].x);
      // The point lies in p[5] to p[7] here, not in the first slots.
      return Result(PersSlideToPosition(person, Point(s, 5), s.p[1].i, s.p[3].x, 1.0f));
    case SLIDE_BY_PATH_CHAIN:
    case SLIDE_TO_NAK_POINT: return PathChain(c);
    case FIRE_TO: return FireTo(c);
    case JUMP_TO:
    case JUMP_TO_ANGLE:
    case JUMP_TO_POS:
    case JUMP_TO_POS_TIMED: return Jump(c);
    case KILL_PERSON: return KillPerson(c);
    case SET_VAR_GLOBAL:
      if (!s.name.empty()) CallService(g_App.script.setScriptVarGlobal, s.name, s.p[0].f);
      return Step::Pop;
    case KNOCK_MAIN_HERO: return KnockMainHero(c);
    default:  // kinds without an action (AIM, STOP, DEFENSE, ..., 34, negative ones)
      return Step::Pop;
  }
}

}  // namespace

void SimpleStateMachine::Execute(float dt) {
  if (states.empty()) return;
  // A clear request takes the whole step: the queue is emptied and nothing runs in this frame.
  if (clearRequest) {
    states.clear();
    clearRequest = 0;
    return;
  }
  const Context c{*this, states.front(), uint32_t(personId), dt};
  // A clear request raised during the run leaves the front state in place, since the next call
  // drops the entire queue anyway.
  if (Run(c) == Step::Pop && !states.empty() && !clearRequest) states.erase(states.begin());
}
