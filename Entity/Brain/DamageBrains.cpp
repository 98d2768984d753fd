/*
 * Gathers the hits an entity takes and settles them together in one update, which lowers armour,
 * hit points and stamina and then picks one outcome: death, critical damage or a flinch. OnEvent
 * only stores hits; Update works through the list and empties it. A death goes out as a posted
 * request, while a flinch is a suffer event delivered at once to the same entity, where the second
 * brain shows it as a short, fading animation overlay. In a multiplayer game the losses are sent
 * out instead of being applied.
 */
#include "Entity/Brain/DamageBrains.h"

#include <algorithm>
#include <cmath>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior.h"
#include "Entity/Behaviors.h"
#include "Entity/Brain/BrainSupport.h"
#include "Entity/Brain/Brains.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Ability/AnimationMapping/AnimationMapping.h"
#include "Entity/Misc/AnimationHelper/AnimationHelper.h"
#include "Control/GameMgr.h"
#include "Misc/Console.h"
#include "Misc/Services.h"
#include "Misc/UpwardCall.h"
#include "Misc/HeroRecords.h"
#include "persons/AnimationSet.h"
#include "persons/PersAnimController.h"
#include "persons/Person.h"
#include "persons/PersonMotion.h"
#include "persons/PersonSounds.h"

int32_t DifficultyLevel = 1;

// The console gets the variable's address, so the next scaling of damage reads whatever value it
// holds then.
void RegisterDamageConsoleVars() { RegisterConsoleVar("Difficult", &DifficultyLevel); }

namespace {

// The role-playing parameters the damage settles against.
constexpr int kAnimSufferDamage = 44, kShootCritical = 45, kBoomCritical = 46, kCollideCritical = 47;
// The damage kinds with rules of their own.
constexpr int32_t kKindCollide = 1, kKindKinetic = 2, kKindBoom = 3, kKindNoArmour = 6, kKindKinetic2 = 7;
// The main hero's hurt sound sets: one for damage without armour, one for the rest.
constexpr int kHurtSoundNoArmour = 10, kHurtSound = 11;
constexpr float kSmallestDamage = 1.1920929e-7f;

float Param(const CRpgAb& rpg, int index) { return rpg.Param(index).GetFloat(); }

// At or below 0 the parameter is stored as -1.
void FloorAtMinusOne(CRpgAb& rpg, int index) {
  if (Param(rpg, index) <= 0) rpg.SetParamInt(index, -1);
}

struct DamageSplit {
  float armour = 0, hitPoints = 0, stamina = 0;
};

// Armour takes three quarters of the damage, and whatever it cannot cover falls back on the hit
// points. A hit of 40 against armour 50 costs 30 armour and 10 hit points; against armour 10 it
// costs 10 armour and 20 + 10 = 30 hit points. The stamina loss is not shared out.
DamageSplit Split(const DamageDesc& d, float armour) {
  DamageSplit s;
  s.hitPoints = d.amount;
  s.stamina = d.staminaAmount;
  if (armour > 0 && d.kind != kKindNoArmour) {
    s.armour = 0.75f * d.amount;
    s.hitPoints = 0.25f * d.amount;
    if (s.armour > armour) {
      s.hitPoints = (s.armour - armour) + 0.25f * d.amount;
      s.armour = armour;
    }
  }
  return s;
}

// A hit the hero feels: the view jolts along the blow (the camera kicked that
// way, the view lifted and turned a little), more for a heavier hit.
constexpr float kKickPerDamage = 0.25f, kKickMost = 6.0f, kLiftPerDamage = 0.002f, kLiftMost = 0.05f;
void KickHerosView(const DamageDesc& d) {
  if (d.amount <= 0) return;
  Vec3 along = d.direction;
  const float length = along.Length();
  // Only the direction of the blow counts, not its length. A zero direction is left as it is: the
  // view then lifts without a kick or a turn.
  if (length > 0) along = along * (1.0f / length);
  // Damage of 10 gives a kick of 2.5, and the limit of 6 is reached at 24; the lift below reaches
  // its limit at 25.
  const float kick = std::min(d.amount * kKickPerDamage, kKickMost);
  AddCameraKick(D3DXVECTOR3(along.x, along.y, along.z) * kick, false);
  const float lift = std::min(d.amount * kLiftPerDamage, kLiftMost);
  AddViewRecoil(along.x * lift * 0.5f, -lift);
}

// A critical behavior still waiting its turn counts as well as one already in play.
bool CriticalPending(const CEntity* entity) {
  const CBehaviorAb* b = BehaviorsOf(entity);
  return IsBehaviorType(CurrentBehavior(entity), brainbehavior::CRITICAL_DAMAGE) ||
         (b && IsBehaviorType(b->GetPending(), brainbehavior::CRITICAL_DAMAGE));
}

}  // namespace

CDamageBrain::CDamageBrain() : CBrain(BRAIN_DAMAGE, "CDamageBrain") {}

// The answer is false on every path, so storing a hit never keeps it from other brains.
bool CDamageBrain::OnEvent(CEvent* event) {
  if (event->type != EVENT_DAMAGE) return false;
  if (MultiplayerGame()) {
    const CEntityManager* m = GetEntityManager();
    // Only hits dealt by this machine's own player are kept in a multiplayer game.
    if (!m || event->sender != m->GetPlayer()) return false;
  }
  if (IsPlayerEntity(owner) && CallService(g_App.script.scriptGodMode)) return false;
  // Stored as a copy, so the list does not depend on how long the event lives.
  received.push_back(*static_cast<CDamageEvent*>(event));
  return false;
}

// Changes the stored amounts in place, so it must run only once on a list. For the player a hit of
// 40 becomes 30 at level 0, 40 at level 2 and 34 at any other level. The stamina amount is not
// scaled.
void CDamageBrain::ScaleForDifficulty() {
  if (!IsPlayerEntity(owner)) return;
  const float factor = DifficultyLevel == 0 ? 0.75f : DifficultyLevel == 2 ? 1.0f : 0.85f;
  for (CDamageEvent& e : received) e.desc.amount *= factor;
}

// The amount must exceed the limit, not just reach it, and for the player it is the amount after
// scaling. Kinds without a case here are never critical.
bool CDamageBrain::IsCritical(const CDamageEvent& event) const {
  const CRpgAb* rpg = RpgOf(owner);
  if (!rpg) return false;
  switch (event.desc.kind) {
    case 0:
    case 4:
    case 5:
      return event.desc.amount > Param(*rpg, kShootCritical);
    case kKindBoom:
      return event.desc.amount > Param(*rpg, kBoomCritical);
    case kKindCollide:
      return event.desc.amount > Param(*rpg, kCollideCritical);
    default:
      return false;
  }
}

void CDamageBrain::Update() {
  CRpgAb* rpg = RpgOf(owner);
  if (!rpg) return;
  ScaleForDifficulty();
  float total = 0;
  int32_t sufferKind = 0;
  bool died = false;
  const CDamageEvent* critical = nullptr;
  SufferDesc suffer;
  const bool player = IsPlayerEntity(owner);
  const bool network = MultiplayerGame();
  // Hits on a dead entity, or during critical damage, are not counted; the clear at the end
  // discards them.
  if (!rpg->IsDead() && !CriticalPending(owner)) {
    for (const CDamageEvent& e : received) {
      const DamageDesc& d = e.desc;
      // Skipped before the total is raised, so a collision cannot make the player flinch either.
      if (player && d.kind == kKindCollide) continue;
      total += d.amount;
      // The suffer event carries the source and hit point loss of the last counted hit, while the
      // choice of outcome uses the total of them all.
      suffer.sourcePosition = d.sourcePosition;
      // Armour is read again for each hit, so outside a network game a later hit meets only what
      // the earlier ones left.
      const DamageSplit s = Split(d, Param(*rpg, RPG_ARMOR));
      suffer.amount = s.hitPoints;
      if (network) {
        // Every counted hit of the frame goes out, one message each; nothing
        // is applied here.
        if (total > 0) {
          const int32_t person = owner->GetPersIndex();
          // Losses are sent as negative changes.
          CallUpwardOnce(g_App.network.mpSendDamage, person, -s.armour, -s.hitPoints, -s.stamina);
          if (d.kind == kKindKinetic || d.kind == kKindKinetic2) {
            const Vec3 push = d.direction * d.impulse;
            CallUpwardOnce(g_App.network.mpSendKineticDamage, person, D3DXVECTOR3(push.x, push.y, push.z));
          }
        }
        continue;
      }
      rpg->SetParamFloat(RPG_ARMOR, Param(*rpg, RPG_ARMOR) - s.armour);
      rpg->SetParamFloat(RPG_HP, Param(*rpg, RPG_HP) - s.hitPoints);
      rpg->SetParamFloat(RPG_STAMINA, Param(*rpg, RPG_STAMINA) - s.stamina);
      if (Param(*rpg, RPG_HP) <= 0) {
        rpg->SetParamInt(RPG_HP, -1);
        // The loop goes on after the fatal hit, and the death request later receives the whole
        // list.
        died = true;
      } else if (IsCritical(e)) {
        // The last critical hit wins. The pointer leads into the list, which must stay unchanged
        // until the behavior has been made from it.
        critical = &e;
      }
      FloorAtMinusOne(*rpg, RPG_STAMINA);
      FloorAtMinusOne(*rpg, RPG_ARMOR);
      if (player) {
        PlayPersonSound(d.kind == kKindNoArmour ? kHurtSoundNoArmour : kHurtSound, owner->GetPersIndex(), 1, 0);
        KickHerosView(d);
        CallService(g_App.menus.startDamageSplat);
      }
    }
    if (network) {
      received.clear();
      return;
    }
    // Death outranks a critical hit, and a critical hit outranks a flinch, even when one update
    // saw all three.
    if (died) {
      RequestEntityDeathFromList(owner, received);
    } else if (critical && !rpg->IsDead()) {
      if (BehaviorsOf(owner)) {
        BehaviorArgs args;
        args.damage = &critical->desc;
        StartBehavior(owner, "CriticalDamage", args);
      }
    } else if (total > Param(*rpg, kAnimSufferDamage)) {
      CSoldierAH* chooser = SoldierChooser();
      // Kind 2 means a named animation was picked; the suffer brain below acts only on kind 1.
      sufferKind = chooser && chooser->PickNamedAnim(owner, "suffer_anim") ? 2 : 1;
    } else if (total > kSmallestDamage) {
      sufferKind = 1;
    }
    if (sufferKind != 0) {
      suffer.kind = sufferKind;
      CSufferEvent event;
      event.SetDesc(suffer);
      event.sender = owner;
      event.target = owner;
      // A direct call, so the event can live on the stack; it has been handled by the time the
      // list is cleared.
      owner->OnEvent(&event);
    }
  }
  received.clear();
}

// An empty list is valid and gives a death without a hit. Only the bone, point, direction and
// impulse of a hit are copied; its kind and amount do not reach the request.
void RequestEntityDeathFromList(CEntity* entity, const std::vector<CDamageEvent>& hits) {
  if (!entity) return;
  Speak(entity, brainword::DEATH);
  auto* request = new CDeathRequestEvent();
  for (const CDamageEvent& e : hits) {
    DeathDamageDesc item;
    item.hitBone = e.desc.hitBone;
    item.hitPoint = e.desc.hitPoint;
    item.direction = e.desc.direction;
    item.impulse = e.desc.impulse;
    request->desc.push_back(item);
  }
  request->sender = entity;
  request->target = entity;
  CEventDispatcher::Get().PostEvent(request);
}

void RequestEntityDeathFromDesc(CEntity* entity, const DamageDesc& hit) {
  CDamageEvent one;
  one.SetDesc(hit);
  RequestEntityDeathFromList(entity, {one});
}

// Sorts an angle into four sectors: 30 gives 3, 180 gives 2, 90 gives 1 and -90 gives 0. Exactly
// 45 or 135 still belongs to the sideways pair.
int32_t SufferVariant(float degrees) {
  if (std::fabs(degrees) < 45.0f) return 3;
  if (std::fabs(degrees) > 135.0f) return 2;
  return degrees > 0 ? 1 : 0;
}

CSufferBrain::CSufferBrain() : CBrain(BRAIN_SUFFER, "CSufferBrain") {
  timer.duration = 0;
  timer.autoRestart = true;
  timer.updateOnQuery = true;
  timer.expired = false;
  timer.active = true;
}

bool CSufferBrain::OnEvent(CEvent* event) {
  if (event->type != EVENT_SUFFER) return false;
  const SufferDesc& suffer = static_cast<CSufferEvent*>(event)->desc;
  if (suffer.kind != 1 || IsPlayerEntity(owner)) return false;
  CSoldierAH* chooser = SoldierChooser();
  const AnimationDesc* entry = chooser ? chooser->PickSufferFrameAnim(owner) : nullptr;
  if (!entry) return false;
  running = true;
  timer.Start(0.2f);
  const CAnimationAb* anim = owner->Ability<CAnimationAb>(SLOT_ANIMATION);
  Person* person = owner->GetPers();
  if (!anim || !person) return false;
  float radians = 0;
  anim->GetTurnToPoint(suffer.sourcePosition, &radians);
  // Converts radians to degrees: 1.5708 becomes about 90, which selects variant 1.
  const int32_t variant = SufferVariant(radians * 57.29578f);
  const AnimationSet* set = PersonAnimSet(*person);
  // A negative id skips the lookup, and without a clip the overlay is not switched on.
  const MotionEntry* clip = entry->id >= 0 ? FindMotion(set, uint32_t(entry->id)) : nullptr;
  if (clip && clip->present && person->animController) {
    PersAnimController& c = *person->animController;
    c.overlayActive = 1;
    // The clip holds the variants as consecutive frames: with a first frame of 100, variant 2
    // shows frame 102.
    c.overlayFrame = clip->firstFrame + float(variant);
    c.overlayWeight = 0.3f;
    c.overlayWeightSet = 0;
  }
  return false;
}

void CSufferBrain::Update() {
  timer.Update();
  const float x = timer.Progress();
  const Person* person = owner ? owner->GetPers() : nullptr;
  if (!running || !person || !person->animController) return;
  PersAnimController& c = *person->animController;
  // Replaces the weight set when the hit came in. It falls in a straight line, from 0.5 at
  // progress 0 through 0.25 at 0.5 towards zero.
  c.overlayWeight = (1.0f - x) * 0.5f;
  if (x > 0.999f) {
    c.overlayActive = 0;
    // From here the brain leaves the overlay alone until the next flinch.
    running = false;
  }
}
