#include "tools/PlacedTools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Control/GameMgr.h"
#include "Platform/DataPath.h"
#include "Misc/ByteRecord.h"
#include "Misc/LevelFlags.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Misc/UpwardCall.h"
#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysX.h"
#include "PhysX/RayCast.h"
#include "Render/Camera.h"
#include "Platform/MsRand.h"
#include "Render/Frustum.h"
#include "Sound/Sound.h"
#include "Misc/HeroRecords.h"
#include "load3d/Scene.h"
#include "load3d/WorldView.h"
#include "persons/Groups.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"
#include "PersonsWorld/ModelRender.h"
#include "tools/Ammo.h"
#include "tools/ToolEffects.h"
#include "tools/ToolTable.h"
#include "tools/WeaponSlots.h"

PlacedToolTable g_PlacedTools;

bool PlacedTool::operator==(const PlacedTool& o) const {
  return removed == o.removed && hidden == o.hidden && taken == o.taken && amount == o.amount &&
         position == o.position && angles == o.angles && definition == o.definition &&
         std::equal(paramKinds, paramKinds + 16, o.paramKinds) &&
         std::equal(paramTargets, paramTargets + 16, o.paramTargets) &&
         std::equal(paramValues, paramValues + 16, o.paramValues) && toolId == o.toolId && useOnly == o.useOnly &&
         primaryAmmo == o.primaryAmmo && secondaryAmmo == o.secondaryAmmo && takenTime == o.takenTime &&
         delay == o.delay && delayStart == o.delayStart && delayLength == o.delayLength && ammoSet == o.ammoSet &&
         respawn == o.respawn;
}

namespace {

constexpr int32_t PLACED_TOOL_GROUP = 14;
constexpr int32_t LEVEL_FLAG_TARGETS = 2048;
constexpr uint32_t PICKUP_RAY_GROUPS = 151;
constexpr int ALL_SHAPES = 3;
// The tool kept lying while it gives itself again, and the one taken with its body.
constexpr int32_t REPEATING_TOOL = 602, BODY_KEEPING_TOOL = 601;

bool NeverTakenInMode2(int32_t id) {
  static const int32_t ids[] = {2, 4, 5, 6, 8, 9, 15, 16};
  return GameMode == 2 && std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

D3DXVECTOR3 ActorPosition(NxActor* actor) {
  const NxVec3 p = actor->getGlobalPosition();
  return D3DXVECTOR3(p.x * 100.0f, p.y * 100.0f, p.z * 100.0f);
}

void DeleteBody(PlacedTool& r) {
  if (!r.actor) return;
  NxActor* actor = r.actor;
  r.actor = nullptr;
  DeleteGameDynBody(actor);
}

// Makes record `index`'s body at its position and angles; false without one.
bool CreatePlacedToolBody(int32_t index, const D3DXVECTOR3& scale) {
  PlacedTool* r = GetPlacedTool(index);
  const ToolDesc* t = r ? FindTool(r->toolId) : nullptr;
  if (!t || t->modelSlot == -1 || !g_Physics) return false;
  D3DXMATRIX rotation;
  D3DXMatrixRotationYawPitchRoll(&rotation, r->angles.y, r->angles.x, r->angles.z);
  auto* body = new GameDynamicBody;
  if (!body->createModelBody(t->modelSlot, scale, r->position, rotation, PLACED_TOOL_GROUP, 0)) {
    delete body;
    return false;
  }
  GameObject& o = *body->gameObject();
  o.header.kind = GOK_TOOL;
  o.header.objectIndex = index;
  o.header.modelIndex = t->modelSlot;
  r->actor = body->actor();
  g_Physics->m_gameDynBodies.push_back(body);
  return true;
}

// Appends a zeroed record for a run-time placement of `toolId`; null when the
// table is full or the definition does not load (the record is dropped).
PlacedTool* AppendRecord(int32_t toolId) {
  if (g_PlacedTools.count() >= PLACED_TOOL_LIMIT) return nullptr;
  const std::string name = ToolDefinitionName(toolId);
  if (name.empty()) return nullptr;
  PlacedTool r;
  r.definition = name;
  r.toolId = LoadToolFromFile(name.c_str(), 0, 0);
  const ToolDesc* t = FindTool(toolId);
  if (r.toolId <= 0 || !t || !t->loaded || t->modelSlot == -1) return nullptr;
  r.amount = 1;
  g_PlacedTools.tools.push_back(r);
  return &g_PlacedTools.tools.back();
}

// Shows the tool's display name as the pick-up message in the help area (the
// game log keeps it too).
void PickUpMessage(const ToolDesc* t) {
  if (!t) return;
  const std::u16string name = t->text16(tool::DisplayName);
  if (name.empty()) return;
  CallService(g_App.menus.showPickUpText, name);
  std::string ascii;
  for (char16_t c : name) ascii += c < 128 ? char(c) : '?';
  LOG_MSG(2, "Picked up [" + ascii + "]", LogSource::Hidden);
}


// The level help line shown when the hero can carry no more of what lies there.
constexpr int kFullHelpLine = 501;
void ShowFullHelp() { CallUpwardOnce(g_App.menus.showLevelHelp, kFullHelpLine); }

// The health kit: the hero entity's hit points (what damage lowers) grow by
// the bonus up to their maximum; false (the kit stays lying) at full health or
// without a hero entity.
bool AddHeroHealth(float bonus) {
  float health = 0, most = 0;
  if (!CallUpwardOnce(g_App.entity.heroEntityParam, std::string("HP"), &health) ||
      !CallUpwardOnce(g_App.entity.heroEntityParam, std::string("maxHP"), &most) || health >= most)
    return false;
  CallUpwardOnce(g_App.entity.setHeroEntityParam, std::string("HP"), std::min(health + bonus, most));
  return true;
}

// The armour kit: the hero entity's armour grows by the bonus up to its
// maximum; false (the kit stays lying) at full armour or without a hero entity.
bool AddHeroArmour(float bonus) {
  float armour = 0, most = 0;
  if (!CallUpwardOnce(g_App.entity.heroEntityParam, std::string("Armor"), &armour) ||
      !CallUpwardOnce(g_App.entity.heroEntityParam, std::string("maxArmor"), &most) || armour >= most)
    return false;
  CallUpwardOnce(g_App.entity.setHeroEntityParam, std::string("Armor"), std::min(armour + bonus, most));
  return true;
}

enum class WeaponRule { Taken, Skipped, Other };

// The weapon rule for the main hero and tool t < 80; Other: the tool is handled
// as any other tool.
WeaponRule TakeWeapon(int32_t index, PlacedTool& r, const ToolDesc* t) {
  WeaponSet& set = g_WeaponSlots.current;
  int32_t sg = -1, se = -1;
  for (int g = 0; g < WEAPON_USED && sg == -1; ++g)
    for (int e = 0; e < WEAPON_USED; ++e)
      if (set.persons[size_t(g)][size_t(e)] != -1 && set.slots[size_t(g)][size_t(e)].weaponNumber == r.toolId) {
        sg = g;
        se = e;
        break;
      }
  if (sg == -1) {
    AddHeroAmmoFromPlacedTool(index);
    GatherAmmoToCurrentWeapon();
    return WeaponRule::Other;
  }
  WeaponSlot& s = set.slots[size_t(sg)][size_t(se)];
  if (s.unlisted) return WeaponRule::Taken;
  if (se >= set.counts[size_t(sg)]) {
    GatherAmmoToCurrentWeapon();
    return WeaponRule::Other;
  }
  const int32_t magazineSize = std::max(t->i32(tool::MagazineSize), 0);
  const int32_t secondarySize = std::max(t->i32(tool::SecondaryMagazineSize), 0);
  if (!s.available && GameMode != 1) {
    if (IsGrenadeTool(s.toolId)) s.primaryReserve = s.primaryMagazine = 0;
    if (r.primaryAmmo == 0 && !r.ammoSet) {
      s.primaryReserve += magazineSize;
    } else if (s.primaryMagazine != 0) {
      s.primaryReserve += std::max(r.primaryAmmo, 0);
    } else {
      s.primaryMagazine = std::max(r.primaryAmmo, 0);
      if (s.primaryMagazine > magazineSize) {
        s.primaryReserve += s.primaryMagazine - magazineSize;
        s.primaryMagazine = magazineSize;
      }
    }
    s.secondaryReserve += (r.secondaryAmmo == 0 && !r.ammoSet) ? secondarySize : std::max(r.secondaryAmmo, 0);
    r.primaryAmmo = r.secondaryAmmo = 0;
    s.available = 1;
    if (Person* p = GetPerson(set.persons[size_t(sg)][size_t(se)])) {
      p->handSlots[2][0] = s.toolId;
      p->handSlots[2][1] = 1;
    }
  } else {
    const int32_t type = PrimaryAmmoType(t);
    if (type >= 0 && CountPrimaryAmmo(type) >= g_WeaponSlots.capacity[size_t(type)]) return WeaponRule::Skipped;
    s.primaryReserve += (r.primaryAmmo == 0 && !r.ammoSet) ? magazineSize : std::max(r.primaryAmmo, 0);
    s.secondaryReserve += (r.secondaryAmmo == 0 && !r.ammoSet) ? secondarySize : std::max(r.secondaryAmmo, 0);
  }
  GatherAmmoToCurrentWeapon();
  return WeaponRule::Taken;
}

// What taking record `index` gives person p; false when it stays lying.
bool Give(int32_t person, int32_t index, PlacedTool& r, const ToolDesc* t) {
  const bool hero = person == MainHeroIndex;
  if (t->i32(tool::HealthBonus) != 0) return AddHeroHealth(float(t->i32(tool::HealthBonus)));
  if (t->i32(tool::ArmourBonus) != 0) return AddHeroArmour(float(t->i32(tool::ArmourBonus)));
  if (hero && r.toolId < 80) {
    const WeaponRule rule = TakeWeapon(index, r, t);
    if (rule == WeaponRule::Skipped) ShowFullHelp();
    if (rule != WeaponRule::Other) return rule == WeaponRule::Taken;
  }
  if (r.toolId == REPEATING_TOOL) return true;
  int32_t result = 0;
  if (hero) {
    result = AddHeroAmmoFromTool(r.toolId, r.amount);
    if (result == 0 && t->u8(tool::AmmoPack)) result = 2;
    if (result == 0 && !t->u8(tool::AmmoPack)) result = AddPersTool(person, r.toolId, r.amount) ? 1 : 2;
  } else {
    result = t->u8(tool::AmmoPack) ? 2 : (AddPersTool(person, r.toolId, r.amount) ? 1 : 2);
  }
  // A person that picks its best weapon takes up what it now carries.
  if (const Person* p = GetPerson(person); p && p->entityLike) SelectPersonBestItem(person);
  if (result == 2) ShowFullHelp();
  return result != 2;
}

void Take(int32_t person, int32_t index, PlacedTool& r, const ToolDesc* t, float now) {
  if (r.toolId != REPEATING_TOOL) {
    if (t->pickupSound >= 0) {
      const Vec3 at(g_Camera.eye.x, g_Camera.eye.y, g_Camera.eye.z);
      PlaySound3D(t->pickupSound, 0, true, &at);
    }
    if (person == MainHeroIndex) {
      // A tool whose effect flag B is set takes over at once: the effect that
      // runs ends (as its time would end it) and the taken one becomes current.
      const ToolEffectState& effects = g_ToolEffects;
      if (t->u8(tool::TimedEffect) && t->u8(tool::EffectFlagB) && effects.active && effects.currentTool != r.toolId)
        EndCurrentToolEffect();
      StartToolEffect(r.toolId, now);
    }
    ApplyPlacedToolParams(index);
    r.takenTime = now;
    r.taken = 1;
  }
  if (r.toolId != BODY_KEEPING_TOOL) DeleteBody(r);
  if (person == MainHeroIndex) PickUpMessage(t);
}

}  // namespace

PlacedTool* GetPlacedTool(int32_t index) {
  if (index < 0 || index >= g_PlacedTools.count()) return nullptr;
  return &g_PlacedTools.tools[size_t(index)];
}

std::string ToolDefinitionName(int32_t toolId) {
  if (toolId < 1 || toolId > 9999) return {};
  char name[32];
  std::snprintf(name, sizeof name, "tools/tool_%4.4d.tol", toolId);
  return name;
}

namespace {

constexpr float DEGREES_TO_RADIANS = 0.017453292f;

// A record's fields (the tool id is the caller's: it loads the definition).
PlacedTool ReadPlacedToolRecord(const std::vector<uint8_t>& image) {
  ByteRecord<PLACED_TOOL_RECORD_SIZE> b;
  std::memcpy(b.bytes.data(), image.data(), std::min(image.size(), b.bytes.size()));
  PlacedTool r;
  r.removed = b.u8(placed::Removed);
  r.hidden = b.u8(placed::Hidden);
  r.taken = b.u8(placed::Taken);
  r.amount = b.i32(placed::Amount);
  r.position = D3DXVECTOR3(b.f32(placed::Position), b.f32(placed::Position + 4), b.f32(placed::Position + 8));
  r.angles = D3DXVECTOR3(b.f32(placed::Angles), b.f32(placed::Angles + 4), b.f32(placed::Angles + 8)) *
             DEGREES_TO_RADIANS;
  r.definition = b.text(placed::DefinitionFile, placed::DefinitionFileSize);
  for (int k = 0; k < 16; ++k) {
    r.paramKinds[k] = b.i32(placed::ParamKinds + 4 * size_t(k));
    r.paramTargets[k] = b.i32(placed::ParamTargets + 4 * size_t(k));
    r.paramValues[k] = b.i32(placed::ParamValues + 4 * size_t(k));
  }
  r.useOnly = b.u8(placed::UseOnly);
  r.primaryAmmo = b.i32(placed::PrimaryAmmo);
  r.secondaryAmmo = b.i32(placed::SecondaryAmmo);
  r.respawn = b.f32(placed::Respawn);
  r.ammoSet = b.u8(placed::AmmoSet);
  return r;
}

}  // namespace

std::vector<uint8_t> WritePlacedToolRecord(const PlacedTool& r) {
  ByteRecord<PLACED_TOOL_RECORD_SIZE> b;
  b.setU8(placed::Removed, r.removed);
  b.setU8(placed::Hidden, r.hidden);
  b.setU8(placed::Taken, r.taken);
  b.setI32(placed::Amount, r.amount);
  b.setVec3(placed::Position, r.position);
  b.setVec3(placed::Angles, r.angles / DEGREES_TO_RADIANS);
  b.setText(placed::DefinitionFile, placed::DefinitionFileSize, r.definition);
  for (int k = 0; k < 16; ++k) {
    b.setI32(placed::ParamKinds + 4 * size_t(k), r.paramKinds[k]);
    b.setI32(placed::ParamTargets + 4 * size_t(k), r.paramTargets[k]);
    b.setI32(placed::ParamValues + 4 * size_t(k), r.paramValues[k]);
  }
  b.setI32(placed::ToolId, r.toolId);
  b.setU8(placed::UseOnly, r.useOnly);
  b.setI32(placed::PrimaryAmmo, r.primaryAmmo);
  b.setI32(placed::SecondaryAmmo, r.secondaryAmmo);
  b.setF32(placed::Respawn, r.respawn);
  b.setU8(placed::AmmoSet, r.ammoSet);
  return std::vector<uint8_t>(b.bytes.begin(), b.bytes.end());
}

bool PlacedToolRecordSound(const uint8_t* image, size_t size) {
  if (size != PLACED_TOOL_RECORD_SIZE) return false;
  const char* name = reinterpret_cast<const char*>(image + placed::DefinitionFile);
  const void* end = std::memchr(name, 0, placed::DefinitionFileSize);
  if (!end) return false;
  const std::string file(name);
  return file.empty() || IsInsideGameFolder(file);  // no file: the record stays removed
}

void RestorePlacedTools(const std::vector<std::vector<uint8_t>>& records) {
  const size_t n = std::min(records.size(), g_PlacedTools.tools.size());
  for (size_t i = 0; i < n; ++i) {
    PlacedTool& now = g_PlacedTools.tools[i];
    PlacedTool r = ReadPlacedToolRecord(records[i]);
    r.actor = now.actor;  // the body stays; the physics save places it
    r.toolId = r.definition.empty() ? 0 : LoadToolFromFile(r.definition.c_str(), 0, 0);
    if (r.toolId == 0) r.removed = 1;
    r.takenTime = 0;
    r.delayStart = 0;
    now = r;
  }
}

void SetupPlacedTools(const std::vector<std::vector<uint8_t>>& records) {
  for (PlacedTool& r : g_PlacedTools.tools) DeleteBody(r);
  g_PlacedTools.tools.clear();
  for (const std::vector<uint8_t>& image : records) {
    PlacedTool r = ReadPlacedToolRecord(image);
    r.toolId = LoadToolFromFile(r.definition.c_str(), 0, 0);
    if (r.toolId == 0) r.removed = 1;
    g_PlacedTools.tools.push_back(r);
    if (g_PlacedTools.count() >= PLACED_TOOL_LIMIT) break;
  }
  LOG_MSG(2, "Placed tools [" + std::to_string(g_PlacedTools.count()) + "]");
}

int32_t PlaceTool(int32_t toolId, const D3DXVECTOR3& position, const D3DXVECTOR3& scale) {
  // Without physics a placement has no body to rest on: it is refused, so no
  // caller writes into another tool's record.
  if (!PhysicsOn || !g_Physics) return -1;
  PlacedTool* r = AppendRecord(toolId);
  if (!r) return -1;
  const int32_t index = g_PlacedTools.count() - 1;
  r->position = position;
  if (!CreatePlacedToolBody(index, scale * 0.01f)) {
    g_PlacedTools.tools.pop_back();
    return -1;
  }
  return index;
}

void CreatePlacedToolBodies() {
  // The bodies rest where the level put them: the level's surfaces do not hold
  // group-14 shapes in this physics layer (a dynamic one falls through the
  // floor or is thrown out of it).
  for (int32_t i = 0; i < g_PlacedTools.count(); ++i)
    if (CreatePlacedToolBody(i, D3DXVECTOR3(1, 1, 1)))
      g_PlacedTools.tools[size_t(i)].actor->raiseBodyFlag(NX_BF_KINEMATIC);
}

void DrawPlacedTools() {
  for (const PlacedTool& r : g_PlacedTools.tools) {
    if (r.removed || r.hidden || r.taken || r.actor) continue;
    if (!IsSphereVisible(r.position + D3DXVECTOR3(0, 100, 0), 100)) continue;
    const ToolDesc* t = FindTool(r.toolId);
    if (!t || t->modelSlot == -1) continue;
    const D3DXVECTOR3 a = t->vec3(tool::Angles) * 0.017453292f + r.angles;
    D3DXMATRIX rz, rx, ry;
    D3DXMatrixRotationZ(&rz, a.z);
    D3DXMatrixRotationX(&rx, a.x);
    D3DXMatrixRotationY(&ry, a.y);
    ModelDrawRequest request;
    request.modelIndex = t->modelSlot;
    request.world = rz * rx * ry;
    const D3DXVECTOR3 at = t->vec3(tool::Offset) + r.position;
    request.world._41 = at.x;
    request.world._42 = at.y;
    request.world._43 = at.z;
    ModelDrawQueue().push_back(request);
  }
}

void ApplyPlacedToolParams(int32_t index) {
  const PlacedTool* r = GetPlacedTool(index);
  if (!r) return;
  for (int k = 0; k < 16; ++k) {
    const int32_t target = r->paramTargets[k], value = r->paramValues[k];
    switch (r->paramKinds[k]) {
      case 1:
        if (target >= 0 && target < LEVEL_FLAG_TARGETS) LevelFlags[target] = value;
        break;
      case 2:
        if (target >= 0 && target < LEVEL_FLAG_TARGETS && target < LOCAL_FLAG_COUNT) LocalLevelFlags[target] = value;
        break;
      case 3:
        if (Person* p = target >= 0 && target < PERSON_TABLE_SIZE ? GetPerson(target) : nullptr) {
          p->attitude = value;
          SetGroupAttitude(target);
        }
        break;
      default:
        break;
    }
  }
}

void PickUpNearbyTools(int32_t person, float now) {
  Person* p = GetPerson(person);
  // A multiplayer game has pick-ups of its own.
  if (!p || CallService(g_App.network.multiplayerRunning)) return;
  // Nothing is taken while a menu page, a video or the pause holds the game,
  // nor (the hero) once this frame's level has been left through a portal.
  if (MenuPageNumber != 0 || VideoPlaying || g_Game.paused) return;
  const bool hero = person == MainHeroIndex;
  if (hero && FrameAborted) return;
  const D3DXVECTOR3 start = hero ? g_Camera.eye : p->position + D3DXVECTOR3(0, p->eyeHeight, 0);
  const D3DXVECTOR3 centre = p->position + D3DXVECTOR3(0, hero ? p->colliderHeight * 0.5f : 0, 0);
  for (int32_t i = 0; i < g_PlacedTools.count(); ++i) {
    PlacedTool& r = g_PlacedTools.tools[size_t(i)];
    if (r.removed || r.taken || r.hidden || r.useOnly) continue;
    if (GameMode == 2 && g_HeroControl.pickUpBlock != 0) continue;
    if (r.delay) {
      if (now - r.delayStart < r.delayLength) continue;
      r.delay = 0;
    }
    if (r.actor) r.position = ActorPosition(r.actor);
    const D3DXVECTOR3 d = r.position - centre;
    if (d.x * d.x + d.y * d.y + d.z * d.z >= PICKUP_RADIUS_SQ) continue;
    const D3DXVECTOR3 target = r.position + D3DXVECTOR3(0, 20, 0);
    if (RayCastAnyBetween(start, target, NxShapesType(ALL_SHAPES), PICKUP_RAY_GROUPS)) continue;
    if (NeverTakenInMode2(r.toolId)) continue;
    const ToolDesc* t = FindTool(r.toolId);
    if (!t) continue;
    if (!Give(person, i, r, t)) continue;
    Take(person, i, r, t, now);
  }
}

void DelayPickUp(PlacedTool& r, float now, float seconds) {
  r.delay = 1;
  r.delayStart = now;
  r.delayLength = seconds;
}

int32_t DropHeroWeapon(int32_t person, float now) {
  WeaponSlot* s = CurrentSlot();
  Person* hero = GetPerson(person);
  if (person != MainHeroIndex || !hero || !s || !s->available) return -1;
  D3DXVECTOR3 dir = g_Camera.target - g_Camera.eye;
  const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
  if (len > 0) dir /= len;
  // Nothing (a shape, the level, a placed model, a person) within 250 in front of the hero.
  if (CallService(g_App.personControl.traceAimRay, person, 250.0f) != 0) return -1;
  int32_t t = hero->handSlots[2][0];
  const int32_t held = hero->handSlots[2][1];
  if (IsGrenadeTool(t) && s->primaryMagazine == 0) return -1;
  const D3DXVECTOR3 at(g_Camera.eye.x + 200 * dir.x, g_Camera.eye.y, g_Camera.eye.z + 200 * dir.z);
  if (t > 9899) t -= 9900;
  if (t > 8799) t -= 8800;
  if (t == 0 || held == 0) return 0;
  if (!IsGrenadeTool(t)) s->available = 0;
  const ToolDesc* desc = FindTool(t);
  const int32_t type = PrimaryAmmoType(desc);
  const int32_t count = CountAmmo(type);
  // The placement's scale is in percent, as the tools manager's put-back and a
  // person's drop give it: 100 is the tool's own size (1 would make a body and
  // a drawing a hundredth of it).
  const int32_t index = PlaceTool(t, at, PlacedToolOwnSize);
  SetAmmo(type, count);
  if (PlacedTool* r = GetPlacedTool(index)) {
    r->ammoSet = 1;
    DelayPickUp(*r, now, 2.0f);
    if (type >= 0) {
      r->primaryAmmo = s->primaryMagazine;
      s->primaryMagazine = 0;
    }
    if (SecondaryAmmoType(desc) >= 0) {
      r->secondaryAmmo = s->secondaryMagazine;
      s->secondaryMagazine = 0;
    }
  }
  ApplyWeaponSelection(now);
  return 0;
}

int32_t SpillNakModelTools(int32_t nakModel) {
  if (nakModel < 0 || size_t(nakModel) >= g_NakModels.models.size()) return 0;
  const NakModel& m = g_NakModels.models[size_t(nakModel)];
  if (!m.hasTools || g_PlacedTools.count() >= PLACED_TOOL_LIMIT) return 0;
  NxActor* holder = g_Physics && PhysicsOn && size_t(nakModel) < g_Physics->m_modelBodies.size()
                        ? g_Physics->m_modelBodies[size_t(nakModel)].actor
                        : nullptr;
  int32_t spilled = 0;
  for (int32_t i = 0; i < 32 && g_PlacedTools.count() < PLACED_TOOL_LIMIT; ++i) {
    const int32_t toolId = m.items[i][0], amount = m.items[i][1];
    if (toolId == 0 || amount == 0) continue;
    if (!AppendRecord(toolId)) continue;
    const int32_t index = g_PlacedTools.count() - 1;
    PlacedTool& r = g_PlacedTools.tools.back();
    r.position = D3DXVECTOR3(m.position.x, m.position.y, m.position.z);
    CreatePlacedToolBody(index, D3DXVECTOR3(1, 1, 1));
    // The pieces fan out round the model: x, y, z in turn, one step apart.
    const int32_t q = i / 3, axis = i % 3;
    NxVec3 offset(0, 0, 0);
    if (axis == 0) offset.x = 25.0f * float(q) - 25.0f;
    if (axis == 1) offset.y = 15.0f * float(q) - 15.0f;
    if (axis == 2) offset.z = 25.0f * float(q) - 25.0f;
    NxVec3 v, w;
    for (int k = 0; k < 3; ++k) v[k] = 10.0f - 20.0f * float(ms_rand()) / 32767.0f;
    for (int k = 0; k < 3; ++k) w[k] = 2.0f * float(ms_rand()) / 32767.0f;
    if (!holder || !r.actor) {
      // No body in the model's place: the next pair takes the record.
      DeleteBody(r);
      g_PlacedTools.tools.pop_back();
      continue;
    }
    const NxMat34 pose = holder->getGlobalPose();
    NxMat34 at = r.actor->getGlobalPose();
    at.t = pose * (offset * 0.01f);
    r.actor->setGlobalPose(at);
    r.actor->setLinearVelocity(v * 0.01f);
    r.actor->setAngularVelocity(w);  // radians per second either way
    r.removed = 0;
    r.position = ActorPosition(r.actor);
    ++spilled;
  }
  LOG_MSG(2, "Placed model [" + std::to_string(nakModel) + "] spilled [" + std::to_string(spilled) + "] tools");
  return 1;
}

bool ClearPlacedToolActor(int32_t index) {
  PlacedTool* r = GetPlacedTool(index);
  if (!r) return false;
  r->actor = nullptr;
  return true;
}

void SetPlacedToolActor(int32_t index, NxActor* actor) {
  if (PlacedTool* r = GetPlacedTool(index)) r->actor = actor;
}

int32_t* InventoryPair(Person& p, int32_t k) { return p.inventory[k / 4][k % 4]; }

int32_t FindPersToolSlot(int32_t person, int32_t toolId) {
  Person* p = GetPerson(person);
  if (!p) return -1;
  for (int32_t k = 0; k < INVENTORY_SIZE; ++k) {
    const int32_t* e = InventoryPair(*p, k);
    if (e[0] == toolId && e[1] > 0) return k;
  }
  return -1;
}

bool AddPersTool(int32_t person, int32_t toolId, int32_t count) {
  Person* p = GetPerson(person);
  if (!p) return false;
  LoadTool(toolId, 0);
  int32_t* free = nullptr;
  for (int32_t k = 0; k < INVENTORY_SIZE; ++k) {
    int32_t* e = InventoryPair(*p, k);
    if (e[0] == toolId && e[1] > 0) {
      e[1] += count;
      return true;
    }
    if (!free && e[1] == 0) free = e;
  }
  if (!free) return false;
  free[0] = toolId;
  free[1] = count;
  return true;
}

bool AddToolToList(ToolCount* list, int32_t toolId, int32_t count, int32_t capacity) {
  if (!list || capacity <= 0) return false;
  LoadTool(toolId, 0);
  ToolCount* free = nullptr;
  for (int32_t k = 0; k < capacity; ++k) {
    if (list[k].toolId == toolId && list[k].count > 0) {
      list[k].count += count;
      return true;
    }
    if (!free && (list[k].count == 0 || list[k].toolId == 0)) free = &list[k];
  }
  if (!free) return false;
  *free = ToolCount{toolId, count};
  return true;
}

void CompactToolList(ToolCount* list, int32_t capacity) {
  if (!list) return;
  for (int32_t i = 1; i < capacity; ++i)
    if (list[i - 1].count == 0 && list[i].count != 0) {
      std::copy(list + i, list + capacity, list + i - 1);
      list[capacity - 1] = ToolCount{};
    }
}

int32_t DropPersTool(int32_t person, int32_t handSlot) {
  Person* p = GetPerson(person);
  if (!p || handSlot < 0 || handSlot >= 12) return 0;
  int32_t* slot = p->handSlots[handSlot];
  const int32_t toolId = slot[0];
  if (toolId == 0 || slot[1] == 0) return 0;
  slot[1] = 0;
  if (!p->keepHandTool) {
    slot[0] = 0;
    const int32_t bone = GetPersonHoldBone(GetModel(p->modelIndex));
    if (bone >= 0 && bone < 128) p->attachedModels[bone] = -1;
  }
  // The holding part's scale, in percent: our models hold their items at their
  // own size (no part of a model scales what it holds).
  const int32_t index = PlaceTool(toolId, p->position, PlacedToolOwnSize);
  if (PlacedTool* r = GetPlacedTool(index)) {
    const ToolDesc* t = FindTool(toolId);
    if (PrimaryAmmoType(t) >= 0) r->primaryAmmo = p->magazine;
    if (SecondaryAmmoType(t) >= 0) r->secondaryAmmo = p->secondaryMagazine;
  }
  return index;
}
