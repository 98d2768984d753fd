/*
 * Runs a robot's fight against one enemy and its frozen wait for the hero's orders. The battle
 * chooses an action whenever its state is NOTHING (fire at a visible enemy, else walk to an attack
 * point) and steps it in the same update; a finished walk or shot returns to NOTHING, so the
 * choice is made again. The frozen behavior makes its screen and lock on the first update, shows
 * the lock if there is one, and steps the screen while the hero is near. The screen's switches
 * start from the robot's parameters and group and are stored back on command 3.
 */
#include "Entity/RobotBehaviors.h"

#include <algorithm>
#include <cmath>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behaviors.h"
#include "Entity/Brain/BrainSupport.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Event.h"
#include "Entity/Misc/AnimationHelper/AnimationHelper.h"
#include "Entity/Misc/WebAnalizer.h"
#include "Entity/WalkBehaviors.h"
#include "Control/GameMgr.h"
#include "Misc/HandheldLinks.h"
#include "Misc/MathUtils.h"
#include "Misc/Services.h"
#include "Misc/UpwardCall.h"
#include "persons/Person.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kNearDistance = 450.0f;
constexpr float kNearAngleDegrees = 30.0f;
// What float rounding may add to an angle computed as exactly 30 degrees.
constexpr float kAngleSlackDegrees = 1e-3f;
constexpr float kLockFirst = 0.2f, kLockSecond = 1.0f;

// The parameter of that description name, or null.
CVar* Named(CRpgAb* rpg, const char* name) {
  const auto it = RpgParamMap().find(name);
  return rpg && it != RpgParamMap().end() ? &rpg->Param(it->second) : nullptr;
}
int32_t NamedInt(CRpgAb* rpg, const char* name) {
  const CVar* v = Named(rpg, name);
  return v ? v->GetInt() : 0;
}
void SetNamedInt(CRpgAb* rpg, const char* name, int32_t value) {
  if (CVar* v = Named(rpg, name)) v->SetInt(value);
}

void RestoreStamina(CRpgAb* rpg) {
  if (rpg) rpg->Param(RPG_STAMINA).SetFloat(rpg->Param(RPG_MAX_STAMINA).GetFloat());
}

// The death of the robot through events: its last word, then the request.
void RequestDeath(CEntity* entity) {
  Speak(entity, brainword::DEATH);
  auto* request = new CDeathRequestEvent();
  request->sender = entity;
  request->target = entity;
  CEventDispatcher::Get().PostEvent(request);
}

}  // namespace

// ---- battle --------------------------------------------------------------------

CRobotBattleBehavior::CRobotBattleBehavior(CEntity* enemy)
    : CBehavior(BEHAVIOR_ROBOT_BATTLE, "CRobotBattleBehavior"), target(enemy) {}

// Update hands the enemy to perception on each run, so the end of the fight has to take it away
// again.
CRobotBattleBehavior::~CRobotBattleBehavior() {
  if (CPerceptionAb* perception = PerceptionOf(owner)) perception->SetTarget(nullptr);
}

void CRobotBattleBehavior::DebugDraw() {
  static const char* const kWords[] = {" : NOTHING", " : WAIT", " : MOVETOAP", " : LOOKAT", " : ATTACK"};
  DrawDebugText(std::string("RobotBattle") + (state >= 0 && state <= ATTACK ? kWords[state] : ""));
}

void CRobotBattleBehavior::Relink(CEntity* entity) {
  owner = entity;
  if (move) move->Relink(entity);
  if (lookAt) lookAt->Relink(entity);
}

bool CRobotBattleBehavior::CanSeeTarget() {
  const CPerceptionAb* perception = PerceptionOf(owner);
  return perception && enemy_ && perception->IsVisible(enemy_);
}

bool CRobotBattleBehavior::FindAttackPoint() {
  if (!RpgOf(owner)) return false;
  CWebAnalizerFilter_AttackPoint filter;
  // The walk is built in a local first: when no point is found, the old walk and the state stay as
  // they are and Update ends the battle.
  std::unique_ptr<CMoveBehavior> walk = WalkToChosenPoint(owner, filter, PersonPosition(enemy_), "APF_WebRange");
  if (!walk) return false;
  move = std::move(walk);
  move->Activate();
  state = MOVETOAP;
  return true;
}

void CRobotBattleBehavior::StartFiring() {
  CAnimationAb* anim = AnimationOf(owner);
  CSoldierAH* chooser = SoldierChooser();
  if (anim && chooser)
    if (AnimationDesc* clip = chooser->PickStayAnim(owner)) PlayClip(anim, clip);
  state = ATTACK;
}

bool CRobotBattleBehavior::FireStep() {
  CAnimationAb* anim = AnimationOf(owner);
  CRpgAb* rpg = RpgOf(owner);
  if (!anim || !rpg) return true;
  const Person* p = GetPers();
  const Vec3 foe = PersonPosition(enemy_);
  float off = 0;
  // Yaw 0 faces +x while Atan2F(x, z) measures from +z, hence the added quarter turn: with yaw 0
  // and the enemy straight along +x both angles are pi/2 and off is 0. The allowed error is a
  // parameter in degrees, turned into radians for the test.
  ShortestAngleDelta(p->yaw + HALF_PI_F, Atan2F(foe.x - p->position.x, foe.z - p->position.z), &off);
  if (std::fabs(off) > RpgValue(rpg, "Robot_LookAtAngle") * kPi / 180.0f) {
    lookAt = std::make_unique<CLookAtBehavior>(enemy_);
    lookAt->SetEntity(owner);
    lookAt->Activate();
    state = LOOKAT;
  }
  anim->ApplyRootMotion();
  if (!CanSeeTarget()) return true;
  return anim->IsAnimationFinished();
}

bool CRobotBattleBehavior::Update() {
  // Resolved anew on each update, so an enemy that is gone or dead ends the battle before the
  // steps below use enemy_.
  enemy_ = target.Resolve();
  if (!GetPers() || !enemy_ || IsEntityDead(enemy_)) return true;
  if (CPerceptionAb* perception = PerceptionOf(owner)) perception->SetTarget(enemy_);
  if (state == NOTHING) {
    if (hold)
      state = WAIT;
    else if (CanSeeTarget())
      StartFiring();
    else if (!FindAttackPoint())
      return true;
  }
  switch (state) {
    case MOVETOAP:
      if (!move || move->Update()) state = NOTHING;
      break;
    case LOOKAT:
      if (!lookAt || lookAt->Update()) {
        if (CanSeeTarget())
          StartFiring();
        else
          state = NOTHING;
      }
      break;
    case ATTACK:
      if (FireStep()) state = NOTHING;
      break;
    default:
      break;
  }
  return false;
}

// ---- frozen --------------------------------------------------------------------

CRobotFrozenBehavior::CRobotFrozenBehavior() : CBehavior(BEHAVIOR_ROBOT_FROZEN, "CRobotFrozenBehavior") {
  interruptible = false;
}

// Defined here because the header only forward-declares CodeLock and CRobotInterface, and
// unique_ptr needs the complete types to delete them.
CRobotFrozenBehavior::~CRobotFrozenBehavior() = default;

bool CRobotFrozenBehavior::IsHeroNear() const {
  const CEntityManager* m = GetEntityManager();
  const CEntity* player = m ? m->GetPlayer() : nullptr;
  const Person* hero = player ? player->GetPers() : nullptr;
  const Person* robot = GetPers();
  if (!hero || !robot) return false;
  const Vec3 heroAt(hero->position), robotAt(robot->position);
  if (heroAt.Distance(robotAt) > kNearDistance) return false;
  // Height is left out of the angle, though the distance above counts it. With yaw 0 the hero
  // faces (1, 0, 0): a robot straight ahead gives dot 1 and 0 degrees, one at dot 0.5 gives 60 and
  // is refused. Without the clamp, rounding could push the dot past 1, acos would give NaN and the
  // comparison would fail.
  Vec3 toRobot(robotAt.x - heroAt.x, 0, robotAt.z - heroAt.z);
  toRobot.Normalize();
  const Vec3 facing(std::cos(hero->yaw), 0, -std::sin(hero->yaw));
  const float degrees = std::acos(std::clamp(facing.Dot(toRobot), -1.0f, 1.0f)) * 180.0f / kPi;
  return degrees <= kNearAngleDegrees + kAngleSlackDegrees;
}

void CRobotFrozenBehavior::OpenScreen() {
  screen.reset(CallUpwardOnce(g_App.handheld.makeRoboTankScreen));
  CRpgAb* rpg = RpgOf(owner);
  if (!rpg) return;
  const int32_t code = NamedInt(rpg, "Robot_MenuCode");
  if (code != -1) lock.reset(CallUpwardOnce(g_App.handheld.makeRobotLock, kLockFirst, kLockSecond, uint32_t(code)));
  if (!screen) return;
  screen->SetSwitch2(NamedInt(rpg, "Robot_WarningMessage") != 0);
  const CEntityManager* m = GetEntityManager();
  const CEntity* player = m ? m->GetPlayer() : nullptr;
  screen->SetSwitch3(player && player->hostilityGroup != owner->hostilityGroup);
  // Switch 1 is on for default state 0, the reverse of the parameter; ApplySettings turns it round
  // again.
  screen->SetSwitch1(NamedInt(rpg, "Robot_DefaultState") == 0);
}

void CRobotFrozenBehavior::ApplySettings() {
  CRpgAb* rpg = RpgOf(owner);
  if (!rpg || !screen) return;
  SetNamedInt(rpg, "Robot_WarningMessage", screen->GetSwitch2() ? 1 : 0);
  SetNamedInt(rpg, "Robot_DefaultState", screen->GetSwitch1() ? 0 : 1);
  owner->hostilityGroup = NamedInt(rpg, screen->GetSwitch3() ? "Robot_Group2" : "Robot_Group1");
}

bool CRobotFrozenBehavior::ScreenStep(float dt) {
  const bool near = IsHeroNear();
  int32_t command = 0;
  if (screen) screen->Update(dt, command);
  // Commands 1 to 3 all refill the stamina, close the screen and end the behavior; 1 also asks for
  // the robot's death and 3 stores the switches. ApplySettings reads them after Close from the
  // screen object, which is still held.
  if (screen && command >= 1 && command <= 3) {
    RestoreStamina(RpgOf(owner));
    if (command == 1) RequestDeath(owner);
    screen->Close();
    if (command == 3) ApplySettings();
    return true;
  }
  // When the hero leaves, the screen is closed but its object is kept, so his return steps the
  // same one again.
  if (!near) {
    if (lock) lock->Hide();
    if (screen) screen->Close();
    state = WAITING;
  }
  return false;
}

bool CRobotFrozenBehavior::Update() {
  if (!GetPers()) return true;
  const float dt = GetGameClock()->frameDelta;
  if (state == STARTING) {
    OpenScreen();
    state = WAITING;
  } else if (state == WAITING) {
    if (lock) lock->Update(dt);
    if (IsHeroNear()) {
      if (lock) {
        state = LOCK_SHOWN;
        lock->Show();
      } else {
        state = SCREEN;
      }
    }
  } else if (state == LOCK_SHOWN) {
    if (lock && lock->Update(dt)) {
      lock->Hide();
      state = SCREEN;
      lock.reset();
      // Storing -1 keeps a later OpenScreen from making a lock, so a robot once unlocked stays
      // unlocked.
      SetNamedInt(RpgOf(owner), "Robot_MenuCode", -1);
    }
    // Also runs in the update that unlocked, when lock is already null; the state then returns to
    // WAITING and, with no lock left, the hero's return leads directly to SCREEN.
    if (!IsHeroNear()) {
      if (lock) lock->Hide();
      state = WAITING;
    }
  }
  return state == SCREEN && ScreenStep(dt);
}
