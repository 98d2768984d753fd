#pragma once
// A networked pick-up: health, armor, a weapon, ammunition or a mana flask that
// any player can take and that the server brings back after its respawn time.
// Weapons left by dead players are pick-ups too (dropped), taken once. Only the
// server runs the respawn clock; a taken pick-up is not drawn. Armor pieces and
// mana flasks turn; a mana flask has a named particle emitter, off while taken.
#include <cstdint>
#include <string>

#include "Network/BitStream.h"
#include "Network/NetworkIDManager.h"
#include "Network/Protocol.h"
#include "Network/RakPeer.h"
#include "Platform/D3DXMath.h"

class NetworkObjectsManager;

enum MPToolKind : int32_t { MP_TOOL_HEALTH = 1, MP_TOOL_ARMOR = 2, MP_TOOL_WEAPON = 3, MP_TOOL_AMMO = 4, MP_TOOL_MANA = 5 };

class CMPTool : public NetworkIDObject {
 public:
  CMPTool(NetworkObjectsManager* registry, int32_t kind, int32_t toolId, float respawnTime, const D3DXMATRIX& world);
  // From a received state.
  CMPTool(NetworkObjectsManager* registry, const NetToolState& state);
  ~CMPTool() override = default;

  virtual void Take();
  virtual void OnTaken();
  virtual void OnRespawned() {}
  virtual void Respawn();
  virtual void Update(float dt);
  // The pick-up sound at the pick-up (counted for tests).
  void PlayPickupSound();
  int32_t soundsPlayed = 0;

  virtual int32_t GetKind() const { return kind; }
  virtual void WriteState(BitStream& out) const;
  virtual bool ReadState(BitStream& in);
  void SetState(const NetToolState& state);
  // The handler of "CMPTool_ChangeState".
  virtual void ChangeState(RPCParameters* params);
  // ChangeState behind the session's check of the sender.
  void ChangeStateGate(RPCParameters* params);

  NetToolState State() const;
  D3DXVECTOR3 Position() const { return D3DXVECTOR3(world._41, world._42, world._43); }

  // Pick-ups made in this run of the program.
  static int32_t Counter();

  D3DXMATRIX world;
  float spinAngle = 0;
  NetworkObjectsManager* registry = nullptr;
  int32_t kind = 0;
  int32_t toolId = -1;
  bool hasDefinition = false;  // the tool's definition was loaded
  int32_t taken = 0;
  float respawnTime = 0;
  float respawnCountdown = 0;
  bool dropped = false;
  int32_t ammo = 0;
  // Server: the player who left a dropped weapon (not on the wire).
  NetworkID dropOwner = UNASSIGNED_NETWORK_ID;

 protected:
  void LoadDefinition();
};

class CMPToolHealth : public CMPTool {
 public:
  using CMPTool::CMPTool;
};
class CMPToolArmor : public CMPTool {
 public:
  using CMPTool::CMPTool;
  void Update(float dt) override;
};
class CMPToolWeapon : public CMPTool {
 public:
  using CMPTool::CMPTool;
};
class CMPToolAmmo : public CMPTool {
 public:
  using CMPTool::CMPTool;
};
class CMPToolMana : public CMPTool {
 public:
  CMPToolMana(NetworkObjectsManager* registry, int32_t kind, int32_t toolId, float respawnTime, const D3DXMATRIX& world);
  CMPToolMana(NetworkObjectsManager* registry, const NetToolState& state);
  ~CMPToolMana() override;
  void Take() override;
  void OnTaken() override;
  void OnRespawned() override;
  void Respawn() override;
  void Update(float dt) override;
  std::string emitterName;
  bool emitterOn = false;

 private:
  void MakeEmitter();
  void SwitchEmitter(bool on);
};

// A pick-up of a kind (1 to 5) from a received state; null for other kinds.
CMPTool* MakeMPTool(NetworkObjectsManager* registry, int32_t kind, const NetToolState& state);
