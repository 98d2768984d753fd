/*
 * Builds a person's abilities, feeds them settings from an XML description and passes them updates
 * and events. For an active person the constructor runs CreateAbilities, then InitAbilities, which
 * ends in Reload and so in Load; for an inactive one the same chain waits for Enable. The slot
 * array owns its abilities, and an empty slot is a normal state that the loops here pass over.
 * Initialising, loading and updating go by slot number, whatever order the abilities were made in.
 */
#include "Entity/Entity.h"

#include <cstring>
#include <memory>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/CarryAb.h"
#include "Entity/Ability/InventoryAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RagdollAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior.h"
#include "Entity/EntityManager.h"
#include "Entity/Misc/AudioHelper/AudioHelper.h"
#include "Misc/AiSwitch.h"
#include "Misc/Console.h"
#include "Misc/ConfigNode.h"
#include "Misc/Conversions.h"
#include "persons/PersAnimController.h"
#include "persons/Person.h"

Person* CAbility::GetPers() const { return entity ? entity->GetPers() : nullptr; }

CAbility* CreateAbilityForSlot(int slot) {
  switch (slot) {
    case SLOT_RPG:
      return new CRpgAb();
    case SLOT_ANIMATION:
      return new CAnimationAb();
    case SLOT_PERCEPTION:
      return new CPerceptionAb();
    case SLOT_MOVER:
      return new CMoverAb();
    case SLOT_MOVER_POST_UPDATE:
      return new CMoverPostUpdateAb();
    case SLOT_CARRY:
      return new CPlayerCarryAb();
    case SLOT_RAGDOLL:
      return new CRagdollAb();
    case SLOT_INVENTORY:
      return new CInventoryAb();
    case SLOT_BRAIN:
      return new CBrainAb();
    case SLOT_BEHAVIOR:
      return new CBehaviorAb();
    default:
      return nullptr;  // that ability is not part of this build yet
  }
}

CEntity::CEntity() = default;

CEntity::CEntity(Person* person, int32_t personIndex) : person_(person), personIndex_(personIndex) {
  DeriveXmlPath(xmlPath, &name);
  if (!person_) return;
  // The person update leaves control, collisions and reloading to the entity.
  person_->entityDriven = 1;
  // With an inactive person the slots stay empty, and the first Enable does this work. `player` is
  // still false here, so this round of Load passes over the brains.
  if (person_->active) {
    enabled = true;
    CreateAbilities();
    InitAbilities();
  }
}

CEntity::~CEntity() { DestroyAbilities(); }

// For example "persons/guard.low.dat" gives the base name "guard" and the path
// "persons/guard.xml". An empty input gives the path ".xml" and an empty name.
void CEntity::DeriveXmlPath(const std::string& file, std::string& path, std::string* baseName) {
  size_t cut = file.rfind('/');
  if (cut == std::string::npos) cut = file.rfind('\\');
  const std::string folder = cut == std::string::npos ? std::string() : file.substr(0, cut + 1);
  std::string base = cut == std::string::npos ? file : file.substr(cut + 1);
  base = base.substr(0, base.find('.'));
  path = folder + base + ".xml";
  if (baseName) *baseName = base;
}

void CEntity::DeriveXmlPath(std::string& path, std::string* baseName) const {
  const std::string file = person_ ? std::string(person_->fileName, strnlen(person_->fileName, sizeof person_->fileName))
                                   : std::string();
  DeriveXmlPath(file, path, baseName);
}

// A hero body gets the short list, without animation, perception, ragdoll and inventory, so
// `heroBody` must be set before this runs.
void CEntity::CreateAbilities() {
  static const int heroBody[] = {SLOT_RPG, SLOT_BRAIN, SLOT_BEHAVIOR, SLOT_MOVER, SLOT_MOVER_POST_UPDATE, SLOT_CARRY};
  static const int others[] = {SLOT_BEHAVIOR, SLOT_ANIMATION, SLOT_MOVER,  SLOT_MOVER_POST_UPDATE, SLOT_PERCEPTION,
                               SLOT_BRAIN,    SLOT_RPG,       SLOT_RAGDOLL, SLOT_INVENTORY};
  auto fill = [this](int slot) {
    // A filled slot is kept, so a repeated call from Enable adds only what is missing and loses no
    // state.
    if (abilities_[slot]) return;
    abilities_[slot] = CreateAbilityForSlot(slot);
    if (abilities_[slot]) abilities_[slot]->SetEntity(this);
  };
  if (person_ && person_->heroBody)
    for (int slot : heroBody) fill(slot);
  else
    for (int slot : others) fill(slot);
}

// Init runs once per ability, guarded by its flag, while the description is read on each call,
// after Init, so that its settings land on initialised abilities.
void CEntity::InitAbilities() {
  for (CAbility* a : abilities_)
    if (a && !a->initialised) {
      a->Init();
      a->initialised = true;
    }
  Reload();
}

void CEntity::Reload() {
  DeriveXmlPath(xmlPath, &name);
  std::unique_ptr<ConfigNode> root(LoadXmlConfig(xmlPath.c_str()));
  if (!root) return;
  descriptionLoaded = xmlPath;
  Load(root.get());
  AudioHelper::Get()->LoadSoundSet(this, root.get());
}

void CEntity::Load(const ConfigNode* root) {
  if (!root) return;
  // Only the player's brains read the description; an entity whose `player` flag is set later
  // needs another Load for them.
  for (int slot = 0; slot < ABILITY_SLOTS; ++slot)
    if (abilities_[slot] && (slot != SLOT_BRAIN || player)) abilities_[slot]->Load(root);
  // Without the attribute the group stays as it was, so a later description can leave it out.
  if (const ConfigAttribute* group = root->GetAttribute("group")) hostilityGroup = ToIntDef(group->value, -1);
}

void CEntity::DestroyAbilities() {
  for (int slot = 0; slot < ABILITY_SLOTS; ++slot) DeleteAbility(slot);
}

void CEntity::DeleteAbility(int slot) {
  if (slot < 0 || slot >= ABILITY_SLOTS) return;
  delete abilities_[slot];
  abilities_[slot] = nullptr;
}

void CEntity::Enable() {
  if (enabled) return;
  CreateAbilities();
  InitAbilities();
  for (CAbility* a : abilities_)
    if (a) a->Enable();
  enabled = true;
}

void CEntity::Disable() {
  if (!enabled) return;
  for (CAbility* a : abilities_)
    if (a) a->Disable();
  enabled = false;
}

bool CEntity::IsBehaviorEnabled() const {
  const CAbility* b = abilities_[SLOT_BEHAVIOR];
  return b && b->enabled;
}

void CEntity::Update(uint32_t mask) {
  // Refreshed before the distance test, so it stays current for an entity that is skipped below.
  if (person_ && person_->animController) onScreen = person_->animController->visible != 0;
  if (manager && manager->GetPlayer() && person_) {
    const Person* p = manager->GetPlayer()->GetPers();
    if (p) {
      const double d = Vec3(p->position).Distance(person_->position);
      // With AiDebugDistance at 50, an entity 5200 units from the player skips this update, and
      // one at exactly 5000 still gets it. Without a player no limit applies.
      if (double(AiDebugDistance) * 100.0 < d) return;
    }
  }
  if (!WithoutAi()) {
    UpdateAbilities(mask);
    return;
  }
  // "disable_ai": the entity neither perceives nor decides; its body goes on
  // (animation, mover, ragdoll, hits and death).
  for (int slot = 0; slot < ABILITY_SLOTS; ++slot) {
    CAbility* a = abilities_[slot];
    if (!a || !(mask & (1u << slot)) || slot == SLOT_PERCEPTION) continue;
    if (slot == SLOT_BRAIN) {
      if (auto* brains = dynamic_cast<CBrainAb*>(a)) brains->UpdateWithoutAi();
    } else if (slot == SLOT_BEHAVIOR) {
      if (auto* behaviors = dynamic_cast<CBehaviorAb*>(a)) behaviors->UpdateWithoutAi();
    } else {
      a->Update();
    }
  }
}

bool CEntity::WithoutAi() const { return DisableAI != 0 && !player; }

// A slot's bit is 1 shifted by its number: mask 16 reaches only slot 4, and 879
// (512+256+64+32+8+4+2+1) reaches slots 0 to 3, 5, 6, 8 and 9.
void CEntity::UpdateAbilities(uint32_t mask) {
  for (int slot = 0; slot < ABILITY_SLOTS; ++slot)
    if (abilities_[slot] && (mask & (1u << slot))) abilities_[slot]->Update();
}

void CEntity::ResyncAbilities() {
  for (CAbility* a : abilities_)
    if (a) a->Resync();
}

bool CEntity::OnEvent(CEvent* event) {
  // The unchecked casts rely on slots 8 and 9 holding the types CreateAbilityForSlot puts there.
  // The test below also stands before the brains, so without a usable behavior ability they are
  // not asked either.
  auto* behaviors = static_cast<CBehaviorAb*>(abilities_[SLOT_BEHAVIOR]);
  if (!behaviors || !behaviors->enabled || behaviors->IsFocused()) return false;
  const bool withoutAi = WithoutAi();
  if (auto* brains = static_cast<CBrainAb*>(abilities_[SLOT_BRAIN]); brains && brains->enabled)
    if (withoutAi ? brains->OnEventWithoutAi(event) : brains->OnEvent(event)) return true;
  // Fetched after the brains have been asked, so a behavior that a brain has just switched in is
  // the one that gets the event.
  CBehavior* active = behaviors->GetActive();
  // Without the AI only a behavior of the body's own course hears of it.
  if (active && withoutAi && !CBehaviorAb::RunsWithoutAi(*active)) return false;
  return active ? active->OnEvent(event) : false;
}

int SetEntityPosition(CEntity* entity, const Vec3& position) {
  // The mover places its character controller; an entity without one is not placed.
  CMoverAb* mover = entity ? entity->Ability<CMoverAb>(SLOT_MOVER) : nullptr;
  if (!mover) return 0;
  mover->SetPosition(position);
  return 1;
}

// An index outside the table, or no manager, yields a null entity and so the answer 0.
int SetEntityPositionByIndex(int32_t personIndex, const Vec3& position) {
  return SetEntityPosition(GetEntityByID(personIndex), position);
}
