#include "Network/Session/MPTool.h"

#include "Control/GameMgr.h"
#include "Network/Session/Multyplayer.h"
#include "tools/ToolTable.h"

namespace {
int32_t g_toolCounter = 0;
}  // namespace

int32_t CMPTool::Counter() { return g_toolCounter; }

CMPTool::CMPTool(NetworkObjectsManager* r, int32_t k, int32_t id, float respawn, const D3DXMATRIX& w)
    : world(w), registry(r), kind(k), toolId(id), respawnTime(respawn) {
  LoadDefinition();
}

CMPTool::CMPTool(NetworkObjectsManager* r, const NetToolState& state) : registry(r) {
  SetState(state);
  LoadDefinition();
}

void CMPTool::LoadDefinition() {
  hasDefinition = toolId > 0 && toolId <= MAX_TOOL_ID && LoadTool(toolId, 0) > 0;
  ++g_toolCounter;
}

NetToolState CMPTool::State() const {
  NetToolState s;
  s.kind = kind;
  s.toolId = toolId;
  s.taken = taken;
  s.respawnTime = respawnTime;
  s.respawnCountdown = respawnCountdown;
  s.world = world;
  s.dropped = dropped;
  s.ammo = ammo;
  return s;
}

void CMPTool::WriteState(BitStream& out) const { State().Write(out); }

bool CMPTool::ReadState(BitStream& in) {
  NetToolState s;
  if (!s.Read(in)) return false;
  SetState(s);
  return true;
}

void CMPTool::SetState(const NetToolState& s) {
  kind = s.kind;
  toolId = s.toolId;
  taken = s.taken ? 1 : 0;
  respawnTime = s.respawnTime;
  respawnCountdown = s.respawnCountdown;
  world = s.world;
  dropped = s.dropped;
  ammo = s.ammo;
}

// Taking and respawning come with the pick-ups' operations.
void CMPTool::ChangeState(RPCParameters*) {}

void CMPTool::ChangeStateGate(RPCParameters* p) {
  CMultyplayer* session = g_Game.multiplayer;
  if (session && session->AcceptToolCall(p->sender)) ChangeState(p);
}

CMPTool* MakeMPTool(NetworkObjectsManager* registry, int32_t kind, const NetToolState& state) {
  CMPTool* tool = nullptr;
  switch (kind) {
    case MP_TOOL_HEALTH: tool = new CMPToolHealth(registry, state); break;
    case MP_TOOL_ARMOR: tool = new CMPToolArmor(registry, state); break;
    case MP_TOOL_WEAPON: tool = new CMPToolWeapon(registry, state); break;
    case MP_TOOL_AMMO: tool = new CMPToolAmmo(registry, state); break;
    case MP_TOOL_MANA: tool = new CMPToolMana(registry, state); break;
    default: return nullptr;
  }
  tool->kind = kind;
  return tool;
}
