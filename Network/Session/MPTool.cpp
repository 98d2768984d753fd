/*
 * Keeps one networked pick-up's state, plays its sounds, queues its model for drawing and passes
 * changes between machines. A pick-up is built from separate values or from a received state, and
 * its definition is then loaded by toolId. Taking it sets a countdown that Update runs on the
 * server, where Respawn makes it available again and sends CMPTool_ChangeState. Such calls arrive
 * through ChangeStateGate and end in ChangeState. Armor and mana add turning, and mana also keeps
 * its emitter in step with the taken flag.
 */
#include "Network/Session/MPTool.h"

#include <cmath>
#include <cstdio>

#include "Control/GameMgr.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/UpwardCall.h"
#include "Network/Session/Multyplayer.h"
#include "Network/Session/NetworkObjectsManager.h"
#include "Sound/Sound.h"
#include "tools/ToolTable.h"

namespace {
// Grows by one with each LoadDefinition, so once per constructed pick-up, and is not lowered when
// one goes. Emitter names built from it therefore do not repeat within a run.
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
  // The range is checked before LoadTool runs. hasDefinition then guards the FindTool lookups in
  // PlayPickupSound and Update, so a pick-up with a toolId of 0 or above MAX_TOOL_ID makes no
  // sound and is not drawn.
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

void CMPTool::Take() {
  // A second Take before the respawn must not restart the countdown or repeat the sound.
  if (taken) return;
  respawnCountdown = respawnTime;
  taken = 1;
  OnTaken();
}

void CMPTool::PlayPickupSound() {
  const ToolDesc* d = hasDefinition ? FindTool(toolId) : nullptr;
  if (!d || d->pickupSound < 0) return;
  const Vec3 at(world._41, world._42, world._43);
  PlaySound3D(d->pickupSound, 0, true, &at);
  ++soundsPlayed;
}

void CMPTool::OnTaken() { PlayPickupSound(); }

void CMPTool::Respawn() {
  taken = 0;
  OnRespawned();
  CMultyplayer* session = g_Game.multiplayer;
  if (!session) return;
  RpcChangeStateArgs a;
  a.taken = 0;
  BitStream out;
  a.Write(out);
  session->CallRemote("CMPTool_ChangeState", out, HIGH_PRIORITY, RELIABLE_ORDERED, GetNetworkID());
}

void CMPTool::ChangeState(RPCParameters* p) {
  if (!p || !p->input || p->numberOfBitsOfData == 0) return;
  // Bits are rounded up to whole bytes: 9 bits need (9 + 7) / 8 = 2 bytes.
  BitStream in(p->input, (p->numberOfBitsOfData + 7) / 8, false);
  RpcChangeStateArgs a;
  CMultyplayer* session = g_Game.multiplayer;
  const bool server = session && session->IsServer();
  if (!a.Read(in) || (a.taken != 0 && a.taken != 1)) {
    if (session) session->RefuseOnce("remote call CMPTool_ChangeState", p->sender, "no such state");
    return;
  }
  // Only the server brings a pick-up back.
  if (server && a.taken == 0) {
    session->RefuseOnce("remote call CMPTool_ChangeState", p->sender, "a respawn from a client");
    return;
  }
  taken = a.taken;
  if (taken) OnTaken();
  else OnRespawned();
  if (server) {
    // A client's call does not go through Take, so the server starts the countdown here. Otherwise
    // Update would go on from the old value, which is below 0 after an earlier respawn, and bring
    // the pick-up back at once.
    respawnCountdown = respawnTime;
    if (registry) registry->SendToolState(this);
  }
}

void CMPTool::ChangeStateGate(RPCParameters* p) {
  CMultyplayer* session = g_Game.multiplayer;
  if (session && session->AcceptToolCall(p->sender)) ChangeState(p);
}

void CMPTool::Update(float dt) {
  CMultyplayer* session = g_Game.multiplayer;
  if (taken) {
    if (session && session->IsServer()) {
      respawnCountdown -= dt;
      if (respawnCountdown < 0) Respawn();
    }
    return;
  }
  const ToolDesc* d = hasDefinition ? FindTool(toolId) : nullptr;
  if (!d || d->modelSlot < 0) return;
  D3DXMATRIX spin, placed;
  D3DXMatrixRotationY(&spin, spinAngle);
  // With row vectors the left matrix acts first: the model turns about its own axis and is then
  // placed. The other order would swing it round the world's origin.
  D3DXMatrixMultiply(&placed, &spin, &world);
  ModelDrawRequest r;
  r.modelIndex = d->modelSlot;
  r.world = placed;
  ModelDrawQueue().push_back(r);
}

void CMPToolArmor::Update(float dt) {
  spinAngle += dt * 0.3f;
  CMPTool::Update(dt);
}

CMPToolMana::CMPToolMana(NetworkObjectsManager* r, int32_t k, int32_t id, float respawn, const D3DXMATRIX& w)
    : CMPTool(r, k, id, respawn, w) {
  MakeEmitter();
}

CMPToolMana::CMPToolMana(NetworkObjectsManager* r, const NetToolState& state) : CMPTool(r, state) { MakeEmitter(); }

CMPToolMana::~CMPToolMana() { CallService(g_App.effects.removeScriptEmitter, emitterName); }

void CMPToolMana::MakeEmitter() {
  char text[32];
  std::snprintf(text, sizeof text, "ManaTool%d", int(Counter()));
  emitterName = text;
  if (!CallUpwardOnce(g_App.effects.createScriptEmitter, emitterName, std::string("emitters/kolba.emt")))
    LOG_MSG(3, "The mana flask's emitter " + emitterName + " was not made");
  // A received state can already be taken, so the emitter follows the flag instead of starting on.
  SwitchEmitter(!taken);
  D3DXVECTOR3 at(world._41, world._42 + 20.0f, world._43), dir(0, 1, 0);
  CallService(g_App.effects.scriptEmitterVector, emitterName, 1, &at, true);
  CallService(g_App.effects.scriptEmitterVector, emitterName, 2, &dir, true);
}

void CMPToolMana::SwitchEmitter(bool on) {
  emitterOn = on;
  CallService(g_App.effects.scriptEmitterFlag, emitterName, 0, on ? 1 : 0);
}

void CMPToolMana::Take() {
  SwitchEmitter(false);
  CMPTool::Take();
}

void CMPToolMana::OnTaken() {
  SwitchEmitter(false);
  CMPTool::OnTaken();
}

void CMPToolMana::OnRespawned() {
  SwitchEmitter(true);
  // The qualified call skips CMPToolMana::OnTaken, which would switch the emitter off again.
  CMPTool::OnTaken();  // the pick-up sound also marks its return
}

void CMPToolMana::Respawn() {
  SwitchEmitter(true);
  CMPTool::Respawn();
}

void CMPToolMana::Update(float dt) {
  spinAngle += dt * 0.3f;
  CMPTool::Update(dt);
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
  // The argument picked the class, so it also replaces the kind copied from the state. The caller
  // receives the new object to own.
  tool->kind = kind;
  return tool;
}
