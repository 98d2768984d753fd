/*
 * Holds the numbered parameters of one entity and fills them in two passes. The constructor walks
 * a table whose row position is the parameter index and stores each default; loading then
 * overwrites values by name, through a name-to-index map built from the same table. The table, the
 * map and the index constants of the header therefore have to stay in step: a row inserted in the
 * middle shifts the index of each one after it. After loading, other code reads and changes the
 * values by index.
 */
#include "Entity/Ability/RpgAb.h"

#include <cfloat>

#include "Misc/Console.h"
#include "Misc/ConfigNode.h"
#include "Misc/DebugQueue.h"
#include "Misc/Services.h"
#include "Misc/Vec3.h"
#include "persons/Persons.h"

namespace {

// Selects the setter the constructor uses for a default. NONE calls no setter, so the variable
// stays as its own constructor left it.
enum DefaultKind { NONE, FLOAT, INT, FLAG, TEXT };
// The default is a float whatever the kind: INT rows cast it, FLAG rows compare it with 0, and
// TEXT and NONE rows ignore it.
struct ParamRow {
  const char* name;  // null: set by code only
  DefaultKind kind;
  float value;
};

// Index order: name, the setter that gives the default and the default.
constexpr ParamRow kParams[RPG_PARAM_COUNT] = {
    {nullptr, FLOAT, 1.0f},
    {nullptr, FLAG, 0},
    {"Ammo", NONE, 0},
    {"CC_CapRadius", FLOAT, 0.3f},
    {"CC_CapHeight", FLOAT, 0.5f},
    {"CC_SlopeLimit", FLOAT, 45.0f},
    {"CC_SkinWidth", FLOAT, 0.2f},
    {"CC_StepOffset", FLOAT, 0.3f},
    {"CC_HeightOverSurface", FLOAT, 0.0f},
    {"PL_FwdSpeed", FLOAT, 10.0f},
    {"PL_BkwSpeed", FLOAT, 6.0f},
    {"PL_StrafeSpeed", FLOAT, 10.0f},
    {"PL_JumpVelocity", FLOAT, 10.0f},
    {"PL_WaterSpeed", FLOAT, 1.0f},
    {"PL_JumpGravity", FLOAT, -50.0f},
    {"PL_ResizeHeight", FLOAT, 0.25f},
    {"PL_FwdSpeedRun", FLOAT, 15.0f},
    {"PL_BkwSpeedRun", FLOAT, 8.0f},
    {"PL_StrafeSpeedRun", FLOAT, 15.0f},
    {"PL_FwdSpeedSneak", FLOAT, 6.0f},
    {"PL_BkwSpeedSneak", FLOAT, 3.0f},
    {"PL_StrafeSpeedSneak", FLOAT, 6.0f},
    {"PL_FwdSpeedCrouch", FLOAT, 6.0f},
    {"PL_BkwSpeedCrouch", FLOAT, 3.0f},
    {"PL_StrafeSpeedCrouch", FLOAT, 6.0f},
    {"PL_FwdSpeedLadder", FLOAT, 6.0f},
    {"PL_BkwSpeedLadder", FLOAT, 3.0f},
    {nullptr, FLOAT, 6.0f},
    {"PL_FwdSpeedSlowMode", FLOAT, 1.0f},
    {"PL_BkwSpeedSlowMode", FLOAT, 0.5f},
    {"PL_StrafeSpeedSlowMode", FLOAT, 0.5f},
    {"PL_JumpVelocitySlowMode", FLOAT, 10.0f},
    {"PL_JumpGravitySlowMode", FLOAT, -10.0f},
    {"PL_MinCarryMass", FLOAT, 20.0f},
    {"PL_MaxCarryMass", FLOAT, 50.0f},
    {"PL_MaxThrowForce", FLOAT, 300.0f},
    {"PL_MaxThrowForceTime", FLOAT, 3.0f},
    {"PH_PushForce", FLOAT, 500.0f},
    {"PH_PressForce", FLOAT, 500.0f},
    {"PH_FallDamageVelocity", FLOAT, -100000.0f},
    {"RagdollLifeTime", FLOAT, FLT_MAX},
    {"AliveAfterFall", FLAG, 0},
    {"LieTime", FLOAT, FLT_MAX},
    {"RagdollMixSpeed", FLOAT, 0.01f},
    {"AnimSufferDamage", FLOAT, FLT_MAX},
    {"ShootCriticalDamage", FLOAT, FLT_MAX},
    {"BoomCriticalDamage", FLOAT, FLT_MAX},
    {"CollideCriticalDamage", FLOAT, FLT_MAX},
    {"AttackDistance", INT, 25},
    {"SearchDistance", INT, 40},
    {"EvadeDistance", INT, 0},
    {"HideDistance", INT, 12},
    {"CoverDistance", INT, 12},
    {"EnemySpotedDistance", INT, 40},
    {"HP", INT, 100},
    {"maxHP", INT, 100},
    {"Stamina", INT, 100},
    {"maxStamina", INT, 100},
    {"Armor", INT, 100},
    {"maxArmor", INT, 100},
    {"WayPointGroup", INT, 0},
    {"Robot_LookAtAngle", INT, 90},
    {"Robot_MenuCode", INT, 592},
    {"Robot_WarningMessage", INT, 1},
    {"Robot_DefaultState", INT, 0},
    {"Robot_DefaultWPGroup", TEXT, 0},
    {"Robot_Group1", INT, 1},
    {"Robot_Group2", INT, 2},
    {"Helicopter_BrokenParts", TEXT, 0},
    {"Helicopter_Boom", TEXT, 0},
    {"APF_PathDistanceMin", INT, 3},
    {"APF_PathDistanceMax", INT, 30},
    {"APF_OptimalDistance", INT, 5},
    {"APF_OptimalFactor", INT, 1},
    {"APF_WebRange", INT, 20},
    {"WPF_PathDistanceMin", INT, 4},
    {"WPF_PathDistanceMax", INT, 20},
    {"WPF_WanderDistance", INT, 20},
    {"WPF_WebRange", INT, 20},
    {"SPF_PathDistanceMin", INT, 1},
    {"SPF_PathDistanceMax", INT, 30},
    {"SPF_WebRange", INT, 20},
    {"HPF_PathDistanceMin", INT, 1},
    {"HPF_PathDistanceMax", INT, 30},
    {"HPF_WebRange", INT, 20},
    {"BT_AttackTime", FLOAT, 5.0f},
    {"BT_MoveTimer", FLOAT, 5.0f},
    {"SPINE_Factor", FLOAT, 500.0f},
    {"SPINE_Optimal", FLOAT, 500.0f},
};

}  // namespace

// Built on the first call and shared by every ability afterwards. Rows with a null name are
// skipped, which is what keeps a description from setting them.
const RpgParamNames& RpgParamMap() {
  static const RpgParamNames map = [] {
    RpgParamNames m;
    for (int i = 0; i < RPG_PARAM_COUNT; ++i)
      if (kParams[i].name) m.emplace(kParams[i].name, i);
    return m;
  }();
  return map;
}

CRpgAb::CRpgAb() : CAbility("CRpgAb") {
  for (int i = 0; i < RPG_PARAM_COUNT; ++i) {
    const ParamRow& row = kParams[i];
    // The number 25 in an INT row is stored by SetInt(25), while 0.3 in a FLOAT row goes through
    // SetFloat.
    switch (row.kind) {
      case FLOAT: params_[i].SetFloat(row.value); break;
      case INT: params_[i].SetInt(int(row.value)); break;
      case FLAG: SetParamBool(i, row.value != 0); break;
      case TEXT: params_[i].SetString(""); break;
      case NONE: break;
    }
  }
}

// Touches only the weapon state, so parameters that were already loaded keep their values.
void CRpgAb::Init() {
  armed = false;
  SetWeaponGroup("nowpn");
}

void CRpgAb::Update() {
  if (!enabled || !AiDebug) return;
  const Person* p = GetPers();
  if (!p) return;
  QueueDebugText({1, {p->position.x, p->position.y + 250.0f, p->position.z}, 1, weaponGroup,
                  Vec3(0.5f, 0.5f, 0).ToARGB()});
}

void CRpgAb::Load(const ConfigNode* root) {
  if (!root) return;
  if (const ConfigNode* node = root->GetChild("RpgAb")) LoadNode(node);
}

// A node's own attributes are applied before its children's, so the deepest and last one wins: HP
// 100 on the node and HP 50 on a child leave 50.
void CRpgAb::LoadNode(const ConfigNode* node) {
  const RpgParamNames& names = RpgParamMap();
  for (const ConfigAttribute* a : node->attributes) {
    if (!a) continue;
    const auto it = names.find(a->name);
    // An unknown name, or one that differs only in case, is passed over without stopping the load.
    if (it == names.end()) continue;
    // The value is stored as text whatever kind the default had; number readers such as the
    // lifetime check below depend on the variable converting it.
    params_[it->second].SetString(a->value);
    // A negative lifetime means the ragdoll stays.
    if (it->second == RPG_RAGDOLL_LIFE_TIME && params_[it->second].GetFloat() < 0.0f)
      params_[it->second].SetFloat(FLT_MAX);
  }
  for (const ConfigNode* child : node->children)
    if (child) LoadNode(child);
}

bool CRpgAb::IsDead() const {
  // The health first: a living person (the common case, asked for every pair
  // of entities each frame) needs no call to the network.
  return params_[RPG_HP].GetFloat() <= 0.0f && !CallService(g_App.network.multiplayerRunning);
}

// Adds first and caps afterwards: 90 plus 25 with a maximum of 100 becomes 115, then 100. A
// negative amount subtracts, so 10 minus 30 stays at -20. A value already above its maximum is
// pulled down to it even when the amount is 0.
void CRpgAb::AddCapped(int index, int maxIndex, float amount) {
  params_[index].SetFloat(params_[index].GetFloat() + amount);
  if (params_[index].GetFloat() > params_[maxIndex].GetFloat()) params_[index].SetFloat(params_[maxIndex].GetFloat());
}
