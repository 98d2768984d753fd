#pragma once
// The entities of a level, in a table by person index: one for every AI person
// (type 10, game mode 2 and above) and one for the player's hero. The game
// manager makes it with the level's persons (g_Game.entityManager) and deletes
// it when the level goes; the frame updates it by slot mask.
#include <cstdint>
#include <string>
#include <vector>

struct PersonTable;
class CEntity;
class CObjectBehaviorManager;

class CEntityManager {
 public:
  // A table of `personCount` empty entries.
  explicit CEntityManager(int32_t personCount);
  // Deletes the entities and the event dispatcher with its pending events, and
  // releases the game clock (each is made again on its next use).
  ~CEntityManager();
  CEntityManager(const CEntityManager&) = delete;
  CEntityManager& operator=(const CEntityManager&) = delete;

  // The entities of the AI persons, then the player's from the main hero
  // (`mainHero`, -1 none) with "persons/mhero.xml", the active list and the
  // per-level descriptions of the scene's folder (`scenePath`).
  void CreateEntities(PersonTable& persons, int32_t mainHero, const std::string& scenePath);
  void Update(uint32_t mask);
  void RebuildFilteridList();
  void RemoveEntity(CEntity* entity);
  // A new entity for the person at `index` (its active flag set), replacing the
  // one there; the table grows when needed. A negative index is refused.
  void RecreateEntity(int32_t index);
  // Deletes every entity and every pending event (before a saved game is read).
  void Clear();
  // The role-playing ability of every active entity reads its description again.
  void ReloadRpg();
  // "abreload WHAT": WHAT compared without letter case; "rpg" runs ReloadRpg,
  // anything else does nothing.
  void AbReload(const std::string& what);
  // The player's visibility fraction (parameter 0); false without a player or
  // its role-playing ability.
  bool MainEntityValue(float* value) const;

  CEntity* GetEntity(int32_t index) const {
    return index >= 0 && size_t(index) < entities_.size() ? entities_[size_t(index)] : nullptr;
  }
  CEntity* GetPlayer() const { return player_; }
  const std::vector<CEntity*>& Entities() const { return entities_; }
  const std::vector<int32_t>& ActiveList() const { return active_; }
  // The missiles and turrets of the level (made through the entity entry
  // createObjectBehaviors; null while that is unset).
  CObjectBehaviorManager* ObjectBehaviors() const { return objectBehaviors_; }

  // One row per entity: "Entity [i] NAME created at (x, y, z), group G, slots S,
  // description PATH".
  void LogEntities() const;

 private:
  friend struct EntitySaveAccess;  // the saved game's records
  void Store(int32_t index, CEntity* entity);
  PersonTable* persons_;  // the table CreateEntities was given (the game's until then)
  CEntity* player_ = nullptr;
  std::vector<CEntity*> entities_;
  std::vector<int32_t> active_;
  std::vector<int32_t> updating_;  // the active list as an update began
  CObjectBehaviorManager* objectBehaviors_ = nullptr;
};

// The per-level descriptions: for every active entity, the scene's folder plus
// its person's technical name, applied on top of what it holds. A name that
// leaves the folder ("/", "\" or "..") is refused with a row.
void ApplyLevelEntityXml(CEntityManager* manager, const char* scenePath);

// The entity at a person index of the game's manager, or null.
CEntity* GetEntityByID(int32_t index);
// The game manager's entity manager, or null while no level is loaded.
CEntityManager* GetEntityManager();

// The description of the player entity.
constexpr const char* PLAYER_DESCRIPTION = "persons/mhero.xml";
