#pragma once
// The role-playing ability (slot 0): the numbered tuning parameters of one AI
// person or of the player (speeds, carry limits, damage thresholds, distances,
// hit points, armour, the way-point group, filter windows, robot and helicopter
// settings). Built-in defaults first, then the "RpgAb" node of the entity's
// description. Code addresses a parameter by index, data files by name.
#include <functional>
#include <map>
#include <string>

#include "Entity/Entity.h"
#include "Misc/CVar.h"

// The parameter indices the code reads by name.
enum RpgParam : int {
  RPG_VISIBILITY = 0,
  RPG_FOUND_CORPSE = 1,
  RPG_AMMO = 2,
  RPG_LADDER_STRAFE_SPEED = 27,
  RPG_RAGDOLL_LIFE_TIME = 40,
  RPG_HP = 54,
  RPG_MAX_HP = 55,
  RPG_STAMINA = 56,
  RPG_MAX_STAMINA = 57,
  RPG_ARMOR = 58,
  RPG_MAX_ARMOR = 59,
  RPG_WAY_POINT_GROUP = 60,
  RPG_PARAM_COUNT = 89,
};

// Parameter name (case-sensitive) to index: 86 names; 0, 1 and 27 have none and
// are never read from a description. Found by a name's characters as they are
// (a literal is not copied into a string first: the movers and behaviours ask
// by name every frame).
using RpgParamNames = std::map<std::string, int, std::less<>>;
const RpgParamNames& RpgParamMap();

class CRpgAb : public CAbility {
 public:
  CRpgAb();

  // Unarmed, weapon group "nowpn" (which marks the group changed).
  void Init() override;
  // With "aidebug": the weapon group 250 above the person.
  void Update() override;
  // The "RpgAb" child of the root, when there is one.
  void Load(const ConfigNode* root) override;
  // The attributes of `node` by name, then those of every child element, depth first.
  void LoadNode(const ConfigNode* node);

  // Never dead while a multiplayer game runs; otherwise HP at or below 0.
  bool IsDead() const;
  void SetParamFloat(int index, float value) { params_[index].SetFloat(value); }
  void SetParamInt(int index, int value) { params_[index].SetInt(value); }
  void SetParamBool(int index, bool value) { params_[index].SetInt(value ? 1 : 0); }
  void SetParam0(float value) { SetParamFloat(RPG_VISIBILITY, value); }
  const CVar& Param(int index) const { return params_[index]; }
  CVar& Param(int index) { return params_[index]; }
  // Each adds the amount and caps the result at its maximum; there is no floor.
  void AddHP(float amount) { AddCapped(RPG_HP, RPG_MAX_HP, amount); }
  void AddArmor(float amount) { AddCapped(RPG_ARMOR, RPG_MAX_ARMOR, amount); }
  void AddStamina(float amount) { AddCapped(RPG_STAMINA, RPG_MAX_STAMINA, amount); }
  void SetWeaponGroup(const std::string& group) {
    weaponGroup = group;
    weaponGroupChanged = true;
  }

  bool armed = false;
  std::string weaponGroup;
  bool weaponGroupChanged = false;

 private:
  void AddCapped(int index, int maxIndex, float amount);
  CVar params_[RPG_PARAM_COUNT];
};
