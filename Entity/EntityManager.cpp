/*
 * Owns a level's entities in a table indexed by person and carries out their creation,
 * replacement, update and removal. CreateEntities fills the table, rebuilds the active list, lays
 * the level's descriptions over the entities and only then lets the movers make their controllers.
 * The active list is derived from the table, and the player pointer is a second, non-owning
 * reference into it, so code that changes an entry has to keep both in step. When a single entity
 * is removed or recreated, the dispatcher clears it first, while its pointer is still valid.
 */
#include "Entity/EntityManager.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Entity.h"
#include "Entity/Event.h"
#include "Entity/Misc/AnimationHelper/AnimationHelper.h"
#include "Entity/Misc/AudioHelper/AudioHelper.h"
#include "Entity/Misc/PatrolPath.h"
#include "Entity/PlayerBehaviors.h"
#include "Control/GameMgr.h"
#include "Misc/ConfigNode.h"
#include "Misc/Console.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "persons/Persons.h"

namespace {

// The AI persons' type.
constexpr int32_t AI_PERSON_TYPE = 10;

std::string Where(const CEntity& e) {
  const Person* p = e.GetPers();
  const Vec3 at = p ? Vec3(p->position) : Vec3(0, 0, 0);
  char text[96];
  std::snprintf(text, sizeof text, "(%.1f, %.1f, %.1f)", at.x, at.y, at.z);
  return text;
}

std::string Label(const CEntity& e) { return "Entity [" + std::to_string(e.GetPersIndex()) + "] " + e.name; }

}  // namespace

// A negative count becomes 0; cast to size_t unclamped, it would ask for an enormous table.
CEntityManager::CEntityManager(int32_t personCount)
    : persons_(&g_Persons), entities_(size_t(std::max(personCount, 0)), nullptr) {
  CreateAnimationHelper();
  // The level's routes, from the marker manager made before this one.
  PatrolPathRegistry::Rebuild();
  objectBehaviors_ = CallService(g_App.entity.createObjectBehaviors, this);
}

CEntityManager::~CEntityManager() {
  // The missiles and turrets go first: they read the entities and the clock.
  CallService(g_App.entity.releaseObjectBehaviors, objectBehaviors_);
  objectBehaviors_ = nullptr;
  for (CEntity*& e : entities_) {
    if (!e) continue;
    LOG_MSG(2, Label(*e) + " released at " + Where(*e), LogSource::Hidden);
    delete e;
    e = nullptr;
  }
  player_ = nullptr;
  // The chooser and the sound sets outlive Clear, so a loaded game keeps them.
  DestroyAnimationHelper();
  AudioHelper::Destroy();
  PatrolPathRegistry::Destroy();
  CEventDispatcher::Destroy();
  ReleaseGameClock();
}

// Takes ownership of `entity` and deletes the one it replaces. The index must lie inside the
// table, since nothing checks it here, and the caller rebuilds the active list.
void CEntityManager::Store(int32_t index, CEntity* entity) {
  entity->manager = this;
  CEntity*& slot = entities_[size_t(index)];
  if (slot == player_) player_ = nullptr;
  delete slot;
  slot = entity;
}

void CEntityManager::CreateEntities(PersonTable& persons, int32_t mainHero, const std::string& scenePath) {
  persons_ = &persons;
  const int32_t count = int32_t(entities_.size());
  for (int32_t i = 0; i < count && i < PERSON_TABLE_SIZE; ++i) {
    Person* p = persons.persons[size_t(i)].get();
    // The main hero is left out because its entity is made below with the player's settings. Below
    // game mode 2 the loop makes nothing, and only the player's entity can follow.
    if (!p || PersonType(*p) != AI_PERSON_TYPE || GameMode < 2 || i == mainHero) continue;
    Store(i, new CEntity(p, i));
  }
  Person* hero = mainHero >= 0 && mainHero < count && mainHero < PERSON_TABLE_SIZE ? persons.persons[size_t(mainHero)].get()
                                                                                     : nullptr;
  if (hero) {
    // The main hero is one of the hero's bodies, and its entity takes part.
    hero->heroBody = 1;
    // Both flags must precede the constructor: `heroBody` selects the ability list and `active`
    // makes it build the abilities, without which the behavior and description below would have
    // nothing to act on.
    hero->active = 1;
    auto* entity = new CEntity(hero, mainHero);
    // Set before the Load below, which passes the description to the brains only for a player.
    entity->player = true;
    Store(mainHero, entity);
    player_ = entity;
    // The player's behavior: the interactive objects' user in game mode 4.
    if (CBehaviorAb* behaviors = entity->Ability<CBehaviorAb>(SLOT_BEHAVIOR))
      behaviors->SetBehavior(GameMode == 4 ? static_cast<CBehavior*>(new CTC_PlayerBehavior()) : new CPlayerBehavior());
    const char* description = g_Game.multiplayer ? "persons/mplayer/player.xml" : PLAYER_DESCRIPTION;
    // Applied over what the constructor read from the person's own description. If the file is
    // missing, the name and path derived there remain.
    if (std::unique_ptr<ConfigNode> root{LoadXmlConfig(description)}) {
      entity->name = "player";
      entity->xmlPath = description;
      entity->descriptionLoaded = description;
      entity->Load(root.get());
    }
  }
  // Needed before the next two steps, which walk the active list.
  RebuildFilteridList();
  ApplyLevelEntityXml(this, scenePath.c_str());
  // The movers' controllers, once every description is read.
  for (int32_t index : active_)
    if (CMoverAb* mover = entities_[size_t(index)]->Ability<CMoverAb>(SLOT_MOVER)) mover->CreateController();
}

void CEntityManager::LogEntities() const {
  for (int32_t index : active_) {
    const CEntity* e = GetEntity(index);
    if (!e) continue;
    std::string slots;
    // A hero body with all its abilities prints "0 3 4 5 8 9".
    for (int slot = 0; slot < ABILITY_SLOTS; ++slot)
      if (e->GetAbility(slot)) slots += (slots.empty() ? "" : " ") + std::to_string(slot);
    LOG_MSG(2,
            Label(*e) + " created at " + Where(*e) + ", group " + std::to_string(e->hostilityGroup) + ", slots " +
                (slots.empty() ? "none" : slots) + ", description " +
                (e->descriptionLoaded.empty() ? "none" : e->descriptionLoaded),
            LogSource::Hidden);
  }
}

// A table of null, A, null, B gives the list 1, 3. This ascending order is also the order of
// updates.
void CEntityManager::RebuildFilteridList() {
  active_.clear();
  for (size_t i = 0; i < entities_.size(); ++i)
    if (entities_[i]) active_.push_back(int32_t(i));
}

void CEntityManager::Update(uint32_t mask) {
  // The entities of this call: one removed or added meanwhile is skipped or
  // waits for the next call.
  updating_ = active_;
  // Walking active_ itself would break when an entity's update removes or recreates another, as
  // that rebuilds the list under the loop. Each index is looked up anew, so a removed entity reads
  // as null. `updating_` is one shared copy, so Update must not be called from within itself.
  for (int32_t index : updating_)
    if (CEntity* e = GetEntity(index)) e->Update(mask);
  // Once a frame, after the physics results, so that their per-second rates hold.
  if (mask == UPDATE_MASK_POST_PHYSICS) CallService(g_App.entity.updateObjectBehaviors, objectBehaviors_);
  if (EntityDebug)
    if (const PatrolPathRegistry* routes = PatrolPathRegistry::Get()) routes->DebugDraw();
}

void CEntityManager::RemoveEntity(CEntity* entity) {
  LOG_MSG(2, "CEntityManager::RemoveEntity", LogSource::Hidden);
  if (!entity) return;
  size_t index = 0;
  while (index < entities_.size() && entities_[index] != entity) ++index;
  if (index == entities_.size()) {
    LOG_MSG(2, "CEntityManager::RemoveEntity End", LogSource::Hidden);
    return;
  }
  LOG_MSG(2, "CEventDispatcher::Get()->Clear", LogSource::Hidden);
  CEventDispatcher::Get().Clear(entity);
  LOG_MSG(2, "delete pEnt", LogSource::Hidden);
  if (entity == player_) player_ = nullptr;
  delete entity;
  entities_[index] = nullptr;
  LOG_MSG(2, "RebuildFilteridList", LogSource::Hidden);
  RebuildFilteridList();
  LOG_MSG(2, "CEntityManager::RemoveEntity End", LogSource::Hidden);
}

void CEntityManager::RecreateEntity(int32_t index) {
  if (index < 0) {
    LOG_MSG(3, "CEntityManager::RecreateEntity: refused person index " + std::to_string(index));
    return;
  }
  // The old entity goes before the new one is built. If it was the player's, the manager has no
  // player afterwards, as the new one is an ordinary entity.
  if (CEntity* old = GetEntity(index)) {
    CEventDispatcher::Get().Clear(old);
    if (old == player_) player_ = nullptr;
    delete old;
    // Nulled because Store deletes whatever the entry still holds.
    entities_[size_t(index)] = nullptr;
  }
  Person* p = index < PERSON_TABLE_SIZE ? persons_->persons[size_t(index)].get() : nullptr;
  if (p) p->active = 1;
  auto* entity = new CEntity(p, index);
  // Index 12 in a table of 10 grows it to 13, with entries 10 and 11 null. Store would write out
  // of range without this.
  if (size_t(index) >= entities_.size()) entities_.resize(size_t(index) + 1, nullptr);
  Store(index, entity);
  RebuildFilteridList();
}

void CEntityManager::Clear() {
  for (CEntity*& e : entities_) {
    delete e;
    e = nullptr;
  }
  player_ = nullptr;
  // The table shrinks to no entries, so GetEntity answers null for every index until it grows
  // again.
  entities_.clear();
  active_.clear();
  CEventDispatcher::Get().DeleteAll();
}

// Only the file at xmlPath is read; the level's own description is not laid over it again.
void CEntityManager::ReloadRpg() {
  for (int32_t index : active_) {
    CEntity* e = GetEntity(index);
    CAbility* rpg = e ? e->GetAbility(SLOT_RPG) : nullptr;
    if (!rpg) continue;
    std::unique_ptr<ConfigNode> root(LoadXmlConfig(e->xmlPath.c_str()));
    if (root) rpg->Load(root.get());
  }
}

void CEntityManager::AbReload(const std::string& what) {
  std::string word = what;
  for (char& c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (word == "rpg") ReloadRpg();
}

bool CEntityManager::MainEntityValue(float* value) const {
  const CRpgAb* rpg = player_ ? player_->Ability<CRpgAb>(SLOT_RPG) : nullptr;
  if (!rpg || !value) return false;
  *value = rpg->Param(RPG_VISIBILITY).GetFloat();
  return true;
}

// A scene path "maps/one/scene.bin" and a technical name "guard.xml" give "maps/one/guard.xml";
// the name is used whole, with no extension added.
void ApplyLevelEntityXml(CEntityManager* manager, const char* scenePath) {
  if (!manager || !scenePath) return;
  const std::string scene = scenePath;
  size_t cut = scene.rfind('/');
  if (cut == std::string::npos) cut = scene.rfind('\\');
  const std::string folder = cut == std::string::npos ? std::string() : scene.substr(0, cut + 1);
  for (int32_t index : manager->ActiveList()) {
    CEntity* e = manager->GetEntity(index);
    const Person* p = e ? e->GetPers() : nullptr;
    if (!p) continue;
    const std::string name(p->technicalName, strnlen(p->technicalName, sizeof p->technicalName));
    if (name.empty()) continue;
    // Any ".." counts, even inside a name such as "a..b".
    if (name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos) {
      LOG_MSG(3, "Entity [" + std::to_string(index) + "]: the level description [" + name +
                     "] leaves the scene's folder; it is not read");
      continue;
    }
    std::unique_ptr<ConfigNode> root(LoadXmlConfig((folder + name).c_str()));
    // Goes through Load, not Reload, so the sound set and descriptionLoaded stay as they were.
    if (root) e->Load(root.get());
  }
}

CEntityManager* GetEntityManager() { return g_Game.entityManager; }

CEntity* GetEntityByID(int32_t index) {
  const CEntityManager* m = GetEntityManager();
  return m ? m->GetEntity(index) : nullptr;
}
