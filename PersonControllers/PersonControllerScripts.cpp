/*
 * Turns flat script calls into work for a person's controller. Most functions check the id, fill
 * the numbered slots of one state and append it to that person's state machine, so the effect
 * comes when the state's turn arrives, in the order of the calls. The clear, attach, detach,
 * getter and setter functions act on the controller, its machine or the person's script state at
 * once and bypass the queue. The kill function goes through an entity hook instead, and the laser
 * functions only add beam requests to a shared queue.
 */
#include "PersonControllers/PersonControllerScripts.h"

#include <cfloat>
#include <cmath>

#include "Control/GameMgr.h"
#include "PersonControllers/PersonControllers.h"
#include "PersonControllers/PersonMotionScript.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "PhysX/DebugQueues.h"
#include "PhysX/PhysX.h"
#include "PhysX/RayCast.h"
#include "Render/Frustum.h"
#include "persons/NakModel.h"
#include "persons/PersonSlide.h"
#include "persons/Persons.h"
#include "persons/WayPoint.h"

namespace {

// Returns a borrowed pointer that stays owned by the controller, or null when the id has none.
// Callers also use it as a guard before they touch way points or other tables.
SimpleStateMachine* Machine(uint32_t id) {
  PersonController* c = FindPersonController(id);
  return c ? c->stateMachine.get() : nullptr;
}

// Only the kind is set here. Slots that a caller doesn't fill keep what StateMachineState gives
// them on construction.
StateMachineState NewState(int32_t kind) {
  StateMachineState s;
  s.kind = kind;
  return s;
}

// Fills the float field of three neighbouring slots, so first = 5 writes slots 5, 6 and 7. The
// caller must keep those three free of other parameters.
void SetPoint(StateMachineState& s, const Vec3& v, int first = 0) {
  s.p[first].f = v.x, s.p[first + 1].f = v.y, s.p[first + 2].f = v.z;
}

// Appends the state; with w above 0 a copy of it as a WAIT of w seconds follows.
int Queue(uint32_t id, const StateMachineState& s, float w = 0) {
  SimpleStateMachine* m = Machine(id);
  if (!m) return -1;
  m->AddState(s);
  // A w of 1.5 after SET_MOTION gives two entries: the motion, then a WAIT with 1.5 in slot 0.
  // Zero, negative and NaN values of w add no wait.
  if (w > 0) {
    StateMachineState wait = s;
    wait.kind = WAIT;
    wait.p[0].f = w;
    m->AddState(wait);
  }
  return 1;
}

// The index is unsigned, so a negative number from a caller becomes a huge one and is refused too.
// This must pass before g_WayPoints is indexed.
bool WayPointValid(uint32_t w) { return w < g_WayPoints.size(); }

// Shared by the motion starters: the plain ones differ only in the mode byte of slot 1 (0, 1 or
// 2), while the mix keeps mode 0 and changes the kind.
int StartMotionState(uint32_t id, int32_t kind, int32_t motion, uint8_t mode, float w) {
  StateMachineState s = NewState(kind);
  s.p[0].i = motion;
  s.p[1].b = mode;
  return Queue(id, s, w);
}

int SlideChain(uint32_t id, const Vec3& position, int32_t motion, int32_t turnCode, uint8_t skipLast) {
  StateMachineState s = NewState(SLIDE_BY_PATH_CHAIN);
  SetPoint(s, position);
  s.p[3].i = motion;
  s.p[4].b = 0;
  s.p[7].i = -1;
  // Codes above 4 are lowered by 4 and the rest go through unchanged: 4 stays 4, 5 becomes 1 and 8
  // becomes 4. The other slide functions store the turn code as given.
  s.p[8].x = turnCode > 4 ? turnCode - 4 : turnCode;
  s.p[20].b = skipLast;
  return Queue(id, s);
}

// One state serves both kinds of target: type 0 reads slot 0 as a person, type 1 as a nak. The
// offset may be null and is copied, so the caller's vector needn't outlive the call.
int FireState(uint32_t id, int32_t target, uint8_t type, float time, int32_t motion, int32_t shotMotion,
              const Vec3* offset) {
  StateMachineState s = NewState(FIRE_TO);
  s.p[0].i = target;
  s.p[10].b = type;
  s.p[3].f = time;
  s.p[4].i = motion;
  s.p[5].i = shotMotion;
  // The redirect flag is read when the shot is queued, not when it is carried out, so a later
  // change doesn't reach a state already waiting. The test for a negative target has to come
  // first, because the target is then used as a person id.
  if (type == 0 && target >= 0) s.p[12].b = ScriptStateOf(target).redirect && ScriptPerson(uint32_t(target)) ? 1 : 0;
  if (offset) {
    // Slot 13 marks that slots 14 to 16 hold an offset, which keeps an offset of zero distinct
    // from none at all.
    s.p[13].b = 1;
    s.p[14].f = offset->x, s.p[15].f = offset->y, s.p[16].f = offset->z;
  }
  return Queue(id, s);
}

int JumpState(uint32_t id, int32_t motion, float distance, int32_t side, uint8_t flag) {
  // A distance of exactly 0 is refused and nothing is queued; a negative distance is passed on.
  if (!Machine(id) || distance == 0) return -1;
  StateMachineState s = NewState(JUMP_TO);
  s.p[3].i = motion;
  s.p[5].x = side;
  s.p[6].f = distance;
  s.p[10].b = flag;
  return Queue(id, s);
}

int JumpToPathState(uint32_t id, uint32_t wayPoint, int32_t motion, int32_t kind, float duration) {
  if (!Machine(id) || !WayPointValid(wayPoint)) return -1;
  StateMachineState s = NewState(kind);
  // The coordinates are copied now, so moving the way point afterwards doesn't change a jump
  // already queued.
  SetPoint(s, g_WayPoints[wayPoint].position);
  s.p[3].i = motion;
  // Only the timed kind carries a duration; the 0 that persCtrlJumpToPath passes is dropped here.
  if (kind == JUMP_TO_POS_TIMED) s.p[5].f = duration;
  return Queue(id, s);
}

void ControllerText(uint32_t id, const char* text) {
  const Person* p = ScriptPerson(id);
  // The text appears only in script debug mode 3, 210 units above the person's position on the y
  // axis.
  if (p && g_ScriptDebugMode == 3) drawScriptText(text, Vec3(p->position) + Vec3(0, 210, 0), 0xFF00FFFFu, true);
}

// Runs f on the controller and returns its result, or -1 without calling f when there is no
// controller. The lambdas therefore need no null check.
template <class F>
int WithController(uint32_t id, F f) {
  PersonController* c = FindPersonController(id);
  return c ? f(*c) : -1;
}

// The setters accept any float, so a stored -1.0 can't be told from the result for a missing
// controller.
template <class F>
float FloatOfController(uint32_t id, F f) {
  PersonController* c = FindPersonController(id);
  return c ? f(*c) : -1.0f;
}

}  // namespace

int persCtrlSetBase(uint32_t id, uint8_t base, uint8_t flag) {
  StateMachineState s = NewState(SET_BASE_MOTION);
  s.p[0].b = base;
  s.p[1].b = flag;
  return Queue(id, s);
}

int persCtrlStartMotion(uint32_t id, int32_t motion, float w) { return StartMotionState(id, SET_MOTION, motion, 0, w); }
int persCtrlStartMotion2(uint32_t id, int32_t motion, float w) {
  return StartMotionState(id, SET_MOTION, motion, 1, w);
}
int persCtrlStartMotion3(uint32_t id, int32_t motion, float w) {
  return StartMotionState(id, SET_MOTION, motion, 2, w);
}
int persCtrlStartMotionMix(uint32_t id, int32_t motion, float w) {
  return StartMotionState(id, SET_MOTION_MIX, motion, 0, w);
}
int persCtrlStartMoveMotion(uint32_t id, int32_t motion, float w) {
  StateMachineState s = NewState(SET_MOVE_MOTION);
  s.p[0].i = motion;
  return Queue(id, s, w);
}

int persCtrlWait(uint32_t id, float seconds) {
  // Written as a negated comparison so that NaN is refused along with zero and negative times.
  if (!Machine(id) || !(seconds > 0)) return -1;
  StateMachineState s = NewState(WAIT);
  s.p[0].f = seconds;
  return Queue(id, s);
}

int persCtrlWaitAny(uint32_t id) { return Queue(id, NewState(WAIT_ANY_STATE)); }

int persCtrlWaitBase(uint32_t id, int32_t code) {
  // persCtrlGetBase gives -1 when it has no answer, so passing its result straight on queues no
  // wait for a base that was never found.
  if (!Machine(id) || code == -1) return -1;
  StateMachineState s = NewState(WAIT_BASE);
  s.p[0].i = code;
  return Queue(id, s);
}

int persCtrlWaitMotion(uint32_t id, int32_t motion) {
  // The same rule as for the base: -1 is also the failure result of persCtrlGetMotion.
  if (!Machine(id) || motion == -1) return -1;
  StateMachineState s = NewState(WAIT_MOTION);
  s.p[0].i = motion;
  return Queue(id, s);
}

int persCtrlSetHitDetect(uint32_t id, float value) {
  StateMachineState s = NewState(SET_HIT_DETECT);
  s.p[0].f = value;
  return Queue(id, s);
}

int persCtrlRotateToPath(uint32_t id, uint32_t wayPoint) {
  if (!Machine(id) || !WayPointValid(wayPoint)) return -1;
  // Passes the way point's present position, so the queued state is an ordinary ROTATE_TO with no
  // link back to the way point.
  return persCtrlRotateToPos(id, ToVector3(g_WayPoints[wayPoint].position));
}

int persCtrlRotateToNak(uint32_t id, uint32_t nak) {
  // The bound is checked before the model is indexed; as with way points, the position is taken at
  // the time of the call.
  if (!Machine(id) || nak >= g_NakModels.models.size()) return -1;
  return persCtrlRotateToPos(id, ToVector3(g_NakModels.models[nak].position));
}

int persCtrlRotateToPos(uint32_t id, const vector3& position) {
  StateMachineState s = NewState(ROTATE_TO);
  SetPoint(s, ToVec3(position));
  return Queue(id, s);
}

int persCtrlSmoothRotateToPos(uint32_t id, const vector3& position, float turn, uint8_t flag) {
  StateMachineState s = NewState(SMOOTH_ROTATE_TO);
  SetPoint(s, ToVec3(position));
  s.p[3].f = turn;
  s.p[4].b = flag;
  return Queue(id, s);
}

int persCtrlRotateToPosSide(uint32_t id, const vector3& position, float value, int32_t side) {
  StateMachineState s = NewState(ROTATE_TO_POS_SIDE);
  SetPoint(s, ToVec3(position));
  s.p[3].f = value;
  s.p[7].x = side;
  return Queue(id, s);
}

int persCtrlSliding(uint32_t id, uint32_t wayPoint, int32_t motion, float value, int32_t turnCode) {
  if (!Machine(id) || !WayPointValid(wayPoint)) return -1;
  StateMachineState s = NewState(SLIDE_TO_PATH);
  // Unlike the jumps and path chains, this state carries the way point's index and not its
  // coordinates. The index is checked only here, at queuing time.
  s.p[0].i = int32_t(wayPoint);
  s.p[1].i = motion;
  s.p[2].f = value;
  s.p[3].x = turnCode;
  return Queue(id, s);
}

int persCtrlSlideToPoint(uint32_t id, const vector3& position, int32_t motion, float value, int32_t turnCode) {
  StateMachineState s = NewState(SLIDE_TO_POINT);
  s.p[1].i = motion;
  s.p[2].f = value;
  s.p[3].x = turnCode;
  // The point goes to slots 5 to 7 because slots 1 to 3 hold motion, value and turn code, the same
  // places as in persCtrlSliding.
  SetPoint(s, ToVec3(position), 5);
  return Queue(id, s);
}

// The unnamed float is accepted and ignored, here and in the two functions below, so changing it
// has no effect.
int persCtrlSlideToPathByPathChain(uint32_t id, uint32_t wayPoint, int32_t motion, float, int32_t turnCode) {
  if (!Machine(id) || !WayPointValid(wayPoint)) return -1;
  return SlideChain(id, g_WayPoints[wayPoint].position, motion, turnCode, 0);
}

int persCtrlSlideByPathChain(uint32_t id, const vector3& position, int32_t motion, float, int32_t turnCode) {
  return SlideChain(id, ToVec3(position), motion, turnCode, 0);
}

int persCtrlSlideByPathChain2(uint32_t id, const vector3& position, int32_t motion, float, int32_t turnCode) {
  // The final 1 goes to slot 20 and is the only difference from persCtrlSlideByPathChain.
  return SlideChain(id, ToVec3(position), motion, turnCode, 1);
}

int persCtrlFireToPerson(uint32_t id, int32_t target, float time, int32_t motion, int32_t shotMotion) {
  return FireState(id, target, 0, time, motion, shotMotion, nullptr);
}

int persCtrlFireToPerson2(uint32_t id, int32_t target, float time, int32_t motion, int32_t shotMotion,
                          const vector3& offset) {
  const Vec3 o = ToVec3(offset);
  return FireState(id, target, 0, time, motion, shotMotion, &o);
}

int persCtrlFireToNak(uint32_t id, int32_t nak, float time, int32_t motion, int32_t shotMotion) {
  return FireState(id, nak, 1, time, motion, shotMotion, nullptr);
}

int persCtrlFireToNak2(uint32_t id, int32_t nak, float time, int32_t motion, int32_t shotMotion,
                       const vector3& offset) {
  const Vec3 o = ToVec3(offset);
  return FireState(id, nak, 1, time, motion, shotMotion, &o);
}

int persCtrlJump(uint32_t id, int32_t motion, float distance, int32_t side) {
  return JumpState(id, motion, distance, side, 0);
}

int persCtrlJump2(uint32_t id, int32_t motion, float distance, int32_t side) {
  return JumpState(id, motion, distance, side, 1);
}

int persCtrlJumpAngle(uint32_t id, int32_t motion, float distance, float angle) {
  if (!Machine(id) || distance == 0) return -1;
  StateMachineState s = NewState(JUMP_TO_ANGLE);
  s.p[3].i = motion;
  // Slot 5 holds a float angle here, while JumpState puts the side in the x field of the same
  // slot. The reader must go by the state's kind.
  s.p[5].f = angle;
  s.p[6].f = distance;
  return Queue(id, s);
}

int persCtrlJumpToPos(uint32_t id, const vector3& position, int32_t motion) {
  StateMachineState s = NewState(JUMP_TO_POS);
  SetPoint(s, ToVec3(position));
  s.p[3].i = motion;
  return Queue(id, s);
}

int persCtrlJumpToPath(uint32_t id, uint32_t wayPoint, int32_t motion) {
  return JumpToPathState(id, wayPoint, motion, JUMP_TO_POS, 0);
}

int persCtrlJumpToPathTimed(uint32_t id, uint32_t wayPoint, int32_t motion, float duration) {
  return JumpToPathState(id, wayPoint, motion, JUMP_TO_POS_TIMED, duration);
}

int persCtrlKillPers(uint32_t id, uint32_t victim) {
  // Both persons need a controller when the call is made; otherwise nothing is queued.
  if (!Machine(id) || !FindPersonController(victim)) return -1;
  StateMachineState s = NewState(KILL_PERSON);
  s.p[0].i = int32_t(victim);
  return Queue(id, s);
}

int persCtrlSetVarGlobal(uint32_t id, const std::string& name, float value) {
  // An empty name is refused before a state is built, so no SET_VAR_GLOBAL without a name is
  // queued from here.
  if (!Machine(id) || name.empty()) return -1;
  StateMachineState s = NewState(SET_VAR_GLOBAL);
  s.name = name;
  s.p[0].f = value;
  return Queue(id, s);
}

int persCtrlStartScriptsMover(uint32_t id, uint32_t value, const std::string& name) {
  if (!Machine(id) || name.empty()) return -1;
  StateMachineState s = NewState(START_SCRIPTS_MOVER);
  s.name = name;
  s.p[0].i = int32_t(value);
  return Queue(id, s);
}

int persCtrlKnockMainHero(uint32_t id, const vector3& vector, float factor) {
  StateMachineState s = NewState(KNOCK_MAIN_HERO);
  SetPoint(s, ToVec3(vector));
  s.p[3].f = factor;
  return Queue(id, s);
}

int persCtrlGoGo(uint32_t id, const vector3& position) {
  StateMachineState s = NewState(GO_GO);
  SetPoint(s, ToVec3(position));
  return Queue(id, s);
}

int persCtrlDelayedClear(uint32_t id) {
  SimpleStateMachine* m = Machine(id);
  if (!m) return -1;
  // Only raises a request on the machine; this function removes no state itself. Use
  // persCtrlClearAllStates to empty the queue within the call.
  m->stopRequest = 1;
  ControllerText(id, "persCtrlDelayedClear");
  return 1;
}

int persCtrlClearAllStates(uint32_t id) {
  SimpleStateMachine* m = Machine(id);
  if (!m) return -1;
  m->Clear();
  // The slide flag and the scripted motion are kept outside the machine, so they are reset
  // separately from the queue. The person may be missing even though the controller exists, hence
  // the check.
  if (Person* p = ScriptPerson(id)) p->slideActive = 0;
  ScriptStateOf(int32_t(id)).scriptedMotion = 0;
  ControllerText(id, "persCtrlClearAllStates");
  return 1;
}

int persCtrlGetStatesNum(uint32_t id) {
  SimpleStateMachine* m = Machine(id);
  // An empty queue gives 0, which differs from the -1 for a person without a controller.
  return m ? int(m->Size()) : -1;
}

int persCtrlGetCurrentState(uint32_t id) {
  SimpleStateMachine* m = Machine(id);
  return m ? m->CurrentState().kind : -1;
}

int persCtrlAttachToNak(uint32_t id, uint32_t nak) {
  // Three results are possible: -1 without a controller, 0 when AttachToNak reports failure and 1
  // when it succeeds.
  return WithController(id, [&](PersonController& c) { return c.AttachToNak(nak) ? 1 : 0; });
}

int persCtrlDetach(uint32_t id) {
  return WithController(id, [](PersonController& c) {
    c.Detach();
    return 1;
  });
}

int persCtrlGetBase(uint32_t id) {
  const Person* p = ScriptPerson(id);
  return p && FindPersonController(id) ? int(p->motionBase) : -1;
}

int persCtrlGetMotion(uint32_t id) {
  const Person* p = ScriptPerson(id);
  // The motion is given relative to the person's base: track motion 1012 with base 1000 yields 12.
  return p && FindPersonController(id) ? int(p->trackB.motion - p->motionBase) : -1;
}

int persCtrlCheckNearShoot(uint32_t id) { return FindPersonController(id) ? ScriptStateOf(int32_t(id)).nearShot : -1; }

int persCtrlGetMainHeroVisible(uint32_t id) { return FindPersonController(id) ? PersCanSeeMainHero(id) : -1; }

int setPersonFireAccuracy(uint32_t id, float value) {
  // The comma expression stores the value first and then yields 1 as the result; the other setters
  // below work the same way. No range is checked.
  return WithController(id, [&](PersonController& c) { return c.fireAccuracy = value, 1; });
}
float getPersonFireAccuracy(uint32_t id) {
  return FloatOfController(id, [](PersonController& c) { return c.fireAccuracy; });
}
int setPersonDamageMultyple(uint32_t id, float value) {
  return WithController(id, [&](PersonController& c) { return c.damageMultiple = value, 1; });
}
float getPersonDamageMultyple(uint32_t id) {
  return FloatOfController(id, [](PersonController& c) { return c.damageMultiple; });
}
int setPersonGrenadeTime(uint32_t id, float value) {
  return WithController(id, [&](PersonController& c) { return c.grenadeTime = value, 1; });
}
float getPersonGrenadeTime(uint32_t id) {
  return FloatOfController(id, [](PersonController& c) { return c.grenadeTime; });
}
int setPersonAttachedShootDir(uint32_t id, const vector3& direction) {
  return WithController(id, [&](PersonController& c) { return c.attachedShootDir = ToVec3(direction), 1; });
}

// Takes a signed id and checks it against the table size itself. It doesn't ask for a controller,
// unlike the functions above.
int personKill(int id) {
  if (id < 0 || id >= PERSON_TABLE_SIZE) return -1;
  if (!g_App.entity.killPersonEntity) {
    // The flag is static, so the message is logged once per run however many calls fail, while
    // each of them still returns -1.
    static bool logged = false;
    if (!logged) LOG_MSG(3, "personKill: the entities are not wired; no person is killed");
    logged = true;
    return -1;
  }
  return g_App.entity.killPersonEntity(id, FLT_MAX) ? 1 : -1;
}

// Draws nothing itself: it adds one request to the queue and returns 0 in every case, so the
// result says nothing about success.
float drawLaserAim(const vector3& origin, const vector3& direction, float length, uint8_t flag, float width,
                   uint32_t colour, uint32_t tag) {
  LaserAimRequest r;
  r.start = ToVec3(origin);
  r.direction = ToVec3(direction);
  r.length = length;
  r.unused0 = flag;
  r.halfWidth = width;
  r.colour = colour;
  r.unused1 = tag;
  LaserAimQueue().push_back(r);
  return 0.0f;
}

int drawLaserAimSector(const vector3& origin, float length, float step, float halfAngle, const vector3& rotation,
                       uint8_t rayTest, float width, uint32_t colour, uint32_t tag) {
  // Signs are dropped, so a negative length, step or angle gives the same fan as its positive
  // value.
  const float L = std::fabs(length), s = std::fabs(step), h = std::fabs(halfAngle);
  // Zero values would give an empty fan or a division by zero in the beam count. A step wider than
  // the half angle draws nothing either.
  if (L == 0 || s == 0 || h == 0 || s > h) return 0;
  Physics* physics = g_Game.physics;
  // With the ray test on, a missing physics scene cancels the whole fan; without it, no scene is
  // needed.
  if (rayTest && !(physics && physics->m_scene)) return 0;
  D3DXMATRIX R;
  D3DXMatrixRotationYawPitchRoll(&R, rotation.y, rotation.x, rotation.z);
  auto direction = [&](float a) {
    D3DXMATRIX turn, m;
    D3DXMatrixRotationY(&turn, a);
    // D3DX multiplies row vectors from the left, so the x axis is first turned by a about y and
    // then by the caller's rotation. Swapping the factors would no longer tilt the fan as one flat
    // sheet.
    D3DXMatrixMultiply(&m, &turn, &R);
    const D3DXVECTOR3 x(1, 0, 0);
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &x, &m);
    return Vec3(out);
  };
  const Vec3 from = ToVec3(origin);
  // The triangle of the origin and the two outer beam ends stands for the whole fan in one
  // visibility test, made at full length before any ray is cast.
  const Vec3 fan[3] = {from, from + direction(h) * L, from + direction(-h) * L};
  if (!ArePointsVisible(fan, 3, int(sizeof(Vec3)))) return 0;
  // The beam count as a whole number (a tiny step cannot stall the loop), capped
  // at what a frame draws.
  const double count = std::floor(double(2 * h) / double(s)) + 1;
  // The comparison is made in double before the cast, since a count too large for size_t can't be
  // converted reliably. A capped fan starts at -h as usual and loses beams on the +h side.
  const size_t beams = count > double(MaxLaserBeamsPerFrame) ? MaxLaserBeamsPerFrame : size_t(count);
  for (size_t k = 0; k < beams; ++k) {
    // With h = 0.5 and s = 0.25 there are five beams, from -0.5 to 0.5. With s = 0.3 there are
    // four and the last lies at 0.4, so the far edge is reached only when the step divides the fan
    // evenly.
    const Vec3 d = direction(-h + float(k) * s);
    float beam = L;
    NxRaycastHit hit;
    // The hit distance is scaled by 100 to match the length's units: a hit at 2.5 gives a beam of
    // 250. A miss keeps the full length.
    if (rayTest && RayCastClosest(from, d, L, hit, 0xfedfffffu, NX_ALL_SHAPES)) beam = hit.distance * 100.0f;
    drawLaserAim(origin, ToVector3(d), beam, 0, width, colour, tag);
  }
  return 1;
}
