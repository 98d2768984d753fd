/*
 * Decides, one person per call, how an AI-driven person fights. UpdatePersonAi filters out persons
 * that must not act, then hands over to the armed or the unarmed routine. Both scan the other live
 * persons for the nearest one heard and for hostile ones in view, test the line of fire to the
 * latter, and turn the result into motions, moves, sounds and alerts. What a person remembers
 * between updates lives in its CombatState entry and in Person::aiTarget. The line-of-fire test is
 * rationed across persons by LineOfFireTestTaken and doneMark, so StartLineOfFireCycle has to run
 * between rounds of updates or nobody gets to test again.
 */
#include "Combat/PersonCombat.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Combat/PersonFire.h"
#include "Combat/Projectiles.h"
#include "Combat/WeaponMuzzle.h"
#include "PersonControllers/PersonControllers.h"
#include "Misc/AiSwitch.h"
#include "Misc/LevelFlags.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Platform/MsRand.h"
#include "Render/FrameTiming.h"
#include "PersonsWorld/PersonMovement.h"
#include "load3d/Triggers.h"
#include "persons/Groups.h"
#include "persons/NakModel.h"
#include "persons/PersonCombatState.h"
#include "persons/PersonMotion.h"
#include "persons/PersonSounds.h"
#include "persons/Persons.h"
#include "PersonsWorld/PersonAlert.h"
#include "tools/ToolTable.h"

// Set by the first person that tests in a cycle; while it is set, nobody else tests, and a person
// without a test runs its update with no target.
uint8_t LineOfFireTestTaken = 0;


namespace {

// Motion offsets above the motion base.
constexpr uint32_t kFire = 98, kSecondAttack = 100, kCloseAttack = 103, kDodge = 116, kThrow = 125;
// The strikes of the unarmed routine (offsets 98 and 99 of stance 128).
constexpr uint32_t kStrikeA = 226, kStrikeB = 227;

float Now() { return g_FrameTiming.gameTime; }
// The roll is made per call, so the rate depends on how often updates run: at 60 updates a second
// a chance of 0.015 comes up about 0.9 times a second. The comparison is strict, so p = 0 cannot
// succeed.
bool Chance(float p) { return float(ms_rand()) / 32767.0f < p; }

// A move of the person's movement; none while its stay-put byte is set.
bool Move(const std::function<bool(int32_t)>& move, int32_t person) {
  const Person* p = GetPerson(person);
  return p && !CombatState(person).stayPut && CallService(move, person);
}

// The height of a person's eyes above its position: its own eye height, else
// the height of the body it moves as.
float HeadHeight(const Person& p) { return p.eyeHeight > 0 ? p.eyeHeight : kPersonBodyMax.y; }

// The condition for being seen, heard or targeted, and also for running the AI at all.
bool Scannable(const Person& q) { return q.slotUsed && q.spawned && q.placed && !q.hidden && !q.disabled && !q.dead; }
const Person* LivePerson(int32_t i) {
  const Person* q = GetPerson(i);
  return q && Scannable(*q) ? q : nullptr;
}

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  const D3DXVECTOR3 d = b - a;
  return D3DXVec3Length(&d);
}

// The offset of a motion above the person's motion base (huge below it).
uint32_t OffsetOf(const Person& p, uint32_t motion) { return motion - p.motionBase; }
// A motion below offset k: any motion id under base + k (the relaxed set's
// motions are below every offset of the alert stance).
bool Below(const Person& p, uint32_t motion, uint32_t k) { return motion < p.motionBase + k; }
// Tests track A alone. A motion under the base wraps to a huge unsigned offset and so falls
// outside 26 to 31.
bool IsSideStep(const Person& p) {
  const uint32_t o = OffsetOf(p, p.trackA.motion);
  return o >= 26 && o <= 31;
}
// Absolute motion ids: 128 + 98 = 226 up to 128 + 103 = 231, so the plain, second and close
// attacks of stance 128 all count.
bool IsStance128Fire(uint32_t motion) { return motion >= 226 && motion <= 231; }
// Adds the same offsets of stance 256: 256 + 98 = 354 up to 256 + 103 = 359.
bool IsFire(uint32_t motion) { return IsStance128Fire(motion) || (motion >= 354 && motion <= 359); }
// Both tracks must rest on the base motion; a person blending into or out of another motion does
// not count as idle and can be heard.
bool Idle(const Person& q) {
  return q.aiState == 0 && q.trackA.motion == q.motionBase && q.trackB.motion == q.motionBase;
}
// Hostility in either direction is enough here, while PairHostility and HostileRow look only at
// the scanning person's side.
bool Enemies(int32_t a, int32_t b) { return GetGroupRelation(a, b) < 0 || GetGroupRelation(b, a) < 0; }

// Plays a motion given as an offset from the current stance; the result tells whether it started,
// which callers use to fall back to another one.
bool Start(int32_t person, const Person& p, uint32_t offset) {
  return CallService(g_App.persons.startPersonMotion, person, p.motionBase + offset, 1, 0.2f, 1, 0);
}
// Starts the stance's base motion; true (the caller ends its update) when it started.
bool SwitchStance(int32_t person, Person& p, uint32_t stance) {
  // The base changes only after the motion has started, since every offset test measures from it
  // and would misread the motion still playing.
  if (!CallService(g_App.persons.startPersonMotion, person, stance, 1, 0.2f, 2, 0)) return false;
  p.motionBase = stance;
  return true;
}
// The sideways move is tried only when the advance was refused, so at most one of the two starts.
bool TryAdvanceOrSide(int32_t person) {
  return Move(g_App.level.personAdvance, person) || Move(g_App.level.personSideMove, person);
}
bool TrySideRandomOrSide(int32_t person) {
  return Move(g_App.level.personSideMoveRandom, person) || Move(g_App.level.personSideMove, person);
}

// Unit vector in the horizontal plane from body yaw plus upper-body twist: a sum of 0 looks along
// +x, a quarter turn along -z.
D3DXVECTOR3 Facing(const Person& p) {
  const float a = p.yaw + p.aimYaw;
  return D3DXVECTOR3(std::cos(a), 0, -std::sin(a));
}
// Cosine of the angle between the facing and the direction to a point: 1 straight ahead, 0 at the
// side, negative behind. Height counts in the length, so a point far above or below gives a
// smaller value. A point at the person's own position counts as straight ahead.
float FacingProduct(const Person& p, const D3DXVECTOR3& to) {
  D3DXVECTOR3 d = to - D3DXVECTOR3(p.position);
  const float length = D3DXVec3Length(&d);
  if (length <= 0) return 1.0f;
  const D3DXVECTOR3 f = Facing(p);
  return D3DXVec3Dot(&f, &d) / length;
}

// The person's tool in hand, or null.
const ToolDesc* ToolInHand(const Person& p) {
  // Entry 0 of this hand slot is the tool's id; a zero in entry 1 means nothing is held, whatever
  // the id says.
  const int32_t id = p.handSlots[2][0];
  if (id <= 0 || p.handSlots[2][1] == 0) return nullptr;
  return FindTool(id);
}
bool HoldsAmmoWeapon(const Person& p) {
  const ToolDesc* t = ToolInHand(p);
  return t && t->u8(tool::PrimaryUsesAmmo) != 0;
}

// Distances that divide the fight into bands; the defaults serve a person without a tool in hand.
struct WeaponDistances {
  float fire = 1500, nearer = 1200, farther = 2000, close = 0;
};
WeaponDistances DistancesOf(Person& p) {
  WeaponDistances w;
  if (const ToolDesc* t = ToolInHand(p)) {
    // The bands follow the tool's shot range: a range of 1000 gives nearer 700 and farther 1500.
    w.fire = float(t->i32(tool::PrimaryShot + tool::ShotRange));
    w.nearer = w.fire - 300;
    w.farther = w.fire + 500;
    const int32_t id = PersonWeaponTool(p);
    // Inside this distance the person stops side stepping; with 0 for the other tools that never
    // happens.
    w.close = id == 42 || id == 83 ? 300.0f : 0.0f;
  }
  return w;
}

struct Candidate {
  // Made in place from its two values: a pair built on the stack just before
  // the append was read back as one 8-byte load across its two stores, which
  // waits for them.
  Candidate(int32_t i, float d) : index(i), distance(d) {}
  int32_t index;
  float distance;
};

// Nearest first; ties keep the earlier candidate.
void OrderByDistance(std::vector<Candidate>& c) {
  std::stable_sort(c.begin(), c.end(), [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
}

// Every other live person with the vector to it and its length.
// The table is read in place (the scan runs for every pair of persons each frame).
template <class F>
void ForEachOther(int32_t person, const Person& p, F&& visit) {
  const int32_t count = std::min<int32_t>(g_Persons.count, PERSON_TABLE_SIZE);
  for (int32_t i = 0; i < count; ++i) {
    if (i == person) continue;
    Person* q = g_Persons.persons[size_t(i)].get();
    // Filtering here means the visitors need not test for empty slots, hidden or dead persons
    // themselves.
    if (!q || !Scannable(*q)) continue;
    const D3DXVECTOR3 to(q->position.x - p.position.x, q->position.y - p.position.y, q->position.z - p.position.z);
    visit(i, *q, to, std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z));
  }
}

// Whether the scanning person is hostile to the one in hand, asked of the
// group table at most once a pair (the hearing and the sight test both need it).
class PairHostility {
 public:
  PairHostility(const Person& p, const Person& q) : p_(p), q_(q) {}
  bool operator()() {
    // The answer is kept for the life of this object, which is one pair in one scan, so a relation
    // changed later is picked up by the next scan.
    if (!asked_) hostile_ = GroupRelationOf(p_, q_) < 0, asked_ = true;
    return hostile_;
  }

 private:
  const Person& p_;
  const Person& q_;
  bool asked_ = false, hostile_ = false;
};

// Whether the scanning person is hostile to each group (the last entry, for
// groups outside the table, is neutral) when neither of a pair is disabled.
void HostileRow(const Person& p, uint8_t (&row)[GROUP_COUNT + 1]) {
  // A scanner whose own group is outside the table is hostile to nobody, and its own group is left
  // neutral even if the table holds a negative value there.
  const bool valid = p.group >= 0 && p.group < GROUP_COUNT;
  for (int g = 0; g < GROUP_COUNT; ++g) row[g] = valid && g != p.group && GroupRelationTable[p.group][g] < 0;
  row[GROUP_COUNT] = 0;
}

// Sight of person i at distance d (the facing product is kept): within the
// view cone and radius an enemy is a candidate, and anyone may be the
// nearest seen person (closer than `best`).
template <class Hostile>
inline __attribute__((always_inline)) void Sight(int32_t person, const Person& p, PersonCombatState& c, int32_t i,
                                                 float d, const D3DXVECTOR3& to,
           float length, const D3DXVECTOR3& facing, std::vector<Candidate>& candidates, float& best,
           int32_t& nearest, Hostile&& hostile) {
  // The facing has no height component, so y drops out of the dot product but still counts in the
  // length.
  c.facingProduct = length > 0 ? (facing.x * to.x + facing.z * to.z) / length : 1.0f;
  // The test against 0 limits the view to a quarter turn on either side even when viewCos is
  // negative. The main hero's own scan stops here, so it gathers no candidates.
  if (c.facingProduct < 0 || c.facingProduct < p.viewCos || !(d < float(p.aiRange2)) || person == MainHeroIndex)
    return;
  // Hostility is asked last, after the cheaper tests have removed most pairs.
  if (hostile()) candidates.emplace_back(i, d);
  // Starts from the caller's radius, so the nearest person also has to be within that; hostility
  // plays no part.
  if (d < best) {
    best = d;
    nearest = i;
  }
}

// The first candidate with a free line of fire (its distance in `distance`,
// the aim point found in `aim`), -1 none. Marks the person as having tested.
int32_t PickTarget(int32_t person, Person& p, std::vector<Candidate>& candidates, float* distance, D3DXVECTOR3* aim) {
  // A person without candidates returns before the marks are set, which leaves this cycle's test
  // to someone else.
  PersonCombatState& c = CombatState(person);
  if (candidates.empty()) return -1;
  c.doneMark = 1;
  LineOfFireTestTaken = 1;
  OrderByDistance(candidates);
  for (const Candidate& k : candidates) {
    const Person* q = GetPerson(k.index);
    if (!q) continue;
    // Built anew for each candidate because the service gets a pointer to it and the point it
    // leaves there becomes the aim; a failed try must not shift the next one.
    D3DXVECTOR3 eye = p.position + Vec3(0, HeadHeight(p) - 10, 0);
    // Persons carry no aim point of their own: every target is tested from
    // its feet up to its eye height.
    D3DXVECTOR3 low = q->position;
    D3DXVECTOR3 high = q->position + Vec3(0, HeadHeight(*q), 0);
    // A non-zero result means a free line. As the candidates are sorted, the first success is also
    // the nearest reachable target.
    if (CallService(g_App.level.findFreePointNear, &eye, &high, &low, person, k.index, nullptr, &c.sideCounter) != 0) {
      *distance = k.distance;
      *aim = eye;
      return k.index;
    }
  }
  return -1;
}

void LogFirstTarget(int32_t person, Person& p, int32_t target) {
  PersonCombatState& c = CombatState(person);
  // One log entry per person until targetLogged is cleared elsewhere, however often the target
  // changes.
  if (c.targetLogged) return;
  c.targetLogged = 1;
  std::string name = p.fileName;
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  // Cuts at the first dot after the folder part, so "a/b.c.d" is logged as "b".
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name = name.substr(0, dot);
  LOG_MSG(2, "Person " + std::to_string(person) + " " + name + " targets " + std::to_string(target));
}

// Idle after a side step or a finished fire motion, walk to the chase
// target's position unless busy, and forget it.
void DropChaseTarget(int32_t person, Person& p) {
  if (IsSideStep(p) || (IsStance128Fire(p.trackA.motion) && p.trackA.motion == p.trackB.motion))
    StartPersIdleMotion(person);
  if (const Person* t = GetPerson(p.aiTarget))
    if (GetPersonBusyState(person) == 0) MovePersonToPoint(person, t->position, 0, 1, 1);
  // Cleared even when the person was too busy to walk, so a later call finds no target left to
  // walk to.
  p.aiTarget = -1;
}

void Fire(int32_t person, Person& p, float distance) {
  if (IsSideStep(p)) return;
  // Within 200 units an unoccupied person goes for the close attack at once, an occupied one in
  // about a tenth of the updates; otherwise the ordinary fire motion is used.
  if (distance < 200 && (GetPersonBusyState(person) == 0 || Chance(0.1f))) {
    // A blending track is in the middle of a change the AI must not undo.
    if (!p.trackA.blending && !p.trackB.blending) p.aiState = 0;
    // If the close attack cannot start, the ordinary fire motion is requested on track B instead.
    if (!CallService(g_App.persons.startPersonMotion, person, p.motionBase + kCloseAttack, 1, 0.2f, 1, 1))
      RequestPersMotion(person, p.trackB, p.motionBase + kFire, 1, 0.2f, 1, 1);
    return;
  }
  Start(person, p, kFire);
}

// The search without a target (the *no target* steps).
void NoTarget(int32_t person, Person& p, int32_t heard, float heardDistance) {
  PersonCombatState& c = CombatState(person);
  const float now = Now();
  // 1, 2.
  if (p.aiTarget < 0) {
    // Without a chase target, a side step or a fire motion settled on both tracks is ended here,
    // so the person does not keep shooting at nothing.
    if (!IsSideStep(p)) {
      if (IsStance128Fire(p.trackA.motion) && p.trackA.motion == p.trackB.motion)
        StartPersIdleMotion(person);
      else if (IsFire(p.trackA.motion))
        RequestPersMotion(person, p.trackB, p.trackB.motion, 1, 0.2f, 1, 0);
    } else {
      StartPersIdleMotion(person);
    }
  } else if (const Person* chase = GetPerson(p.aiTarget)) {
    if (c.faceChaseTarget) TurnPersonTowards(p.position, chase->position, person);
    const float d = Distance(p.position, chase->position);
    // New attacks start only from the stance's base motion, so a running motion is never cut off
    // here.
    if (p.trackA.motion == p.motionBase && p.aiState != 1 && p.aiState != 2) {
      // The window of 700 to 2000 units keeps the thrower away from its own target area and within
      // reach.
      if (Chance(0.015f) && d > 700 && d < 2000 && CanPersThrowGrenade(person)) {
        Start(person, p, kThrow);
      } else if (!(PersonWeaponTool(p) == 42 && d < 500 && TrySideRandomOrSide(person)) && !IsSideStep(p)) {
        // Beyond 800 units the second attack gets a small chance; if the roll fails or the motion
        // is refused, plain fire follows.
        if (!(Chance(0.015f) && d > 800 && Start(person, p, kSecondAttack))) Start(person, p, kFire);
      }
    }
  }
  // 3.
  if (p.aiTarget < 0 && (p.motionBase == 128 || p.motionBase == 256) && now - c.lastSeenTime > 5 &&
      now - c.lastSeenTime < 7 && p.aiState > 2)
    StartPersIdleMotion(person);
  // 4, 5.
  const bool neutral = GroupTruceActive();
  // Out of sight for less than 5 s with a last target known: the person may still throw at the
  // place where it was last seen.
  const bool recentLoss = !neutral && now - c.lastSeenTime < 5 && p.aiTarget < 0 && c.lastTarget >= 0;
  if (recentLoss) {
    if (p.trackA.motion == p.motionBase && p.aiState != 1 && p.aiState != 2) {
      const float d = Distance(p.position, c.lastSeenPosition);
      if (Chance(0.05f) && d > 700 && d < 2000 && CanPersThrowGrenade(person)) {
        if (Chance(0.25f)) PlayPersonSound(PSND_ATTACK, person, 1, 0);
        TurnPersonTowards(p.position, c.lastSeenPosition, person);
        Start(person, p, kThrow);
        return;
      }
    }
  } else if (heard < 0 && p.aiTarget < 0 && now - c.lastSeenTime < 10 && p.aiState == 0 && !c.holdPosition) {
    // The branch above covers the first 5 s, so without a truce and with a last target known this
    // walk to the last seen place is ordered between 5 and 10 s after the sighting.
    if (GetPersonBusyState(person) != 1) MovePersonToPoint(person, c.lastSeenPosition, 0, 0, 1);
  }
  // 6, 7.
  if (c.lastAlertTime > now) c.lastAlertTime = now;
  const Person* e = GetPerson(heard);
  // For 3 s after an alert nothing heard is acted on, which keeps the person from turning or being
  // sent off again each update.
  if (now - c.lastAlertTime < 3 || !e) {
    c.heardTarget = -1;
    // The wait before leaving the crouched stance is rolled afresh each update between 5 and 10 s:
    // a roll of 0.5 asks for 7.5 s without a sighting.
    if (!p.baseLocked && (float(ms_rand()) / 32767.0f + 1) * 5 < now - c.lastSeenTime && p.motionBase == 256 &&
        SwitchStance(person, p, 128))
      return;
  } else {
    // 8: an enemy was heard and the last alert is 3 s old or more.
    if (p.aiTarget < 0) {
      // A relaxed person treats what it hears as 100 units away, which passes both the 200 test
      // below and the 400 test further down.
      if (p.motionBase == 0) heardDistance = 100;
      const D3DXVECTOR3 moved = e->position - c.heardPosition;
      // The same person counts as newly heard after moving over 50 units (50 squared is 2500) or
      // when close; forgetting it lets an occupied listener react again.
      if (heard == c.heardTarget && (D3DXVec3Dot(&moved, &moved) > 2500 || heardDistance < 200)) {
        c.heardTarget = -1;
        heardDistance = 100;
      }
    }
    if (p.aiTarget < 0 && Enemies(person, heard)) {
      c.heardPosition = e->position;
      const int busy = GetPersonBusyState(person);
      // An occupied person reacts only to someone it has not already noted; an unoccupied one
      // reacts in any case.
      if (busy == 0 || heard != c.heardTarget) {
        c.heardTarget = heard;
        if (p.motionBase == 0 && Chance(0.002f)) {
          ActivatePersonSlot(person, 1);
          PlayPersonSound(PSND_ALARM, person, 1, 0);
        }
        if (ShouldEngageHeardPerson(person, heard)) {
          if (p.motionBase != 0 && Chance(0.002f)) PlayPersonSound(PSND_FINDING, person, 1, 0);
          // Restarts the 3 s pause checked above; the refusing branch below does the same, so the
          // decision to engage is not rolled again at once.
          c.lastAlertTime = now;
          if (busy != 0) {
            if (heardDistance < 400 && busy != 1) {
              p.aiState = 0;
              if (p.motionBase == 0) CallService(g_App.persons.startPersonMotion, person, 128, 0, 0.2f, 2, 0);
              RotatePersonTo(p.position, e->position, nullptr, person);
            }
          } else {
            // Inside this block c is the facing product and hides the combat state.
            const float c = FacingProduct(p, e->position);
            // Someone behind or outside the view cone is turned to first; walking there starts in
            // a later update, once in view.
            if (c < 0 || c < p.viewCos)
              RotatePersonTo(p.position, e->position, nullptr, person);
            else
              MovePersonToPoint(person, e->position, p.motionBase != 0 ? 2 : 0, 1, 1);
          }
        } else {
          // Not engaging still means going on alert: the person leaves the relaxed stance and, if
          // unoccupied, faces the sound without approaching.
          c.lastAlertTime = now;
          if (Chance(0.0015f)) PlayPersonSound(PSND_ALARM, person, 1, 0);
          p.aiState = 0;
          if (p.motionBase == 0) CallService(g_App.persons.startPersonMotion, person, 128, 0, 0.2f, 2, 0);
          if (busy == 0) RotatePersonTo(p.position, e->position, nullptr, person);
        }
      }
    }
  }
  // 9.
  if (p.trackB.motion == p.motionBase && p.aiState == 0 && c.heardTarget < 0 && p.aiTarget < 0)
    if (const Person* last = GetPerson(c.lastTarget)) RotatePersonTo(p.position, last->position, nullptr, person);
}

// A person's near or far trigger starts from its first step whatever its
// conditions and repeat count say.
void StartArmedTrigger(int32_t index) {
  // An index that is negative or past the table means no trigger and is ignored.
  if (index < 0 || size_t(index) >= g_Triggers.size()) return;
  g_Triggers[size_t(index)].running = 1;
  g_Triggers[size_t(index)].step = 0;
}

// The target in sight (the first sight only startles).
void TargetInSight(int32_t person, Person& p, int32_t target, float distance, const D3DXVECTOR3& aim, int32_t heard,
                   const WeaponDistances& w) {
  PersonCombatState& c = CombatState(person);
  const Person& t = *GetPerson(target);
  const float now = Now();
  LogFirstTarget(person, p, target);
  // Only the target is stored on first sight. The startled flag then makes UpdatePersArmedCombat
  // return early for a little over 0.1 s, which is the reaction delay.
  if (p.aiTarget < 0) {
    c.startled = 1;
    c.startleTime = now;
    p.aiTarget = target;
    return;
  }
  YawTowardsPoint(p.position, t.position, person);
  TurnPersonTowards(p.position, t.position, person);
  // The armed byte is cleared before the start, so each of the two triggers fires once until
  // something arms it again.
  if (p.nearTriggerArmed && distance < p.nearDistance) {
    p.nearTriggerArmed = 0;
    StartArmedTrigger(p.nearTrigger);
  }
  if (p.farTriggerArmed && distance > p.farDistance) {
    p.farTriggerArmed = 0;
    StartArmedTrigger(p.farTrigger);
  }
  c.lastAlertTime = now;
  // Has to come before aiTarget is overwritten below, as the comparison detects a change of
  // target.
  if (target != p.aiTarget) AlertNearbyPersons(person, heard);
  c.lastSeenTime = now;
  AlertNearbyPersons(person, target);
  if (c.alarmFlag >= 1 && c.alarmFlag < LEVEL_FLAG_COUNT) SetGlobalFlag(c.alarmFlag, 1);
  p.aiTarget = c.lastTarget = target;
  c.lastSeenPosition = t.position;
  // The sound plays once per alarm, since the base is 128 from then on. A locked base keeps both
  // the stance and the silence.
  if (!p.baseLocked && p.motionBase < 128) {
    PlayPersonSound(PSND_SEE_PLAYER, person, 1, 0);
    p.motionBase = 128;
  }
  // Upper-body aim.
  const float y = YawTowardsPoint(p.position, t.position, person);
  // The twist is what is left between body yaw and target. Closer than 200 units it is not
  // recomputed, as small movements there swing the angle widely.
  if (distance > 200) p.aimYaw = WrapAngle(y - p.yaw);
  const D3DXVECTOR3 v = aim - D3DXVECTOR3(p.position);
  const D3DXVECTOR3 flat(v.x, 0, v.z);
  const float lv = D3DXVec3Length(&v), lf = D3DXVec3Length(&flat);
  float pitch = 0;
  if (lv > 0 && lf > 0) {
    // Cosine of the elevation, that is flat length over full length: 400 across and 300 up gives
    // 400 / 500 = 0.8, a pitch of about 0.64. The cap at 1 keeps a rounding error from making acos
    // return NaN.
    const float c = std::min(1.0f, D3DXVec3Dot(&v, &flat) / (lv * lf));
    pitch = std::acos(c);
    if (!(aim.y > p.position.y)) pitch = -pitch;
  }
  p.aimPitch = c.noPitch ? 0.0f : pitch;
  // The upper body twists at most 1 radian from the legs. A person in some AI state snaps its
  // whole body round; one in state 0 holds the limit and starts turning.
  if (p.aimYaw > 1 || p.aimYaw < -1) {
    if (p.aiState != 0) {
      p.aimYaw = 0;
      p.yaw = y;
    } else {
      p.aimYaw = p.aimYaw > 1 ? 1.0f : -1.0f;
      RotatePersonTo(p.position, t.position, nullptr, person);
    }
  }
  // Range.
  const bool crouchFree = p.motionBase == 256 && !p.baseLocked && !c.crouchTimer;
  // Three bands: beyond fire range the person closes in, under 500 it side steps, and in between
  // it shoots from varied positions. With the default 1500, a target at 1800 is approached. One
  // that holds its position skips the approach.
  if (distance > w.fire && !c.holdPosition) {
    if (distance < w.farther && Chance(0.005f)) {
      Move(g_App.level.personMove41, person);
    } else {
      if (crouchFree && SwitchStance(person, p, 128)) return;
      const uint8_t s = p.aiState;
      // These AI states are left to finish without a new move being ordered.
      if (!((s >= 6 && s <= 9) || s == 14 || s == 18)) {
        if (distance > 200) TurnPersonTowards(p.position, t.position, person);
        // While its thrown projectile is still in flight the person does not advance and only
        // steps aside.
        if (!(p.thrownFlag == 0 && Move(g_App.level.personAdvance, person))) Move(g_App.level.personSideMove, person);
      }
    }
  } else if (distance < 500) {
    // An enemy this near ends the order to hold the position.
    c.holdPosition = 0;
    if (crouchFree && distance < 350 && SwitchStance(person, p, 128)) return;
    if (distance >= w.close) TrySideRandomOrSide(person);
  } else {
    // Closer than needed, so an approach in progress is stopped.
    if (distance < w.nearer && (p.aiState == 1 || p.aiState == 2)) StartPersIdleMotion(person);
    if (!p.baseLocked && Below(p, p.trackA.motion, 100) && Chance(0.02f) && p.motionBase != 256 &&
        SwitchStance(person, p, 256))
      return;
    if (p.aiState == 0 || p.aiState > 2) {
      if (Chance(0.01f)) {
        // Tries both sides in random order, so a blocked side does not leave the person standing.
        if (Chance(0.5f))
          Move(g_App.level.personSideMoveA, person) || Move(g_App.level.personSideMoveB, person);
        else
          Move(g_App.level.personSideMoveB, person) || Move(g_App.level.personSideMoveA, person);
      } else if (Chance(0.005f)) {
        if (Chance(0.5f))
          Move(g_App.level.personMove40, person);
        else
          Move(g_App.level.personMove39, person);
      }
      // The state is read again because a move above may have changed it; a person still in state
      // 0 gets one more try to a random side.
      if (p.aiState == 0)
        Chance(0.5f) ? Move(g_App.level.personSideMoveA, person) : Move(g_App.level.personSideMoveB, person);
    }
  }
  // Attacks start only below offset 100, so a running second attack, close attack, dodge or throw
  // is not interrupted.
  if (Below(p, p.trackA.motion, 100)) {
    if (c.faceChaseTarget) TurnPersonTowards(p.position, t.position, person);
    if (p.aiState != 1 && p.aiState != 2) {
      if (Chance(0.015f) && distance > 700 && distance < 2000 && CanPersThrowGrenade(person)) {
        if (Chance(0.4f)) PlayPersonSound(PSND_ATTACK, person, 1, 0);
        StartPersIdleMotion(person);
        Start(person, p, kThrow);
      } else {
        if (Chance(0.04f)) PlayPersonSound(PSND_ATTACK, person, 1, 0);
        // With tool 42 under 500 units a successful side step takes the place of the shot.
        if (!(PersonWeaponTool(p) == 42 && distance < 500 && TrySideRandomOrSide(person))) Fire(person, p, distance);
      }
    }
  }
}

// The last step of both routines' ordinary ends.
void StayPut(int32_t person, Person& p) {
  // Runs after the rest of the update so that any AI state set during it is undone and track B
  // goes back to the base motion.
  PersonCombatState& c = CombatState(person);
  if (!c.stayPut || p.aiState == 0) return;
  p.aiState = 0;
  RequestPersMotion(person, p.trackB, p.motionBase, 0, 0.2f, 0, 0);
}

}  // namespace

// Gives persons turns at the test. If 3 and 7 both have candidates, cycle one tests 3, cycle two
// tests 7, and cycle three tests nobody as both are marked. The next start then finds no test
// taken, clears the marks, and 3 can test again.
void StartLineOfFireCycle() {
  if (!LineOfFireTestTaken)
    for (int32_t i = 0; i < g_Persons.count; ++i)
      if (GetPerson(i)) CombatState(i).doneMark = 0;
  LineOfFireTestTaken = 0;
}

// Decides between going after a heard enemy and just staying alert. Above a third of its health a
// person engages: with a maximum of 90 that means more than 30. A weaker one still does against
// someone without an ammo weapon or in a motion at offset 124 or higher, and otherwise a third of
// the time. One that is throwing never does.
bool ShouldEngageHeardPerson(int32_t person, int32_t other) {
  Person* p = GetPerson(person);
  Person* o = GetPerson(other);
  if (!p || !o) return false;
  if (p->thrownFlag || OffsetOf(*p, p->trackA.motion) == kThrow) return false;
  if (p->health > p->maxHealth / 3) return true;
  if (!HoldsAmmoWeapon(*o)) return true;
  if (o->trackA.motion >= o->motionBase + 124) return true;
  return Chance(0.33f);
}

// An ammo weapon in hand decides at once; without one, kinds 1 to 6 and 8 to 12 still use the
// armed routine.
bool PersonFightsArmed(const Person& p) {
  if (HoldsAmmoWeapon(p)) return true;
  const int32_t k = PersonKind(p);
  return (k >= 1 && k <= 6) || (k >= 8 && k <= 12);
}

// Works in a fixed order: timers and stance, scan, line-of-fire test, special aims and arrest,
// then TargetInSight or NoTarget. Several steps end the update early, and those returns skip
// StayPut.
void UpdatePersArmedCombat(int32_t person) {
  Person* pp = GetPerson(person);
  if (!pp || pp->dead) return;
  Person& p = *pp;
  PersonCombatState& c = CombatState(person);
  const float now = Now();
  // Preparation.
  if (p.aiState == 0 && OffsetOf(p, p.trackA.motion) >= 98 && OffsetOf(p, p.trackA.motion) <= 127) p.trackB = p.trackA;
  if (c.startled) {
    // A start time ahead of the clock would hold the person frozen until the clock caught up, so
    // it is reset.
    if (c.startleTime > now) c.startleTime = 0;
    if (now - c.startleTime > 0.1f) c.startled = 0;
    return;
  }
  if (c.crouchTimer && now - c.crouchStart > c.crouchDuration) c.crouchTimer = 0;
  if ((p.aiState == 1 || p.aiState == 2) && !p.baseLocked && Below(p, p.trackA.motion, 100) &&
      p.motionBase != 256) {
    // A contact point less than 50 below eye height, or above it, is taken as a low ceiling: at y
    // = 0 with eyes at 170, anything from 120 up makes a moving person crouch.
    const float ceiling = p.position.y + HeadHeight(p) - 50;
    for (uint8_t k = 0; k < std::min<uint8_t>(c.contactCount, 15); ++k) {
      if (c.contactPoints[k].y < ceiling) continue;
      if (SwitchStance(person, p, 256)) {
        // While the timer runs, TargetInSight does not let the person stand up again, which would
        // put it straight back under the obstacle.
        c.crouchTimer = 1;
        c.crouchStart = now;
        c.crouchDuration = 4.0f;
        return;
      }
      // If the stance change is refused, further points would ask for the same thing, so the
      // search ends.
      break;
    }
  }
  if (p.thrownFlag) {
    // The flag is dropped once the projectile's slot is free or the index is out of range, which
    // lets the person advance again.
    const int32_t slot = p.thrownProjectile;
    if (slot < 0 || slot >= SHOT_TABLE_SLOTS || !g_Projectiles.slots[size_t(slot)].inUse) p.thrownFlag = 0;
  }
  if (p.yaw < -6.2831855f) p.yaw += 6.2831855f;
  const D3DXVECTOR3 facing = Facing(p);
  const float R = float(p.aiRange1), hearing = float(p.aiRange3);
  // H shrinks to the nearest enemy heard, while hearing keeps the full radius for noticing shots
  // to dodge.
  float H = hearing;
  if (GetPersonBusyState(person) != 0 && now - c.lastAlertTime < 5) H = 0;
  p.headYaw = 0;

  // Scan.
  static std::vector<Candidate> candidates;  // reused frame after frame (main thread only)
  candidates.clear();
  int32_t heard = -1, nearest = -1;
  float best = R;
  bool dodged = false;
  // Whether this person is hostile to each group: the relation of two
  // persons neither of whom is disabled (live persons never are) turns on
  // their groups alone; a disabled scanner asks the table a pair at a time.
  uint8_t row[GROUP_COUNT + 1];
  HostileRow(p, row);
  ForEachOther(person, p, [&](int32_t i, Person& q, const D3DXVECTOR3& to, float length) {
    // The scan cannot be stopped from inside the visitor, so after a dodge the remaining persons
    // are passed over.
    if (dodged) return;
    PairHostility hostile(p, q);
    float d = length;
    // A main hero who hit this person from beyond its range counts once as just inside it, so a
    // distant shot can still be answered. Clearing lastAttacker uses the exception up.
    if (i == c.lastAttacker && i == MainHeroIndex && d > R) {
      c.lastAttacker = -1;
      d = R - 1;
    }
    // Whether the other person is idle (its motion tracks, far from the rest
    // of it in memory) is asked only when the answer can matter: for the
    // main hero, for a dodge this person could make, or for an enemy.
    const bool canDodge = !(p.holdA && !p.holdB) && !c.dodging && p.aiRange4 != 0;
    // Groups outside the table use the neutral last entry of the row.
    const bool enemy = p.disabled ? hostile() : row[q.group >= 0 && q.group < GROUP_COUNT ? q.group : GROUP_COUNT] != 0;
    if (d <= hearing && (enemy || canDodge || i == MainHeroIndex) &&
        (!Idle(q) || (i == MainHeroIndex && Chance(0.1f)))) {
      // Anyone's fire motion within hearing can trigger a dodge, hostile or not, as the shooter's
      // aim is not checked.
      if (OffsetOf(q, q.trackA.motion) == kFire && canDodge) {
        StartPersIdleMotion(person);
        if (CallService(g_App.persons.startPersonMotion, person, p.motionBase + kDodge + uint32_t(RandomInt(2)), 1, 0.5f, 2, 0)) {
          // Makes UpdatePersonAi leave the person alone while either dodge motion (offset 116 or
          // 117) plays.
          c.dodging = 1;
          dodged = true;
          return;
        }
      }
      if (enemy && d <= H) {
        H = d;
        heard = i;
      }
    }
    if (d <= R) Sight(person, p, c, i, d, to, length, facing, candidates, best, nearest, [enemy] { return enemy; });
  });
  if (dodged) return;
  // A main hero who is heard but not the nearest seen is added as a candidate, so the line of fire
  // is tested without sight of him. The search avoids a double entry.
  if (heard >= 0 && heard == MainHeroIndex && nearest != MainHeroIndex) {
    if (std::none_of(candidates.begin(), candidates.end(), [&](const Candidate& k) { return k.index == heard; }))
      candidates.push_back({heard, H});
    nearest = heard;
  }

  // During an arrest the chase target is left for the arrest step below to handle.
  if (candidates.empty() && !c.arrestTimer) DropChaseTarget(person, p);

  // Line of fire.
  int32_t target = -1;
  float distance = 0;
  D3DXVECTOR3 aim = p.position + Vec3(0, HeadHeight(p) - 10, 0);
  // Needs both the person's own turn and an unused test in this cycle. Otherwise target stays -1
  // and the update goes on with the chase target it already has.
  if (!c.doneMark && !LineOfFireTestTaken) {
    p.aimYaw = 0;
    target = PickTarget(person, p, candidates, &distance, &aim);
    if (p.aimAtPerson)
      if (const Person* forced = LivePerson(p.aimPerson)) {
        // A forced person replaces whatever was picked. The aim point found for the picked target
        // is kept, and the forced one's position is used only when there was none.
        if (target < 0) aim = forced->position;
        target = p.aimPerson;
        distance = Distance(p.position, forced->position);
      }
    if (target < 0) DropChaseTarget(person, p);
  }

  const WeaponDistances w = DistancesOf(p);
  TurnPersonToTarget(person, nearest, target);

  if (p.aimAtModel && p.aimModel >= 0 && size_t(p.aimModel) < g_NakModels.models.size()) {
    TurnPersonTowards(p.position, g_NakModels.models[size_t(p.aimModel)].position, person);
    // The fixed 500 keeps Fire out of its close-attack branch, whatever the real distance to the
    // model.
    Fire(person, p, 500);
    StayPut(person, p);
    return;
  }

  // An arresting person never shoots: it forgets its targets, closes in from beyond 500, stops any
  // activity inside that and steps aside under 350.
  if (c.arrestTimer) {
    if (const Person* t = GetPerson(target)) {
      if (Chance(0.1f)) PlayPersonSound(PSND_AREST, person, 1, 0);
      TurnPersonTowards(p.position, t->position, person);
      c.lastTarget = p.aiTarget = -1;
      if (distance > 500) TryAdvanceOrSide(person);
      if (distance < 500 && GetPersonBusyState(person) != 0) StartPersIdleMotion(person);
      if (distance < 350) TrySideRandomOrSide(person);
    }
    return;
  }

  if (target < 0) {
    NoTarget(person, p, heard, H);
  } else {
    // Noted beforehand because TargetInSight fills aiTarget on first sight, after which the two
    // cases look alike.
    const uint8_t wasStartled = p.aiTarget < 0;
    TargetInSight(person, p, target, distance, aim, heard, w);
    if (wasStartled) return;
  }
  StayPut(person, p);
}

// Hand-to-hand counterpart of the armed routine: same scan and test turn, but the person walks up
// to its target and strikes within weaponRange, with no cover, throws or range bands.
void UpdatePersUnarmedCombat(int32_t person) {
  Person* pp = GetPerson(person);
  if (!pp || pp->dead) return;
  Person& p = *pp;
  PersonCombatState& c = CombatState(person);
  const float now = Now();
  if (p.yaw < -6.2831855f) p.yaw += 6.2831855f;
  const D3DXVECTOR3 facing = Facing(p);
  const float R = float(p.aiRange1);
  float H = float(p.aiRange3);
  p.headYaw = 0;

  static std::vector<Candidate> candidates;  // reused frame after frame (main thread only)
  candidates.clear();
  int32_t heard = -1, nearest = -1;
  float best = R;
  ForEachOther(person, p, [&](int32_t i, Person& q, const D3DXVECTOR3& to, float d) {
    PairHostility hostile(p, q);
    // Sets H to the nearest so far, so the last one accepted is the nearest hostile person that is
    // not idle.
    if (d <= H && !Idle(q) && hostile()) {
      H = d;
      heard = i;
    }
    if (d < R) Sight(person, p, c, i, d, to, d, facing, candidates, best, nearest, hostile);
  });
  if (candidates.empty()) p.aiTarget = -1;

  int32_t target = -1;
  float distance = 0;
  if (!c.doneMark && !LineOfFireTestTaken) {
    // With nobody in view the last target, if still alive, is tested instead, so the person does
    // not lose someone who just left its view.
    if (candidates.empty())
      if (const Person* last = LivePerson(c.lastTarget))
        candidates.push_back({c.lastTarget, Distance(p.position, last->position)});
    p.aimYaw = 0;
    // Set again below only if the test succeeds, so a target that can no longer be reached is
    // dropped.
    p.aiTarget = -1;
    D3DXVECTOR3 aim;
    target = PickTarget(person, p, candidates, &distance, &aim);
  }

  TurnPersonToTarget(person, nearest, target);
  const float reach = p.weaponRange;
  if (const Person* t = GetPerson(target)) {
    c.lastTarget = p.aiTarget = target;
    LogFirstTarget(person, p, target);
    if (p.motionBase < 128) p.motionBase = 128;
    TurnPersonTowards(p.position, t->position, person);
    if (distance < 20 && p.aiState != 0) StartPersIdleMotion(person);
    if (distance < reach) {
      // A new strike waits until the motion is back below offset 98, so a strike in progress is
      // not restarted each update.
      if (Below(p, p.trackA.motion, 98)) {
        PlayPersonSound(PSND_ATTACK_H, person, 1, 0);
        p.aiState = 0;
        // Picks motion 226 or 227 at random and falls back to 227 if the pick cannot start.
        if (!CallService(g_App.persons.startPersonMotion, person, kStrikeA + uint32_t(RandomInt(2)), 1, 0.2f, 1, 1))
          CallService(g_App.persons.startPersonMotion, person, kStrikeB, 1, 0.2f, 1, 1);
      }
    } else {
      TryAdvanceOrSide(person);
    }
    return;
  }
  const Person* e = GetPerson(heard);
  if (!e || p.aiTarget >= 0) {
    const Person* last = LivePerson(c.lastTarget);
    // A last target out of reach is followed with a new order at most every 2 s, timed by
    // timeStamp, so the walk is not restarted each update.
    if (last && Distance(p.position, last->position) > reach && now - p.timeStamp > 2) {
      if (Distance(p.position, last->position) < 500) {
        if (!Move(g_App.level.personAdvance, person)) MovePersonToPoint(person, last->position, 0, 1, 0);
      } else {
        MovePersonToPoint(person, last->position, 0, 1, 0);
      }
      p.timeStamp = now;
    }
    return;
  }
  if (!Enemies(person, heard)) return;
  c.heardTarget = heard;
  // A person already doing something reacts only to an enemy heard within 400 units and only while
  // it has no target.
  if (p.aiState != 0 && !(H < 400 && p.aiTarget < 0)) return;
  if (GetPersonBusyState(person) > 1) {
    p.aiState = 0;
    RotatePersonTo(p.position, e->position, nullptr, person);
  } else {
    MovePersonToPoint(person, e->position, 0, 1, 0);
    // Becomes the target without having been seen; the next test turn clears it again unless a
    // line of fire is found.
    p.aiTarget = heard;
  }
}

// Entry point for one person's update. The main hero, persons under script, entity or player
// control and those with their AI switched off are turned away before any combat state changes.
void UpdatePersonAi(int32_t person) {
  Person* pp = GetPerson(person);
  if (!pp || person == MainHeroIndex || !Scannable(*pp) || DisableAI != 0) return;
  Person& p = *pp;
  PersonCombatState& c = CombatState(person);
  if (HasOwnWeaponParts(p) || p.entityDriven || p.playerControlled || p.noAI || p.aiOffA || p.aiOffB) return;
  // A person its script drives (steps queued in its person controller) acts
  // as told.
  if (const PersonController* ctl = FindPersonController(uint32_t(person)))
    if (ctl->stateMachine && ctl->stateMachine->Size() > 0) return;
  if (c.dodging) {
    const uint32_t o = OffsetOf(p, p.trackA.motion);
    // The dodge has to play to its end; the flag falls once track A shows another motion.
    if (o == kDodge || o == kDodge + 1) return;
    c.dodging = 0;
  }
  if (c.dormant || c.frozen || (p.holdA && !p.holdB)) return;
  if (c.arrestTimer && Now() - c.arrestStart > c.arrestDuration) c.arrestTimer = 0;
  // Motions that must finish before the AI acts again; 125 is the throw.
  switch (OffsetOf(p, p.trackA.motion)) {
    case 25: case 37: case 38: case 39: case 40: case 58: case 59: case 125:
      return;
    default:
      break;
  }
  if (PersonFightsArmed(p))
    UpdatePersArmedCombat(person);
  else
    UpdatePersUnarmedCombat(person);
}
