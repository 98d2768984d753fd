#pragma once
// A player of a match as every machine sees it. On its own machine it is bound
// to the hero's entity; elsewhere to a person made for it, whose behavior the
// received reports drive. Remote calls addressed to its network identifier land
// in its handlers; every handler checks what it reads (finite numbers, damage
// never healing, values within the role-playing ranges) and logs a refusal.
#include <cstdint>
#include <string>

#include "Misc/Vec3.h"
#include "Network/NetTypes.h"
#include "Network/NetworkIDManager.h"
#include "Network/RakPeer.h"

class BitStream;
class CEntity;
class CMPTool;
class CMultyplayer;
class CRpgAb;
struct RpcMoveArgs;
struct RpcActionArgs;

class CMPEntity : public NetworkIDObject {
 public:
  enum LifeState : int32_t { NOT_SPAWNED = 0, ALIVE = 1, DEAD = 2 };

  // A remote player's entity (not the hero's) gets the network behavior.
  CMPEntity(CEntity* entity, CMultyplayer* session, const std::string& configKey, const std::string& personFile);
  // A remote player's entity and person go with it; the local one keeps the hero's.
  ~CMPEntity() override;

  // The remote calls' handlers (the payloads are the protocol's Rpc*Args).
  virtual void Respawn(RPCParameters* params);
  virtual void Move(RPCParameters* params);
  virtual void Action(RPCParameters* params);
  virtual void Damage(RPCParameters* params);
  virtual void KineticDamage(RPCParameters* params);
  virtual void AsphyxiateEvent(RPCParameters* params);
  virtual void AsphyxiateCancelEvent(RPCParameters* params);
  virtual void Die(RPCParameters* params);
  virtual void ChangeWeapon(RPCParameters* params);
  virtual void ToolEated(RPCParameters* params);
  virtual void FlashSpeedActive(RPCParameters* params);

  // A remote call's handler behind the session's check of its sender.
  template <void (CMPEntity::*Handler)(RPCParameters*)>
  void Gate(RPCParameters* params);

  // Back to life at a position: full values, life state ALIVE, a new life for
  // the drop check, the loadout of the player type.
  void DoRespawn(const Vec3& position);
  // Death on the victim's own machine: the killer's call, the weapon dropped.
  void DoDie(const NetworkID& killer);

  // The frame: a local player reports itself; a remote one drives its person.
  void Update(float dt);
  // The action code of the report to a remote player's person (flags 6 and 7
  // are consumed when they become the code).
  int32_t TakeActionCode();

  bool PoseIsFinite() const;
  void ReadMove(const RpcMoveArgs& a);
  RpcMoveArgs WriteMove() const;
  void ReadAction(const RpcActionArgs& a);
  RpcActionArgs WriteAction() const;

  // Senders (the local machine's view of this player).
  void SendDamage(float armor, float hp, float stamina);
  void SendKineticDamage(const Vec3& push);
  void SendAsphyxiateEvent();
  void SendAsphyxiateCancelEvent();
  void SendFlashSpeedActive(bool on);
  void SendToolEated();
  // The local player's projectile to the others (91 from a client, 92 from the
  // server) and its explosion at a point (93); nothing for a remote player.
  void SendCreateProjectile(const Vec3& position, const Vec3& direction, float valueA, int32_t valueB,
                            int32_t personIndex, uint8_t kind, int32_t reserved, int32_t valueC);
  void SendProjectileExplosion(const Vec3& position);
  // The server's per-frame Move and Action of this player to all.
  void SendMoveAndAction();

  bool CanMove() const { return !actionFlags[3] && !actionFlags[5]; }
  void SetMadWave() { actionFlags[7] = 1; }
  void SetReloaded() { actionFlags[1] = 1; }
  void SetShotFlag(const Vec3& origin) {
    actionFlags[0] = 1;
    shotOrigin = origin;
  }
  void BeginAsphyxiate();
  void CancelAsphyxiate();
  // Whether this (local) player may take a pick-up, and what it gives.
  bool TakeTool(const CMPTool& tool);
  void ResetLoadout();
  // The person file names a mutant: the local player gets the hero's abilities.
  bool Mutant() const { return personFile.find("mutant") != std::string::npos; }
  void SetUpMutantAbilities();
  void ChangeWeaponModel(const std::string& networkName, int32_t toolNumber);
  // The colour picked in the lobby: a remote player's person wears the skin of
  // its player type in that colour (when the configuration has one); the
  // colour index is kept either way (it goes out with message 78).
  void ChangeSkin(int32_t colour);
  CRpgAb* Rpg() const;
  // The player whose damage the server saw last for this victim.
  NetworkID lastAttacker = UNASSIGNED_NETWORK_ID;
  int32_t GetLifeState() const { return lifeState; }
  bool IsAlive() const { return lifeState == ALIVE; }
  void SetLifeState(int32_t state) { lifeState = state; }
  // A dropped weapon of this life (message 85): true the first time only.
  bool TakeDropOfThisLife();
  void ClearOneShotFlags();

  CEntity* entity = nullptr;
  bool local = false;
  std::string configKey;
  std::string personFile;
  std::string weaponNetworkName;
  std::string name;
  int32_t frags = 0;
  int32_t deaths = 0;
  int32_t configIndex = 0;
  int32_t colourIndex = 0;
  Vec3 position{0, 0, 0};
  Vec3 reserved{0, 0, 0};
  Vec3 aimPoint{0, 0, 0};
  Vec3 shotOrigin{0, 0, 0};
  float viewAngle1 = 0;
  float viewAngle2 = 0;
  uint8_t fire = 0;
  // 1 projectile launched, 2 reloaded, 3 unused, 4 being asphyxiated, 5 its end,
  // 6 asphyxiating another, 7 stopped, 8 mad wave (index 0 is flag 1).
  uint8_t actionFlags[8] = {};
  SystemAddress systemAddress = UNASSIGNED_SYSTEM_ADDRESS;
  int32_t lifeState = NOT_SPAWNED;
  CMultyplayer* session = nullptr;
  int32_t weaponGroup = -1;
  int32_t weaponEntry = -1;
  bool flashSpeed = false;
  int32_t group = -1;

 private:
  void WatchLocalActions();
  void StartHeroMotion(uint32_t offset);
  bool m_DroppedThisLife = false;
  struct {
    int32_t group = -1, entry = -1, magazine = 0, reserve = 0, shots = 0;
    bool flash = false, wave = false;
  } m_Watch;
};
