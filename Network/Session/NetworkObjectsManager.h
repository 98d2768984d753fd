#pragma once
// The networked objects of a match: every player and every pick-up, in order
// of arrival. It answers lookups by network identifier, address, entity and
// name, builds the level's pick-ups on the server and sends the registry-wide
// messages (all players, all pick-ups, statistics).
#include <cstdint>
#include <string>
#include <vector>

#include "Network/NetTypes.h"
#include "Network/Protocol.h"

class CEntity;
class CMPEntity;
class CMPTool;
class CMultyplayer;
struct PlacedTool;

struct ToolDesc;
// A dropped weapon's ammunition brought into 0..the capacity of its ammunition
// type (0 for a tool without one).
int32_t ClampDroppedAmmo(const ToolDesc* weapon, int32_t ammo);

class NetworkObjectsManager {
 public:
  explicit NetworkObjectsManager(CMultyplayer* session) : m_pSession(session) {}
  // Deletes every player and pick-up.
  ~NetworkObjectsManager();
  NetworkObjectsManager(const NetworkObjectsManager&) = delete;
  NetworkObjectsManager& operator=(const NetworkObjectsManager&) = delete;

  CMPEntity* FindByNetworkID(const NetworkID& id) const;
  CMPEntity* FindBySystemAddress(const SystemAddress& address) const;
  // The player driving the entity and its index (null and the count when none).
  CMPEntity* FindByEntity(const CEntity* entity, int* index = nullptr) const;
  CMPEntity* FindByName(const std::string& name) const;
  CMPTool* FindToolByNetworkID(const NetworkID& id) const;

  // A level load replaced the world: the players forget the entities and
  // persons it took with it (deleting the registry then leaves the new level alone).
  void ForgetWorld();

  void AddEntity(CMPEntity* player);
  bool RemoveEntity(CMPEntity* player);  // deletes it; false when absent
  void AddTool(CMPTool* tool);
  bool RemoveTool(CMPTool* tool);

  const std::vector<CMPEntity*>& Players() const { return m_Players; }
  const std::vector<CMPTool*>& Tools() const { return m_Tools; }

  // The per-frame step: every player's frame (the server sends each one's Move
  // and Action to all), then its one-shot flags cleared; every pick-up's frame,
  // then the local living player takes what lies within 100 units.
  void Update(float dt);
  void UpdateEntities(float dt);
  void UpdateTools(float dt);
  // "CMPTool_ChangeState" with the pick-up's taken value to all.
  void SendToolState(CMPTool* tool);

  // Server: a pick-up for every placed tool of the level not removed or hidden.
  void CreateLevelTools();
  void CreateLevelTools(const std::vector<PlacedTool>& placed);

  // Messages: 83 for every pick-up to one address; 78 for every player to all;
  // 86 for every player to all (LOW_PRIORITY, UNRELIABLE); 84 for one pick-up.
  void SendToolsTo(const SystemAddress& address);
  void BroadcastEntities();
  void BroadcastStats();
  void SendToolRemoved(CMPTool* tool);

  // Client: a pick-up of message 83 (kinds 1 to 5; a dropped weapon keeps its ammo).
  void OnToolCreated(const MsgToolCreated& msg);
  // Server: a dropped weapon (message 85, or the server's own player's drop),
  // announced to all with message 83. Tool ids above 9900 are those minus 9900;
  // an id outside the tool table is refused. The ammunition is brought into
  // 0..the capacity of its type. One player leaves at most kMaxDropsPerPlayer
  // weapons in the world: a further drop removes its oldest (message 84).
  CMPTool* OnDropWeapon(const MsgDropWeapon& msg, const NetworkID& owner, const SystemAddress& from);
  static constexpr size_t kMaxDropsPerPlayer = 3;

  MsgEntityCreated CreatedMessage(const CMPEntity& player) const;

 private:
  CMultyplayer* m_pSession = nullptr;
  std::vector<CMPEntity*> m_Players;
  std::vector<CMPTool*> m_Tools;
};
