/*
 * Owns the players and pick-ups of a match in two lists and tells the other machines about them
 * through the session. Each frame runs the players first, then the pick-ups, and last lets the
 * local player take what is in reach. Pick-ups come from the level's placed tools, from dropped
 * weapons or from another machine's creation message, and in the last case they keep the
 * identifier it carries. The session pointer may be null: the sending methods then do nothing,
 * while the lists still work.
 */
#include "Network/Session/NetworkObjectsManager.h"

#include <algorithm>
#include <cfloat>

#include "Boxes/Profiler/profilerManager.h"
#include "Misc/LogMgr.h"
#include "Misc/Vec3.h"
#include "Network/Session/MPEntity.h"
#include "Network/Session/MPTool.h"
#include "Network/Session/Multyplayer.h"
#include "tools/PlacedTools.h"
#include "tools/Ammo.h"
#include "tools/ToolTable.h"
#include "tools/WeaponSlots.h"

int32_t ClampDroppedAmmo(const ToolDesc* weapon, int32_t ammo) {
  const int32_t type = weapon ? PrimaryAmmoType(weapon) : -1;
  // The max keeps the upper bound from falling below 0, since std::clamp needs its bounds in
  // order. With a capacity of 30, 45 rounds become 30 and -5 become 0; an unknown type has
  // capacity 0, so the result is 0.
  const int32_t capacity = type >= 0 && type < AMMO_TYPES ? std::max(0, g_WeaponSlots.capacity[size_t(type)]) : 0;
  return std::clamp(ammo, 0, capacity);
}

NetworkObjectsManager::~NetworkObjectsManager() {
  for (CMPEntity* p : m_Players) delete p;
  for (CMPTool* t : m_Tools) delete t;
}

CMPEntity* NetworkObjectsManager::FindByNetworkID(const NetworkID& id) const {
  for (CMPEntity* p : m_Players)
    if (p->GetNetworkID() == id) return p;
  return nullptr;
}

CMPEntity* NetworkObjectsManager::FindBySystemAddress(const SystemAddress& address) const {
  for (CMPEntity* p : m_Players)
    if (p->systemAddress == address) return p;
  return nullptr;
}

CMPEntity* NetworkObjectsManager::FindByEntity(const CEntity* entity, int* index) const {
  // A null entity has to match nobody: right after ForgetWorld every player holds a null entity,
  // and the first one would be returned otherwise.
  for (size_t i = 0; i < m_Players.size(); ++i)
    if (entity && m_Players[i]->entity == entity) {
      if (index) *index = int(i);
      return m_Players[i];
    }
  if (index) *index = int(m_Players.size());
  return nullptr;
}

CMPEntity* NetworkObjectsManager::FindByName(const std::string& name) const {
  for (CMPEntity* p : m_Players)
    if (p->name == name) return p;
  return nullptr;
}

CMPTool* NetworkObjectsManager::FindToolByNetworkID(const NetworkID& id) const {
  for (CMPTool* t : m_Tools)
    if (t->GetNetworkID() == id) return t;
  return nullptr;
}

void NetworkObjectsManager::ForgetWorld() {
  for (CMPEntity* p : m_Players) p->entity = nullptr;
}

// The list takes ownership, and RemoveEntity or the destructor deletes the player later. Add a
// player once only, as duplicates are not looked for and each entry is deleted.
void NetworkObjectsManager::AddEntity(CMPEntity* player) {
  if (player) m_Players.push_back(player);
}

bool NetworkObjectsManager::RemoveEntity(CMPEntity* player) {
  auto it = std::find(m_Players.begin(), m_Players.end(), player);
  if (it == m_Players.end()) return false;
  // The player leaves the list before it is deleted, so no lookup made during its destructor can
  // return it. The caller's pointer is dangling after a true result.
  m_Players.erase(it);
  delete player;
  return true;
}

void NetworkObjectsManager::AddTool(CMPTool* tool) {
  if (tool) m_Tools.push_back(tool);
}

bool NetworkObjectsManager::RemoveTool(CMPTool* tool) {
  auto it = std::find(m_Tools.begin(), m_Tools.end(), tool);
  if (it == m_Tools.end()) return false;
  m_Tools.erase(it);
  delete tool;
  return true;
}

void NetworkObjectsManager::Update(float dt) {
  ProfileSample sample("NetworkObjectsManager::Update");
  UpdateEntities(dt);
  UpdateTools(dt);
}

void NetworkObjectsManager::UpdateEntities(float dt) {
  const bool server = m_pSession && m_pSession->IsServer();
  for (CMPEntity* p : m_Players) {
    p->Update(dt);
    if (server) p->SendMoveAndAction();
    // Cleared last, so that the flags are still set while the player's update and the server's
    // send run.
    p->ClearOneShotFlags();
  }
}

void NetworkObjectsManager::UpdateTools(float dt) {
  // Every pick-up gets its frame before the early return below, so they keep running while the
  // local player is dead or absent.
  for (CMPTool* t : m_Tools) t->Update(dt);
  CMPEntity* own = m_pSession ? m_pSession->GetLocalEntity() : nullptr;
  if (!own || !own->IsAlive()) return;
  const Vec3 hero = m_pSession->LocalHeroPosition();
  for (CMPTool* t : m_Tools) {
    if (t->taken) continue;
    const D3DXVECTOR3 at = t->Position();
    // Strictly within reach (a position that is not a number is out of it).
    if (!((Vec3(at.x, at.y, at.z) - hero).Length() < 100.0f) || !own->TakeTool(*t)) continue;
    // Reached only when TakeTool accepted the pick-up; a refused one stays where it is. Take comes
    // before the message because SendToolState reads the taken field. A dropped weapon is only
    // announced as removed here, so the list does not change under this loop.
    t->Take();
    if (t->dropped) SendToolRemoved(t);
    else SendToolState(t);
    own->SendToolEated();
  }
}

void NetworkObjectsManager::SendToolState(CMPTool* tool) {
  if (!m_pSession || !tool) return;
  RpcChangeStateArgs a;
  a.taken = tool->taken;
  BitStream out;
  a.Write(out);
  m_pSession->CallRemote("CMPTool_ChangeState", out, HIGH_PRIORITY, RELIABLE_ORDERED, tool->GetNetworkID());
}

void NetworkObjectsManager::CreateLevelTools() { CreateLevelTools(g_PlacedTools.tools); }

void NetworkObjectsManager::CreateLevelTools(const std::vector<PlacedTool>& placed) {
  for (const PlacedTool& r : placed) {
    if (r.removed || r.hidden) continue;
    // An id of 0 or less is never looked up. Without a definition the pick-up keeps its placed
    // angles and gets no offset.
    const ToolDesc* d = r.toolId > 0 ? FindTool(r.toolId) : nullptr;
    D3DXVECTOR3 angles = r.angles, offset(0, 0, 0);
    if (d) {
      angles += d->vec3(tool::Angles);
      offset = d->vec3(tool::Offset);
    }
    D3DXMATRIX world;
    D3DXMatrixRotationYawPitchRoll(&world, angles.y, angles.x, angles.z);
    // The translation is written straight into the fourth row, so the offset is added along the
    // world axes and not turned by the angles: position x 10 with offset x 2 gives 12 at any yaw.
    world._41 = r.position.x + offset.x;
    world._42 = r.position.y + offset.y;
    world._43 = r.position.z + offset.z;
    // The first match below wins: a tool with both a health and an armour bonus becomes a health
    // pick-up. Weapon is what remains, also for a tool without a definition unless its id is 205.
    int32_t kind = MP_TOOL_WEAPON;
    if (r.toolId == 205) kind = MP_TOOL_MANA;
    else if (d && d->i32(tool::HealthBonus) != 0) kind = MP_TOOL_HEALTH;
    else if (d && d->i32(tool::ArmourBonus) != 0) kind = MP_TOOL_ARMOR;
    else if (d && d->i32(tool::AmmoPack) != 0) kind = MP_TOOL_AMMO;
    NetToolState s;
    s.kind = kind;
    s.toolId = r.toolId;
    s.respawnTime = r.respawn;
    s.world = world;
    CMPTool* t = MakeMPTool(this, kind, s);
    if (m_pSession) t->SetNetworkIDManager(&m_pSession->GetNetworkIDManager());
    m_Tools.push_back(t);
  }
  LOG_MSG(2, "Networked pick-ups [" + std::to_string(m_Tools.size()) + "]");
}

void NetworkObjectsManager::SendToolsTo(const SystemAddress& address) {
  if (!m_pSession) return;
  // Taken pick-ups are sent too; nothing is filtered out.
  for (CMPTool* t : m_Tools) {
    MsgToolCreated m;
    m.id = t->GetNetworkID();
    m.kind = t->GetKind();
    m.state = t->State();
    BitStream out;
    m.Write(out);
    m_pSession->SendStream(out, kDefaultPriority, kDefaultReliability, address, false);
  }
}

MsgEntityCreated NetworkObjectsManager::CreatedMessage(const CMPEntity& p) const {
  MsgEntityCreated m;
  m.id = p.GetNetworkID();
  m.playerName = p.name;
  m.configKey = p.configKey;
  m.personFile = p.personFile;
  m.group = p.group;
  m.weaponName = p.weaponNetworkName;
  m.colourIndex = p.colourIndex;
  m.configIndex = p.configIndex;
  return m;
}

void NetworkObjectsManager::BroadcastEntities() {
  if (!m_pSession) return;
  for (CMPEntity* p : m_Players) {
    BitStream out;
    CreatedMessage(*p).Write(out);
    m_pSession->SendStream(out, kDefaultPriority, kDefaultReliability, UNASSIGNED_SYSTEM_ADDRESS, true);
  }
}

// The messages carry totals, not increments, so one that gets lost is made good by the next that
// arrives.
void NetworkObjectsManager::BroadcastStats() {
  if (!m_pSession) return;
  for (CMPEntity* p : m_Players) {
    MsgMatchStats m;
    m.id = p->GetNetworkID();
    m.frags = p->frags;
    m.deaths = p->deaths;
    BitStream out;
    m.Write(out);
    m_pSession->SendStream(out, LOW_PRIORITY, UNRELIABLE, UNASSIGNED_SYSTEM_ADDRESS, true);
  }
}

void NetworkObjectsManager::SendToolRemoved(CMPTool* tool) {
  if (!m_pSession || !tool) return;
  MsgNetworkIdOnly m;
  m.messageId = ID_USER_SERVER_TOOL_REMOVED;
  m.id = tool->GetNetworkID();
  BitStream out;
  m.Write(out);
  m_pSession->SendStream(out, kDefaultPriority, kDefaultReliability, UNASSIGNED_SYSTEM_ADDRESS, true);
}

void NetworkObjectsManager::OnToolCreated(const MsgToolCreated& msg) {
  if (FindToolByNetworkID(msg.id)) return;  // announced before
  CMPTool* t = MakeMPTool(this, msg.kind, msg.state);
  if (!t) return;
  // The count came over the network, so it is clamped against this machine's own table. Without a
  // definition the capacity is 0 and the weapon arrives empty.
  if (t->dropped) t->ammo = ClampDroppedAmmo(t->hasDefinition ? FindTool(t->toolId) : nullptr, t->ammo);
  if (m_pSession) t->SetNetworkIDManager(&m_pSession->GetNetworkIDManager());
  // The manager has to be set before the identifier. A pick-up that cannot take its identifier is
  // deleted before it gets into the list, where no message could address it.
  if (!t->SetNetworkID(msg.id)) {
    delete t;
    return;
  }
  m_Tools.push_back(t);
}

CMPTool* NetworkObjectsManager::OnDropWeapon(const MsgDropWeapon& msg, const NetworkID& owner,
                                            const SystemAddress& from) {
  const auto refuse = [&](const std::string& why) {
    if (m_pSession) m_pSession->RefuseOnce(GetMessageIdentifierName(ID_USER_DROP_WEAPON), from, why);
    else LOG_MSG(1, "Dropped weapon refused: " + why);
    return nullptr;
  };
  // 9901 becomes 1, while 9900 itself is not reduced. The range check follows the subtraction, so
  // LoadTool only ever gets an id from 1 to MAX_TOOL_ID.
  int32_t toolId = msg.toolId > 9900 ? msg.toolId - 9900 : msg.toolId;
  if (toolId <= 0 || toolId > MAX_TOOL_ID)
    return refuse("tool " + std::to_string(msg.toolId) + " is outside the tool table");
  const ToolDesc* d = LoadTool(toolId, 0) > 0 ? FindTool(toolId) : nullptr;
  if (!d) return refuse("tool " + std::to_string(toolId) + " has no definition");
  // The player's oldest weapons go once it has left its share in the world.
  std::vector<CMPTool*> own;
  for (CMPTool* t : m_Tools)
    if (t->dropped && t->dropOwner == owner) own.push_back(t);
  // Makes room for the new drop: with three weapons out, 0 + 3 <= 3 removes the first and 1 + 3 <=
  // 3 stops, leaving two plus the new one.
  for (size_t i = 0; i + kMaxDropsPerPlayer <= own.size(); ++i) {
    // The message reads the identifier from the pick-up, so it has to go out before RemoveTool
    // deletes it.
    SendToolRemoved(own[i]);
    RemoveTool(own[i]);
  }
  int32_t kind = MP_TOOL_WEAPON;
  if (d && d->i32(tool::HealthBonus) != 0) kind = MP_TOOL_HEALTH;
  else if (d && d->i32(tool::ArmourBonus) != 0) kind = MP_TOOL_ARMOR;
  else if (d && d->i32(tool::AmmoPack) != 0) kind = MP_TOOL_AMMO;
  NetToolState s;
  s.kind = kind;
  s.toolId = toolId;
  s.respawnTime = FLT_MAX;
  D3DXMatrixIdentity(&s.world);
  s.world._41 = msg.position.x;
  s.world._42 = msg.position.y;
  s.world._43 = msg.position.z;
  s.dropped = true;
  s.ammo = ClampDroppedAmmo(d, msg.ammo);
  CMPTool* t = MakeMPTool(this, kind, s);
  // The limit above counts by this owner; a drop without it would not be found at the player's
  // next one.
  t->dropOwner = owner;
  if (m_pSession) t->SetNetworkIDManager(&m_pSession->GetNetworkIDManager());
  m_Tools.push_back(t);
  if (m_pSession) {
    MsgToolCreated m;
    m.id = t->GetNetworkID();
    m.kind = kind;
    m.state = t->State();
    BitStream out;
    m.Write(out);
    m_pSession->SendStream(out, kDefaultPriority, kDefaultReliability, UNASSIGNED_SYSTEM_ADDRESS, true);
  }
  return t;
}
