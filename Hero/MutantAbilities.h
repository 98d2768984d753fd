#pragma once
// The hero's ability set: the four abilities by id, the energy they spend and
// its regeneration, the selected ability and the keys that fire them, the
// hero's health regeneration and the life drain (the hero locks onto a person
// under the crosshair and drains that person's life into his own).
#include <cstdint>
#include <istream>
#include <map>
#include <ostream>
#include <utility>

class BaseAbility;
struct D3DXVECTOR3;
class NxActor;

class MutantAbilities {
 public:
  MutantAbilities();
  ~MutantAbilities();
  MutantAbilities(const MutantAbilities&) = delete;
  MutantAbilities& operator=(const MutantAbilities&) = delete;

  void Register(int id, BaseAbility* ability);
  void AddFlashSpeed();
  void AddXRay();
  void AddTimeUp();
  void AddMadWave();

  BaseAbility* GetAbility(int id) const;
  bool IsAbilityActive(int id) const;
  bool CanActivateAbility(int id) const;
  int IdOf(const BaseAbility* ability) const;
  int SelectedId() const;
  bool HasEnergyForUse() const;
  int GetLockedTarget() const { return lockedTarget; }
  std::pair<int, int> GetWeaponSelection() const { return {weaponGroup, weaponEntry}; }
  void SetWeaponSelection(int group, int entry);
  bool CanStartDrain() const;
  // Starts draining the locked target when a drain may start.
  void StartDrain();

  void AddEnergy(float delta);
  void SetEnergy(float value);
  void SpendEnergy();

  void Activate(int id, bool checkTimer);
  void Deactivate(int id, bool checkTimer);
  void SelectNext();
  void SelectPrevious();

  void Update(float dt);

  // The mover's hooks (see the services heroMoveHook and heroHitHook).
  bool MoveHook(const D3DXVECTOR3& speeds, D3DXVECTOR3* step, uint8_t* flags) const;
  void HitHook(NxActor* actor, const D3DXVECTOR3& direction, const D3DXVECTOR3& point) const;

  // The set's part of the hero state's saved file; Load throws the archive's
  // exception on a damaged file.
  void Save(std::ostream& out) const;
  void Load(std::istream& in);

  std::map<int, BaseAbility*> abilityMap;
  float energy = 100, maxEnergy = 100;
  float regenAccumulator = 0, regenInterval = 0.5f, regenStep = 2;
  float useCost = 0, drainCost = 20, lockRange = 1000;
  uint8_t specActiveFlag = 0;
  int32_t handsToolId = 9901, attackMotion = 98;
  float sinceLastAttack = 0;
  int32_t reloadMotion = 101, secondMotion = 102;
  uint8_t lockEnabled = 1, draining = 0;
  int32_t drainTarget = -1;
  float reserved[3] = {0, 0, 0};
  int32_t lockedTarget = -1;
  float drainTime = 0;
  BaseAbility* selected = nullptr;
  int32_t weaponEntry = 1, weaponGroup = 0;

 private:
  void ClearAbilities();
  void DeactivateAllActive(int except);
  void LockTarget();
  void UpdateLifeDrain();
  bool DrainOutOfReach() const;
  void EndDrain();
  void Fire(int id);
};

// A multiplayer game runs.
bool HeroMultiplayer();
// The hero sits in a vehicle.
bool HeroInVehicle();
// While set, no ability is switched on or off by the keys or by Activate.
extern uint8_t AbilityInputBlocked;
