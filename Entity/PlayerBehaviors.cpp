/*
 * Drives the player's behaviors and takes the hero through using an interactive object. An object
 * event that has its tool and arrives with the action held makes CTC_PlayerBehavior create a use
 * behavior, whose Update runs from Activated through Approaching and Using to Finishing.
 * Approaching has two sides: Update turns the view, while InteractiveObjectMoveHook, set on the
 * mover, supplies the walking displacement, and the next state waits for both. The control locks
 * are set on leaving Activated and released in Finishing. PlayerWeaponHook serves the plain player
 * behavior and swaps weapons by the mover's water status.
 */
#include "Entity/PlayerBehaviors.h"

#include <cmath>
#include <cstdio>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Misc/EntitySound.h"
#include "Entity/Misc/WebAnalizer.h"
#include "Misc/Console.h"
#include "Misc/DebugQueue.h"
#include "Misc/FrameTime.h"
#include "Misc/GameConfig.h"
#include "Misc/SharedState.h"
#include "Misc/UpwardCall.h"
#include "Misc/HeroRecords.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"

namespace {

constexpr float kTwoPi = 6.2831855f;

float WrapAngle(float a) {
  // fmod keeps the sign of its input, so a negative rest is lifted by one circle: -1 becomes about
  // 5.283.
  a = std::fmod(a, kTwoPi);
  return a < 0 ? a + kTwoPi : a;
}

// Moves `value` toward `target` by at most `step`; true when it got there.
bool StepToward(float& value, float target, float step) {
  // Landing exactly on the target avoids swinging round it: from 0 to 1 in steps of 0.3 the value
  // goes 0.3, 0.6, 0.9, then 1.
  if (std::fabs(target - value) < step) {
    value = target;
    return true;
  }
  value += target > value ? step : -step;
  return false;
}

// The "webdebug" drawing both player behaviors share: an unfiltered search of
// the way-point web round the person, radius 8000.
void DrawWebAround(CEntity* owner, const Person* person) {
  if (!WebDebug || !owner || !person) return;
  // This search takes a new serial like the others, so drawing makes the marks of an earlier
  // search stale.
  CWebAnalizer web;
  web.SetEntity(owner);
  web.Search(person->position, 8000.0f);
  web.DebugDraw();
}

// The hero's controls are locked while he works the object; the game
// overlays are not drawn meanwhile.
void SetUseLocks(uint8_t value) {
  g_HeroControl.useLock1 = g_HeroControl.useLock2 = value;
  HeroUsingObject = value;
}

}  // namespace

void DisablePlayerAbilities(CEntity* entity) {
  if (!entity) return;
  // Empty slots are skipped. The behavior slot is not in the list, so this call leaves that
  // ability as it is.
  for (int slot : {SLOT_MOVER_POST_UPDATE, SLOT_MOVER, SLOT_PERCEPTION, SLOT_BRAIN})
    if (CAbility* a = entity->GetAbility(slot)) a->Disable();
}

// ---- CPlayerBehavior ------------------------------------------------------------------------

bool CPlayerBehavior::Update() {
  DrawWebAround(owner, GetPers());
  return false;
}

void CPlayerBehavior::DebugDraw() { DrawDebugText("Player"); }

void CPlayerBehavior::Die() {
  DisablePlayerAbilities(owner);
  state = 1;
}

bool CPlayerBehavior::OnEvent(CEvent* event) {
  if (!event || event->type != EVENT_DEATH_REQUEST) return false;
  // God mode only holds back Die; the request still counts as handled.
  if (!CallUpwardOnce(g_App.script.scriptGodMode)) Die();
  return true;
}

void CPlayerBehavior::SetHeldItem(int32_t model, const D3DXMATRIX& world) {
  heldModel = model;
  heldMatrix = world;
  const Model* m = model == -1 ? nullptr : GetModel(model);
  // Only the first collision box is used. Without it the model and matrix are stored, but heldPose
  // keeps its last value.
  if (!m || m->collisionBoxCount == 0 || !m->collisionBoxes[0].used) return;
  const CollisionBox& box = m->collisionBoxes[0];
  // The collider's local pose, then the hand's pose in physics space (rotation
  // transposed, metres): local x hand is (R1 R2, R1 t2 + t1).
  D3DXMATRIX local;
  // The D3DX call takes yaw, pitch, roll, hence the order y, x, z.
  D3DXMatrixRotationYawPitchRoll(&local, box.angles.y, box.angles.x, box.angles.z);
  D3DXMATRIX hand = world;
  // The translation is taken out before transposing, which would otherwise move it into the fourth
  // column; it is handled on its own below.
  hand._41 = hand._42 = hand._43 = 0;
  D3DXMATRIX handRows;
  D3DXMatrixTranspose(&handRows, &hand);
  D3DXMATRIX localRows;
  D3DXMatrixTranspose(&localRows, &local);
  D3DXMATRIX product;
  D3DXMatrixMultiply(&product, &handRows, &localRows);
  // Positions go from hundredths of a metre to metres: 250 becomes 2.5.
  const Vec3 t2(world._41 * 0.01f, world._42 * 0.01f, world._43 * 0.01f);
  Vec3 rotated(localRows._11 * t2.x + localRows._12 * t2.y + localRows._13 * t2.z,
               localRows._21 * t2.x + localRows._22 * t2.y + localRows._23 * t2.z,
               localRows._31 * t2.x + localRows._32 * t2.y + localRows._33 * t2.z);
  heldPose.rotation = product;
  heldPose.translation = rotated + Vec3(box.centre.x * 0.01f, box.centre.y * 0.01f, box.centre.z * 0.01f);
}

// ---- CInteractiveObjectBehavior -------------------------------------------------------------

CInteractiveObjectBehavior::CInteractiveObjectBehavior(const CInteractiveObjectEvent* from)
    : CInteractiveObjectBehavior() {
  // The fields are copied, so the use does not depend on the event object after OnEvent returns.
  if (!from) return;
  event.sender = from->sender;
  event.target = from->target;
  event.desc = from->desc;
}

void CInteractiveObjectBehavior::Relink(CEntity* entity) {
  CBehavior::Relink(entity);
  // Update sets the hook only when it leaves Activated, so a use already under way has to set it
  // again here on the entity's mover.
  if (state == Idle) return;
  if (CMoverAb* mover = entity ? entity->Ability<CMoverAb>(SLOT_MOVER) : nullptr)
    mover->moveCallback = InteractiveObjectMoveHook;
}

void CTC_PlayerBehavior::Relink(CEntity* entity) {
  CBehavior::Relink(entity);
  // The use behavior is held only through this one, so the new entity has to be passed on to it.
  if (use) use->Relink(entity);
}

void CInteractiveObjectBehavior::TurnStep() {
  if (turned) return;
  const NakModel* m = event.desc.modelInstance < g_NakModels.models.size()
                          ? &g_NakModels.models[event.desc.modelInstance]
                          : nullptr;
  const float yaw = m ? m->angles.y : 0.0f;
  // The angle is given in degrees relative to the model, whose yaw is in radians: 90 degrees with
  // a yaw of 5 gives 1.571 + 5 = 6.571, wrapped to about 0.288. An index outside the model table
  // counts as yaw 0.
  const float target = WrapAngle(event.desc.personAngle * 0.017453292f + yaw);
  // At 0.3 radians a second a quarter circle takes a little over five seconds.
  const float step = 0.3f * FrameTime;
  float heading = g_ViewAngles.viewYaw, pitch = g_ViewAngles.viewPitch;
  const bool headingDone = StepToward(heading, target, step);
  const bool pitchDone = StepToward(pitch, 0.0f, step);
  g_ViewAngles.viewYaw = g_ViewAngles.yaw = heading;
  g_ViewAngles.viewPitch = g_ViewAngles.pitch = pitch;
  // Both angles have to land in the same step; once set, the flag stops further turning.
  if (headingDone && pitchDone) turned = 1;
}

Vec3 CInteractiveObjectBehavior::MoveStep() {
  if (state != Approaching || arrived) return Vec3(0, 0, 0);
  const CMoverAb* mover = owner ? owner->Ability<CMoverAb>(SLOT_MOVER) : nullptr;
  Vec3 feet;
  // Without a feet position the hero stands still and arrived stays unset, so the approach goes
  // on.
  if (!mover || !mover->Feet(&feet)) return Vec3(0, 0, 0);
  const Vec3 u = event.desc.usePoint * 0.01f, c = feet * 0.01f;
  // Height is ignored: arriving means being over the use point in the horizontal plane.
  Vec3 r(u.x - c.x, 0, u.z - c.z);
  const float distance = r.Length();
  // Handled apart because the direction below divides by the distance.
  if (distance <= 0) {
    arrived = 1;
    return Vec3(0, 0, 0);
  }
  r = r * (1.0f / distance);
  // In metres, as the mover takes its sources' displacements: one metre a second.
  const float stepLength = FrameTime;
  // The last step is cut to what is left: with a frame of 0.02 s and 0.015 m to go, the hero moves
  // 0.015 m and has arrived.
  if (stepLength >= distance) {
    arrived = 1;
    return r * distance;
  }
  return r * stepLength;
}

bool CInteractiveObjectBehavior::Update() {
  Person* hero = GetPers();
  switch (state) {
    case Activated:
      if (CMoverAb* mover = owner ? owner->Ability<CMoverAb>(SLOT_MOVER) : nullptr)
        mover->moveCallback = InteractiveObjectMoveHook;
      state = Approaching;
      SetUseLocks(1);
      // TurnStep moves straight along the numbers to a target within one circle, so the yaw is
      // brought into that range first: 13 becomes about 0.43 instead of being unwound through
      // whole circles.
      g_ViewAngles.viewYaw = WrapAngle(g_ViewAngles.viewYaw);
      return false;
    case Approaching:
      TurnStep();
      // turned comes from TurnStep just above, arrived from MoveStep when the mover's hook runs.
      if (turned && arrived) state = Using;
      return false;
    case Using:
      // The motions and the sound start once; later updates in this state only watch for the end
      // of the motion.
      if (!started) {
        CallService(g_App.hero.selectHeroMotion, int32_t(event.desc.personMotion), true);
        if (event.desc.modelInstance < g_NakModels.models.size())
          SetNakModelAnimation(g_NakModels.models[event.desc.modelInstance], int32_t(event.desc.objectMotion));
        if (hero && GameConfig.soundOn && !event.desc.useSound.empty())
          PlayEntitySound(event.desc.useSound, hero->position, 1000.0f, 1.0f);
        started = 1;
      }
      // The hero controller's current motion: it is the use motion from its
      // start (the person's track takes it when the controller's selection is
      // applied, later in the frame) until the one-shot ends.
      if (!hero || uint32_t(CallService(g_App.hero.heroMotionA)) != event.desc.personMotion) state = Finishing;
      return false;
    case Finishing:
      if (!event.desc.script.empty()) CallUpwardOnce(g_App.script.runScriptChunk, event.desc.script);
      if (CMoverAb* mover = owner ? owner->Ability<CMoverAb>(SLOT_MOVER) : nullptr) mover->UsePlayerControls();
      SetUseLocks(0);
      // True tells CTC_PlayerBehavior that the use is over, and it goes back to Idle.
      return true;
    default:
      return false;
  }
}

void CInteractiveObjectBehavior::DebugDraw() {
  DrawDebugText("InteractiveObject");
  if (const Person* p = GetPers()) {
    char text[96];
    std::snprintf(text, sizeof text, " x = %d, y = %d, z = %d", int(p->position.x), int(p->position.y),
                  int(p->position.z));
    QueueDebugText({0, {100, 100, 100}, 1, text, 0xFFFFFFFFu});
  }
}

bool InteractiveObjectMoveHook(CEntity* entity, Vec3& displacement, bool&, bool&, bool& direct) {
  // Zero is the default, so the hero does not move by this hook when no use behavior is there to
  // ask.
  displacement = Vec3(0, 0, 0);
  const CBehaviorAb* behaviors = entity ? entity->Ability<CBehaviorAb>(SLOT_BEHAVIOR) : nullptr;
  CBehavior* active = behaviors ? behaviors->GetActive() : nullptr;
  // The type test is what makes the cast valid, as the active behavior may be of another class.
  if (active && active->type == BEHAVIOR_TC_PLAYER)
    if (CInteractiveObjectBehavior* use = static_cast<CTC_PlayerBehavior*>(active)->use) displacement = use->MoveStep();
  direct = true;
  return true;
}

// ---- CTC_PlayerBehavior ---------------------------------------------------------------------

void CTC_PlayerBehavior::Die() {
  DisablePlayerAbilities(owner);
  state = Dead;
}

bool CTC_PlayerBehavior::OnEvent(CEvent* event) {
  if (!event) return false;
  if (event->type == EVENT_DEATH_REQUEST) {
    if (!CallUpwardOnce(g_App.script.scriptGodMode)) Die();
    return true;
  }
  if (event->type != EVENT_INTERACTIVE_OBJECT) return false;
  // While a use runs or after death the event is taken without showing its text or starting a
  // second use.
  if (state != Idle) return true;
  auto* use_event = static_cast<CInteractiveObjectEvent*>(event);
  CallUpwardOnce(g_App.menus.showHudMessage, use_event->desc.useText);
  if (use_event->desc.hasTool && CallService(g_App.app.actionDown, 8)) {
    state = Using;
    // A finished use is not deleted when it ends but stays until the next one replaces it; until
    // then its MoveStep returns zero, as it is no longer Approaching.
    delete use;
    use = new CInteractiveObjectBehavior(use_event);
    use->SetEntity(owner);
    use->Activate();
  }
  return true;
}

bool CTC_PlayerBehavior::Update() {
  DrawWebAround(owner, GetPers());
  if (state == Using && use && use->Update()) state = Idle;
  return false;
}

void CTC_PlayerBehavior::DebugDraw() { DrawDebugText("Player"); }

// ---- the person and frame code's side -------------------------------------------------------

CPlayerBehavior* ActivePlayerBehavior() {
  const CEntityManager* manager = GetEntityManager();
  const CEntity* player = manager ? manager->GetPlayer() : nullptr;
  const CBehaviorAb* behaviors = player ? player->Ability<CBehaviorAb>(SLOT_BEHAVIOR) : nullptr;
  CBehavior* active = behaviors ? behaviors->GetActive() : nullptr;
  // The CTC player behavior has a different type and gives null here, so PlayerWeaponHook does
  // nothing for it.
  return active && active->type == BEHAVIOR_PLAYER ? static_cast<CPlayerBehavior*>(active) : nullptr;
}

void PlayerWeaponHook() {
  CPlayerBehavior* player = ActivePlayerBehavior();
  if (!player || !player->owner) return;
  const CMoverAb* mover = player->owner->Ability<CMoverAb>(SLOT_MOVER);
  if (!mover) return;
  int32_t group = -1, slot = -1;
  if (!CallUpwardOnce(g_App.tools.heroWeaponSlot, &group, &slot)) return;
  const bool swimmingWeapon = group == 0 && slot == 2;
  // Testing for the swimming weapon keeps the saved one from being overwritten after the change:
  // with weapon 3/1 at status 2, 3/1 is saved and 0/2 requested, and once 0/2 is held this branch
  // is skipped. Status 1 changes nothing either way.
  if (mover->waterStatus == 2 && !swimmingWeapon) {
    player->SetSavedWeapon(group, slot);
    CallUpwardOnce(g_App.tools.startHeroWeaponChange, 0, 2);
  } else if ((mover->waterStatus == 0 || mover->waterStatus == 3) && swimmingWeapon) {
    player->GetSavedWeapon(&group, &slot);
    // A negative group or slot means there is nothing to go back to, and the hero keeps the weapon
    // in hand.
    if (group >= 0 && slot >= 0) CallUpwardOnce(g_App.tools.startHeroWeaponChange, group, slot);
  }
}
