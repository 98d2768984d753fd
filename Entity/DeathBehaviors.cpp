/*
 * Takes a person through death, or through a knock-down and back to its feet, by handing its body
 * to the ragdoll. Death does its one-time work in Activate; Update then waits a frame, applies the
 * killing hits as impulses and removes the body once it has been off screen long enough, never
 * reporting an end. The knock-down frees the ragdoll, lets it lie, blends into a lying clip that
 * matches the pose and ends with the stand-up clip. In both, ragdollMode has to change together
 * with the ragdoll service: 1 is kinematic, 2 is free.
 */
#include "Entity/DeathBehaviors.h"

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/InventoryAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behaviors.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Misc/AnimationHelper/AnimationHelper.h"
#include "Misc/DebugQueue.h"
#include "Misc/Services.h"
#include "Misc/UpwardCall.h"
#include "Render/Camera.h"
#include "persons/Bones.h"
#include "persons/Model.h"
#include "persons/PersAnimController.h"
#include "persons/Person.h"
#include "persons/PersonSounds.h"
#include "persons/Persons.h"
#include "ragdoll/Ragdoll.h"

bool HeroDead = false;
// The camera's eye at the moment the player died, saved before the killed camera is created.
Vec3 KilledViewPosition{0, 0, 0};


namespace {

// One sixtieth of a second, the wait between freeing the ragdoll and pushing it.
constexpr float kOneFrame = 0.016666668f;
constexpr int32_t kDroppedHands[] = {2, 4};

float Param(const CRpgAb* rpg, const char* name, float fallback) {
  const auto& names = RpgParamMap();
  const auto it = names.find(name);
  // The fallback serves both a person without the ability and a name the parameter map lacks.
  return rpg && it != names.end() ? rpg->Param(it->second).GetFloat() : fallback;
}

bool KinematicRagdoll(const Person* p) { return p && p->ragdollBuilt && p->ragdollMode == 1; }

}  // namespace

// ---- death ---------------------------------------------------------------------

CDieBehavior::CDieBehavior() : CBehavior(BEHAVIOR_DIE, "CDieBehavior") {}

CDieBehavior::CDieBehavior(const CDeathRequestEvent* killing) : CDieBehavior() {
  // The request is created even for a null event; it then holds no hits of that event to apply.
  // The default constructor leaves it null, which Update checks for.
  request = std::make_unique<CDeathRequestEvent>();
  if (killing) {
    request->sender = killing->sender;
    request->target = killing->target;
    request->desc = killing->desc;
  }
  interruptible = false;
  // An inactive timer means that the countdown to removal is not running.
  removalTimer.active = false;
}

void CDieBehavior::Activate() {
  state = STARTED;
  impulseTimer.expired = false;
  impulseTimer.active = true;
  impulseTimer.updateOnQuery = true;
  impulseTimer.Start(kOneFrame);
  const int32_t index = GetPersIndex();
  const CEntityManager* manager = GetEntityManager();
  if (owner && manager && manager->GetPlayer() == owner) {
    KilledViewPosition = Vec3(g_Camera.eye);
    PlayPersonSound(PSND_DEATH, index, 1, 0);
    D3DXMATRIX at;
    D3DXMatrixTranslation(&at, g_Camera.eye.x, g_Camera.eye.y, g_Camera.eye.z);
    CallUpwardOnce(g_App.hero.createKilledCamera, at);
    HeroDead = true;
    CallUpwardOnce(g_App.tools.endHeroToolEffect);
  }
  // The emitters of both hands are stopped before any tool is dropped.
  for (int32_t hand : kDroppedHands) CallUpwardOnce(g_App.combat.stopPersWeaponEmitters, index, hand);
  for (int32_t hand : kDroppedHands) CallUpwardOnce(g_App.tools.dropPersTool, index, hand);
  if (Person* p = GetPers()) {
    p->health = 0;
    p->dead = 1;
    deathPosition = Vec3(p->position);
    // Only this branch leaves STARTED. Without a built kinematic ragdoll, Update does no more than
    // hold the hit points down.
    if (KinematicRagdoll(p)) {
      ragdolled[0] = ragdolled[1] = 1;
      if (CAbility* anim = owner->GetAbility(SLOT_ANIMATION)) anim->Disable();
      if (CAbility* ragdoll = owner->GetAbility(SLOT_RAGDOLL)) ragdoll->Disable();
      CallService(g_App.ragdoll.setRagdollKinematic, index, false);
      p->ragdollMode = 2;
      state = WAITING;
    }
  }
  if (auto* inventory = owner ? owner->Ability<CInventoryAb>(SLOT_INVENTORY) : nullptr) inventory->DropItems();
}

bool CDieBehavior::Update() {
  CRpgAb* rpg = owner ? owner->Ability<CRpgAb>(SLOT_RPG) : nullptr;
  // Written again on every Update, so hit points regained in between do not last.
  if (rpg) rpg->SetParamFloat(RPG_HP, -1.0f);
  Person* p = GetPers();
  // This and the next test are separate ifs, so the impulses go out in the same Update in which
  // the wait ends.
  if (state == WAITING && impulseTimer.IsExpired()) state = IMPULSES;
  if (state == IMPULSES && p) {
    if (request)  // none when restored from a saved game
      for (const DeathDamageDesc& hit : request->desc)
        CallService(g_App.ragdoll.ragdollBoneImpulse, GetPersIndex(), hit.hitBone, D3DXVECTOR3(hit.hitPoint),
                    D3DXVECTOR3(hit.direction), hit.impulse);
    state = APPLIED;
  }
  if (state == LYING && p) {
    // Being seen cancels the countdown, so the body has to stay off screen for the whole
    // RagdollLifeTime in one stretch.
    if (owner->onScreen) {
      removalTimer.active = false;
    } else if (removalTimer.active && removalTimer.IsExpired()) {
      // The ragdoll is released while the person still counts as spawned; then the person is
      // unplaced and its entity disabled.
      CallService(g_App.ragdoll.releasePersonRagdoll, GetPersIndex());
      p->spawned = p->placed = 0;
      owner->Disable();
      return false;
    } else if (!removalTimer.active) {
      removalTimer.active = true;
      removalTimer.expired = false;
      removalTimer.updateOnQuery = true;
      // Without the parameter the time is 0, and the expiry is still first tested on a later
      // Update.
      removalTimer.Start(Param(rpg, "RagdollLifeTime", 0.0f));
    }
  }
  // Stands after the LYING block, so the first check for removal comes one Update later.
  if (state == APPLIED && rpg) state = LYING;
  return false;
}

void CDieBehavior::DebugDraw() {
  const uint32_t colour = Vec3(0.5f, 0.5f, 0).ToARGB();
  QueueDebugText({1, {deathPosition.x, deathPosition.y + 200.0f, deathPosition.z}, 1, "Die", colour});
}

bool CDieBehavior::OnEvent(CEvent* event) {
  if (event->type != EVENT_POSITION_IO || state != APPLIED) return false;
  CallService(g_App.ragdoll.ragdollRootPosition, GetPersIndex(), static_cast<Vec3*>(event->GetData()));
  return true;
}

// ---- knocked down --------------------------------------------------------------

const char* RisePoseFor(const D3DXMATRIX& bip01World) {
  // The x axis turned by the matrix's rotation: its y component is _12.
  return bip01World._12 > 0 ? "LookUp" : "LookDown";
}

// Falls back to "LookDown" whenever the person, its model, the Bip01 bone or the bone's state
// cannot be had.
std::string RisePoseOf(int32_t personIndex) {
  const Person* p = GetPerson(personIndex);
  const Model* model = p ? GetModel(p->modelIndex) : nullptr;
  D3DXMATRIX bone;
  if (!model || FindBoneByName("Bip01", model) < 0 || !p->animController ||
      !p->animController->GetBoneState("Bip01", &bone))
    return "LookDown";
  // A _12 of 0.8 gives "LookUp"; -0.3 gives "LookDown", and so does exactly 0.
  return RisePoseFor(bone);
}

CCriticalDamageBehavior::CCriticalDamageBehavior(const DamageDesc& hit)
    : CBehavior(BEHAVIOR_CRITICAL_DAMAGE, "CCriticalDamageBehavior"), damage(hit) {
  interruptible = false;
  // The timer does not advance when queried; the explicit Update call in the LYING state drives
  // it.
  lieTimer.updateOnQuery = false;
  lieTimer.autoRestart = false;
}

CCriticalDamageBehavior::~CCriticalDamageBehavior() {
  // Done in the destructor so that the perception target from before the fall comes back however
  // the behavior ends.
  if (auto* per = owner ? owner->Ability<CPerceptionAb>(SLOT_PERCEPTION) : nullptr) per->SetTarget(savedTarget);
}

void CCriticalDamageBehavior::Activate() {
  state = STARTED;
  if (auto* per = owner ? owner->Ability<CPerceptionAb>(SLOT_PERCEPTION) : nullptr) savedTarget = per->target;
}

void CCriticalDamageBehavior::EnableBody(bool on) {
  // Slots the entity lacks are skipped. The owner itself must exist, which Update has made sure of
  // through GetPers.
  for (int slot : {SLOT_RAGDOLL, SLOT_MOVER, SLOT_MOVER_POST_UPDATE})
    if (CAbility* a = owner->GetAbility(slot)) on ? a->Enable() : a->Disable();
}

bool CCriticalDamageBehavior::Update() {
  Person* p = GetPers();
  if (!p) return true;
  const int32_t index = GetPersIndex();
  CRpgAb* rpg = owner->Ability<CRpgAb>(SLOT_RPG);
  CAnimationAb* anim = owner->Ability<CAnimationAb>(SLOT_ANIMATION);
  CSoldierAH* chooser = SoldierChooser();
  switch (state) {
    case STARTED:
      if (rpg) {
        lieTimer.expired = false;
        lieTimer.Start(Param(rpg, "LieTime", 0.0f));
      }
      if (KinematicRagdoll(p)) {
        CallService(g_App.ragdoll.setRagdollKinematic, index, false);
        p->ragdollMode = 2;
        CallService(g_App.ragdoll.ragdollBoneImpulse, index, damage.hitBone, D3DXVECTOR3(damage.hitPoint),
                    D3DXVECTOR3(damage.direction), damage.impulse);
      }
      // The mover is off while the body lies, so it does not work against the ragdoll.
      EnableBody(false);
      state = LYING;
      break;
    case LYING:
      if (!lieTimer.Update()) break;
      // Read once, while the body still lies as it fell, and kept: the lying clip and the stand-up
      // clip must be picked for the same pose.
      pose = RisePoseOf(index);
      if (AnimationDesc* lying = chooser ? chooser->PickLyingAnim(owner, pose) : nullptr)
        StartPersTimedMotion(index, uint32_t(lying->id), Param(rpg, "RagdollMixSpeed", 0.01f));
      if (p->ragdollMode != 0) {
        CallService(g_App.ragdoll.setRagdollKinematic, index, true);
        p->ragdollMode = 1;
      }
      state = BLENDING;
      break;
    case BLENDING:
      // When no lying clip was found, no motion was started above, and this wait has nothing of
      // its own to hold it up.
      if (IsPersTimedMotionActive(index)) break;
      // The mover has to be back before the stand-up clip, whose root motion moves the person.
      EnableBody(true);
      if (anim && chooser) anim->PlayAnimationDesc(chooser->PickStandUpAnim(owner, pose), true);
      state = STANDING_UP;
      break;
    case STANDING_UP:
      if (!anim) break;
      if (anim->IsAnimationFinished()) return true;
      anim->ApplyRootMotion();
      break;
    default:
      break;
  }
  return false;
}
