/*
 * Runs the hero's mutant powers frame by frame. The set owns its abilities in a map ordered by id;
 * keys, mouse wheel and outside calls select and fire them from there. Update drives the rest in a
 * fixed order: health, the lock on a person, the drain, energy, the abilities' own updates, then
 * input. A drain moves from lockedTarget (LockTarget) to drainTarget (StartDrain), is paid for in
 * UpdateLifeDrain and finishes in EndDrain, while lockEnabled keeps the lock frozen. The weapon
 * slot and the attack motion are mirrored into shared state, so they must be changed together with
 * the fields.
 */
#include "Hero/MutantAbilities.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Combat/PersonFire.h"
#include "Hero/Abilities.h"
#include "Misc/BehaviourLog.h"
#include "Misc/Console.h"
#include "Misc/FrameTime.h"
#include "Misc/HeroActionBlock.h"
#include "Misc/Services.h"
#include "Misc/UpwardCall.h"
#include "Render/Camera.h"
#include "Hero/HeroController.h"
#include "Render/SharedTextures.h"
#include "persons/PersonHighlight.h"
#include "tools/WeaponSlots.h"

namespace {

// The weapon slot that Update holds at 60 loaded and that raises the hero's health regeneration
// from 2 to 4 per second.
constexpr int kMutantGunGroup = 6, kMutantGunEntry = 0;

bool HeroParam(const char* name, float* value) { return CallUpwardOnce(g_App.entity.heroEntityParam, name, value); }

// The highlight of an entity's person (null: no entity or no person).
PersonHighlight* EntityHighlight(int32_t entity) {
  if (entity < 0 || !g_App.entity.entityPersonIndex) return nullptr;
  return HighlightOf(CallUpwardOnce(g_App.entity.entityPersonIndex, entity));
}

// The drained person's mark: a red rim, the brighter and the wider the more
// health it has left.
void MarkDrainedPerson(int32_t entity, float hp, float maxHp) {
  PersonHighlight* h = EntityHighlight(entity);
  if (!h) return;
  const float ratio = maxHp > 0 ? hp / maxHp : 0.0f;
  // At half health the red is 0.5 * 180 + 50 = 140 and the width 0.5 * 2 + 1.5 = 2.5. Without a
  // known maximum the ratio is 0, which still leaves a visible 50 and 1.5.
  const uint32_t red = uint32_t(std::clamp(int(ratio * 180.0f + 50.0f), 0, 255));
  *h = PersonHighlight{1, 0xFF000000u | red << 16, ratio * 2.0f + 1.5f};
}

void UnmarkPerson(int32_t entity) {
  if (PersonHighlight* h = EntityHighlight(entity)) h->on = 0;
}

// The drain's start (1) and cancel (0) event for an entity.
void PostDrainEvent(int32_t entity, int value) {
  if (entity >= 0) CallUpwardOnce(g_App.entity.postAsphyxiateEvent, entity, value);
}

void StopHeroMotion() { CallService(g_App.personsWorld.startHeroMotion, 0, 1, 0); }

}  // namespace

uint8_t AbilityInputBlocked = 0;

bool HeroMultiplayer() { return CallService(g_App.network.multiplayerRunning); }

bool HeroInVehicle() { return g_App.vehicles.currentVehicle && g_App.vehicles.currentVehicle() != -1; }

MutantAbilities::MutantAbilities() {
  // In multiplayer the energy starts just below the 80 that Update's regeneration must not reach
  // there.
  if (HeroMultiplayer()) energy = 79;
  SetAbilityWeaponSlot(weaponGroup, weaponEntry);
  HeroMutantMode = attackMotion;
}

// While the set exists the weapon selection holds the hero to its weapon.
MutantAbilities::~MutantAbilities() {
  SetAbilityWeaponSlot(-1, -1);
  HeroMutantMode = 0;  // the hero's shots are plain again
  // A drain still running is cancelled for its target, since no later Update will end it.
  if (draining) PostDrainEvent(drainTarget, 0);
  ClearAbilities();
}

// The map owns the abilities, so the selection is dropped with them and cannot dangle.
void MutantAbilities::ClearAbilities() {
  for (auto& [id, ability] : abilityMap) delete ability;
  abilityMap.clear();
  selected = nullptr;
}

// Takes ownership of the ability. Another one under the same id is deleted, and if it was selected
// the selection is cleared first, so that the newcomer inherits it. Registering the same pointer
// again deletes nothing. The first ability registered becomes the selected one.
void MutantAbilities::Register(int id, BaseAbility* ability) {
  auto it = abilityMap.find(id);
  if (it != abilityMap.end() && it->second != ability) {
    if (selected == it->second) selected = nullptr;
    delete it->second;
  }
  abilityMap[id] = ability;
  if (!selected) selected = ability;
}

// An ability already in the map is kept with its state, so a repeated call changes nothing; the
// three methods below do the same.
void MutantAbilities::AddFlashSpeed() {
  if (!abilityMap.count(ABILITY_FLASH_SPEED)) new FlashSpeedAbility(this);
}
void MutantAbilities::AddXRay() {
  if (!abilityMap.count(ABILITY_XRAY)) new XRayAbility(this);
}
void MutantAbilities::AddTimeUp() {
  if (!abilityMap.count(ABILITY_TIME_UP)) new TimeUpAbility(this);
}
void MutantAbilities::AddMadWave() {
  if (!abilityMap.count(ABILITY_MAD_WAVE)) new MadWaveAbility(this);
}

BaseAbility* MutantAbilities::GetAbility(int id) const {
  auto it = abilityMap.find(id);
  return it == abilityMap.end() ? nullptr : it->second;
}

bool MutantAbilities::IsAbilityActive(int id) const {
  BaseAbility* a = GetAbility(id);
  return a && a->IsActive();
}

bool MutantAbilities::CanActivateAbility(int id) const {
  if (HeroInVehicle() || abilityMap.empty()) return false;
  BaseAbility* a = GetAbility(id);
  return a && a->CanActivate(true);
}

// Searches by pointer; 0 stands for an ability that is not in the set, or for no selection.
int MutantAbilities::IdOf(const BaseAbility* ability) const {
  for (const auto& [id, a] : abilityMap)
    if (a == ability) return id;
  return 0;
}

int MutantAbilities::SelectedId() const { return selected ? IdOf(selected) : 0; }

bool MutantAbilities::HasEnergyForUse() const { return energy >= useCost && !HeroInVehicle(); }

void MutantAbilities::SetWeaponSelection(int group, int entry) {
  weaponGroup = group;
  weaponEntry = entry;
  SetAbilityWeaponSlot(group, entry);
}

// Draining needs entry 1 of group 0, the default selection, and energy for one full second, as
// UpdateLifeDrain spends drainCost per second.
bool MutantAbilities::CanStartDrain() const {
  if (weaponEntry != 1 || weaponGroup != 0) return false;
  if (IsAbilityActive(ABILITY_FLASH_SPEED) || IsAbilityActive(ABILITY_TIME_UP)) return false;
  return energy >= drainCost && !HeroInVehicle();
}

void MutantAbilities::AddEnergy(float delta) { SetEnergy(energy + delta); }

// AddEnergy comes through here too, so a large negative delta stops at 0.
void MutantAbilities::SetEnergy(float value) { energy = std::clamp(value, 0.0f, maxEnergy); }

// Too little energy does not refuse the attack; it only goes unpaid, so callers ask
// HasEnergyForUse first if it matters. Attacks in quick succession alternate the motions 98 and
// 99, and a pause starts again at 98.
void MutantAbilities::SpendEnergy() {
  if (energy >= useCost) energy -= useCost;
  // The window for a follow-up attack is 1 second, stretched in slow motion: a multiplier of 0.25
  // gives 4 seconds.
  const float window = SlowMo && SlowMoMult > 0 ? 1.0f / SlowMoMult : 1.0f;
  if (sinceLastAttack < window)
    ++attackMotion;
  else
    attackMotion = 98;
  if (attackMotion > 99) attackMotion = 98;
  sinceLastAttack = 0;
  HeroMutantMode = attackMotion;
}

void MutantAbilities::Activate(int id, bool checkTimer) {
  if (AbilityInputBlocked) return;
  BaseAbility* a = GetAbility(id);
  // An ability that is already active gets the call even when it could not be started now, so that
  // a second call still reaches it.
  if (a && (a->CanActivate(checkTimer) || a->IsActive())) a->Activate(checkTimer);
}

void MutantAbilities::Deactivate(int id, bool checkTimer) {
  if (BaseAbility* a = GetAbility(id)) a->Deactivate(checkTimer);
}

// Steps in id order and wraps from the last to the first. With nothing selected the lookup uses id
// 0 and, finding no such ability, leaves the selection alone.
void MutantAbilities::SelectNext() {
  auto it = abilityMap.find(SelectedId());
  if (it == abilityMap.end()) return;
  ++it;
  selected = (it == abilityMap.end() ? abilityMap.begin() : it)->second;
}

void MutantAbilities::SelectPrevious() {
  auto it = abilityMap.find(SelectedId());
  if (it == abilityMap.end()) return;
  // The first entry has none before it, so the step back starts from the end and lands on the
  // last.
  if (it == abilityMap.begin()) it = abilityMap.end();
  selected = (--it)->second;
}

void MutantAbilities::DeactivateAllActive(int except) {
  for (auto& [id, a] : abilityMap)
    if (id != except && a->IsActive()) a->Deactivate(false);
}

// drainTarget must stay valid here for the mark and the event; Update resets it to -1 in the next
// frame.
void MutantAbilities::EndDrain() {
  lockEnabled = 1;
  draining = 0;
  UnmarkPerson(drainTarget);
  PostDrainEvent(drainTarget, 0);
}

void MutantAbilities::Fire(int id) {
  BaseAbility* a = GetAbility(id);
  if (a && (a->CanActivate(true) || a->IsActive())) a->Activate(true);
}

void MutantAbilities::Update(float dt) {
  if (weaponEntry == kMutantGunEntry && weaponGroup == kMutantGunGroup)
    SetHeroWeaponSlotValue(kMutantGunGroup, kMutantGunEntry, SLOT_LOADED, 60);
  float hp = 0, maxHp = 0;
  const bool heroEntity = HeroParam("HP", &hp);
  const bool dead = heroEntity && (hp <= 0 || CallService(g_App.entity.heroDead));
  if (heroEntity) {
    // Death passes 0, the id that IdOf gives for no ability, so no ability is spared. In mover
    // states 1 and 2 the x-ray may stay on.
    if (dead) DeactivateAllActive(0);
    const int moverState = CallUpwardOnce(g_App.entity.heroMoverState);
    if (moverState == 1 || moverState == 2) DeactivateAllActive(ABILITY_XRAY);
  }
  if (draining) LifeDrainShown = 1;
  if (heroEntity && !dead && HeroParam("maxHP", &maxHp)) {
    const float rate = weaponEntry == kMutantGunEntry && weaponGroup == kMutantGunGroup ? 4.0f : 2.0f;
    CallUpwardOnce(g_App.entity.setHeroEntityParam, "HP", std::min(hp + rate * dt, maxHp));
  }
  // The lock is renewed each frame while a drain could start. Once a running drain has brought the
  // energy below drainCost the lock is dropped here, but the drain goes on, because it works on
  // drainTarget.
  if (CanStartDrain() && !HeroInVehicle()) {
    LockTarget();
  } else if (lockedTarget != -1) {
    UnmarkPerson(lockedTarget);
    lockedTarget = -1;
  }
  // The secondary attack on a locked target starts the drain.
  if (!draining && lockedTarget != -1 && HeroActionBlockCounter == 0 && CallService(g_App.app.actionPressed, 7))
    StartDrain();
  if (draining)
    UpdateLifeDrain();
  else
    drainTarget = -1;
  regenAccumulator += dt;
  // Energy grows in whole steps whatever the frame rate: 1.2 seconds at an interval of 0.5 give
  // two steps, 4 energy, and carry 0.2 over. The test for a positive interval prevents an endless
  // loop.
  while (regenAccumulator >= regenInterval && regenInterval > 0) {
    // In multiplayer a step that would reach 80 is skipped: 77 grows to 79 and stays there.
    if (!HeroMultiplayer() || energy + regenStep < 80) energy += regenStep;
    regenAccumulator -= regenInterval;
    energy = std::min(energy, maxEnergy);
  }
  sinceLastAttack += dt;
  // The abilities may not go away during their updates: a copy of the list.
  std::vector<BaseAbility*> abilities;
  for (auto& [id, a] : abilityMap) abilities.push_back(a);
  for (BaseAbility* a : abilities) a->Update(dt);
  if (!AbilityInputBlocked) {
    // Four actions fire fixed abilities, whether selected or not; action 49 fires the selected
    // one.
    static const std::pair<int, int> keys[] = {
        {16, ABILITY_TIME_UP}, {17, ABILITY_FLASH_SPEED}, {18, ABILITY_XRAY}, {19, ABILITY_MAD_WAVE}};
    for (const auto& [action, id] : keys)
      if (CallService(g_App.app.actionPressed, action)) Fire(id);
    if (CallService(g_App.app.actionPressed, 49) && selected) Fire(IdOf(selected));
  }
  int32_t dx = 0, dy = 0, wheel = 0;
  uint8_t right = 0;
  CallService(g_App.app.mouseInput, &dx, &dy, &wheel, &right);
  // The wheel is read after the keys, so a turn changes what action 49 fires from the next frame
  // on. It also works while ability input is blocked.
  if (wheel > 0) SelectNext();
  if (wheel < 0) SelectPrevious();
}

void MutantAbilities::LockTarget() {
  if (!CallService(g_App.app.actionDown, 6)) attackMotion = 98;
  HeroMutantMode = attackMotion;
  // The last lock's mark goes off (a running drain marks its target again).
  if (lockedTarget != -1) UnmarkPerson(lockedTarget);
  // During a drain lockEnabled is 0 and lockedTarget keeps its value, so looking away does not
  // change the lock.
  if (!lockEnabled) return;
  const int32_t target = CallUpwardOnce(g_App.entity.drainTargetUnderCrosshair, lockRange);
  // The call's result counts only when the service is set; otherwise there is no lock.
  lockedTarget = g_App.entity.drainTargetUnderCrosshair ? target : -1;
  if (lockedTarget >= 0 && Cursors[4].size > 0) ActiveCursor = 4;
}

// Measures on the ground plane how far the target lies from the line of view. At distance 100 and
// 30 degrees off, the sideways offset is 50 and within reach; at 40 degrees it is about 64 and
// out. An unknown position or a zero length counts as within reach.
bool MutantAbilities::DrainOutOfReach() const {
  D3DXVECTOR3 target;
  if (!CallUpwardOnce(g_App.entity.entityPosition, drainTarget, &target)) return false;
  const D3DXVECTOR3 hero = g_Hero.position;
  D3DXVECTOR3 to = target - hero, view = g_Camera.target - g_Camera.eye;
  to.y = view.y = 0;
  const float distance = std::sqrt(to.x * to.x + to.z * to.z);
  const float viewLength = std::sqrt(view.x * view.x + view.z * view.z);
  if (distance <= 0 || viewLength <= 0) return false;
  // The sector angle between the view and the target, its cosine clamped so
  // that rounding cannot make it undefined; a target behind the hero is out.
  const float cosine = std::clamp((to.x * view.x + to.z * view.z) / (distance * viewLength), -1.0f, 1.0f);
  const float degrees = std::acos(cosine) / 0.017453292f;
  return degrees > 90 || distance * std::sin(degrees * 0.017453292f) >= 60;
}

void MutantAbilities::StartDrain() {
  // The method is public, so it repeats the checks instead of relying on Update's.
  if (!CanStartDrain() || draining || lockedTarget == -1) return;
  lockEnabled = 0;
  draining = 1;
  drainTarget = lockedTarget;
  drainTime = 0;
  PostDrainEvent(drainTarget, 1);
  NoteBehaviourStarted("mutant ability", "life drain");
}

void MutantAbilities::UpdateLifeDrain() {
  float targetHp = 0;
  if (drainTarget < 0 || !CallUpwardOnce(g_App.entity.entityParamByIndex, drainTarget, "HP", &targetHp)) {
    // The target is gone: no event for it.
    draining = 0;
    drainTarget = -1;
    lockEnabled = 1;
  }
  if (draining) {
    const float frame = FrameTime;
    drainTime += frame;
    // At 20 per second against a regeneration of 4, a full 100 lasts a little over 6 seconds.
    energy -= frame * drainCost;
    float targetMaxHp = 0;
    if (!CallUpwardOnce(g_App.entity.entityParamByIndex, drainTarget, "maxHP", &targetMaxHp)) targetMaxHp = 0;
    MarkDrainedPerson(drainTarget, targetHp, targetMaxHp);
    bool end = targetHp <= 0;
    if (energy <= 0) {
      SetEnergy(0);
      end = true;
    }
    // StartDrain ruled these two out, but either can be switched on while the drain runs.
    if (IsAbilityActive(ABILITY_FLASH_SPEED) || IsAbilityActive(ABILITY_TIME_UP)) end = true;
    if (end) {
      EndDrain();
    } else {
      // The hero gains the same amount that the target is sent as damage, up to his own maximum.
      const float amount = (HeroMultiplayer() ? 20.0f : 45.0f) * frame;
      CallUpwardOnce(g_App.entity.postDrainDamage, drainTarget, amount);
      float hp = 0, maxHp = 0;
      if (HeroParam("HP", &hp) && HeroParam("maxHP", &maxHp))
        CallUpwardOnce(g_App.entity.setHeroEntityParam, "HP", std::min(hp + amount, maxHp));
    }
  }
  if (!draining) drainTime = 0;
  // Update calls this method only during a drain, so not draining here means that it ended in this
  // very call and the hero's motion has to stop.
  if (energy < drainCost) {
    if (!draining) StopHeroMotion();
    return;
  }
  if (!draining && lockedTarget == -1) StopHeroMotion();
  if (draining && DrainOutOfReach()) {
    EndDrain();
    StopHeroMotion();
  }
}
