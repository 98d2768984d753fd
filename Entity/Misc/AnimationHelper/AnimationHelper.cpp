/*
 * Finds an entity's animations in the node tree of its animation mapping, mostly below the node of
 * its current weapon group. Two kinds of lookup carry the rest: Single returns the descriptor of
 * one fixed node, while PickDescriptor draws among a node's children by weight and leaves out
 * those still cooling down. Attacks add a step in front: a sector set first picks a sector that
 * holds the target point, then an animation below that sector's node. Missing abilities, mappings
 * or nodes end in a null descriptor. The sets keep plain pointers to mapping nodes, so the mapping
 * must outlive them.
 */
#include "Entity/Misc/AnimationHelper/AnimationHelper.h"

#include <cmath>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Misc/ConfigNode.h"
#include "Misc/Conversions.h"
#include "Misc/DebugQueue.h"
#include "Entity/Misc/WeightedPick.h"

namespace {

CAnimationHelper* g_Helper = nullptr;

constexpr const char* kDirections[] = {"forward", "backward", "left", "right"};

const AnimationMapping* MappingOf(const CEntity* entity) {
  // The RPG ability is required here although the mapping doesn't need it, because GroupOf reads
  // it without a check. Code that calls GroupOf must have had a non-null mapping first.
  if (!entity || !entity->GetAbility(SLOT_RPG)) return nullptr;
  const CAnimationAb* a = entity->Ability<CAnimationAb>(SLOT_ANIMATION);
  return a ? a->GetMapping() : nullptr;
}

const std::string& GroupOf(const CEntity* entity) { return entity->Ability<CRpgAb>(SLOT_RPG)->weaponGroup; }

const ConfigNode* NodeAt(const CEntity* entity, const std::string& path) {
  const AnimationMapping* m = MappingOf(entity);
  return m && m->Root() ? m->Root()->GetChildByPath(path.c_str()) : nullptr;
}

// The node below the weapon group.
const ConfigNode* GroupNode(const CEntity* entity, const std::string& path) {
  return MappingOf(entity) ? NodeAt(entity, GroupOf(entity) + "/" + path) : nullptr;
}

AnimationDesc* Single(const CEntity* entity, const ConfigNode* node) {
  const AnimationMapping* m = MappingOf(entity);
  return m && node ? m->FindDesc(node) : nullptr;
}

// Brings an angle into one turn: 725 degrees loses two turns and gives 5, while -450 loses one,
// leaving -90, and becomes 270.
float Degrees360(float radians) {
  float a = radians * 57.29578f;
  const float k = std::trunc(a / 360.0f);
  if (std::fabs(k) >= 1.0f) a -= k * 360.0f;
  if (a < 0) a += 360.0f;
  return a;
}

// A null node leaves the set empty, and PickAnim on an empty set returns null.
AnimSectorSet* FillSectors(AnimSectorSet* set, const ConfigNode* node) {
  if (node)
    for (const ConfigNode* c : node->children) set->AddSector(c);
  return set;
}

}  // namespace

AnimationDesc* PickDescriptor(CEntity* entity, const ConfigNode* node) {
  const AnimationMapping* m = MappingOf(entity);
  if (!m || !node) return nullptr;
  std::vector<AnimationDesc*> open;
  for (const ConfigNode* c : node->children) {
    AnimationDesc* d = m->FindDesc(c);
    // IsExpired is also false for an inactive timer, so such a descriptor is left out like one
    // that is still cooling down.
    if (d && d->coolDownTimer.IsExpired()) open.push_back(d);
  }
  if (open.empty()) return nullptr;
  // The drawn index counts in open, not in the node's children, so the weights must be read from
  // open as well.
  return open[PickWeighted(open.size(), [&](size_t i) { return int64_t(open[i]->prob); })];
}

void AnimSectorSet::AddSector(const ConfigNode* node) {
  AnimSector s;
  s.node = node;
  auto number = [node](const char* name, float def) {
    const ConfigAttribute* a = node->GetAttribute(name);
    return a ? ToFloatDef(a->value, def) : def;
  };
  s.angle = number("angle", 20.0f);
  s.angleIncr = number("angle_incr", 0.0f);
  s.distanceNear = number("distance_near", 0.0f);
  s.distanceFar = number("distance_far", 15.0f);
  // Without the attribute the sector keeps its default weight from AnimSector.
  if (const ConfigAttribute* prob = node->GetAttribute("prob")) s.prob = ToIntDef(prob->value, 1);
  sectors.push_back(s);
}

// The distance limits are metres against world units, inclusive, and measured in three dimensions,
// so height counts there but not in the direction. The angle is a half width around the heading
// plus 90 degrees plus angleIncr: with heading 0, no increment and angle 20, directions from 70 to
// 110 degrees are inside, where 0 is +Z and 90 is +X.
bool AnimSectorSet::Contains(const AnimSector& s, const Vec3& point) const {
  const Vec3 d = point - origin;
  const float dist = d.Length();
  if (s.distanceNear * 100.0f > dist || s.distanceFar * 100.0f < dist) return false;
  const float a = Degrees360(std::atan2(d.x, d.z));
  const float c = Degrees360(s.angleIncr * DEGREE_F + heading + HALF_PI_F);
  return std::fabs(c - a) <= s.angle;
}

AnimationDesc* AnimSectorSet::PickAnim(CEntity* entity, const Vec3& point) const {
  std::vector<const AnimSector*> holding;
  for (const AnimSector& s : sectors)
    if (Contains(s, point)) holding.push_back(&s);
  if (holding.empty()) return nullptr;
  const AnimSector* chosen = holding[PickWeighted(holding.size(), [&](size_t i) { return int64_t(holding[i]->prob); })];
  // The sector is settled before cooldowns are looked at: if all its animations are cooling down
  // the result is null, and no other sector holding the point is tried.
  return PickDescriptor(entity, chosen->node);
}

void AnimSectorSet::DrawSectors(uint32_t colour) const {
  for (const AnimSector& s : sectors) {
    std::vector<float> offsets;
    // Steps of 5 degrees stop short of the far edge, which is added by itself, so the last strip
    // is wider than 5 and at most 10 degrees. Angle 20 gives -20, -15 and so on up to 10, then 20.
    for (float o = -s.angle; o < s.angle - 5.0f; o += 5.0f) offsets.push_back(o);
    offsets.push_back(s.angle);
    auto at = [&](float offset, float metres) {
      // This is the same middle direction as in Contains, and sine for x with cosine for z matches
      // its atan2(d.x, d.z); change them together or the drawing no longer shows what is tested.
      const float t = heading + HALF_PI_F + (s.angleIncr + offset) * DEGREE_F;
      return Vec3(origin.x + std::sin(t) * metres * 100.0f, origin.y + 50.0f, origin.z + std::cos(t) * metres * 100.0f);
    };
    auto line = [colour](const Vec3& a, const Vec3& b) { QueueDebugLine({{a.x, a.y, a.z}, {b.x, b.y, b.z}, colour}); };
    for (size_t i = 0; i + 1 < offsets.size(); ++i) {
      const Vec3 n0 = at(offsets[i], s.distanceNear), f0 = at(offsets[i], s.distanceFar);
      const Vec3 n1 = at(offsets[i + 1], s.distanceNear), f1 = at(offsets[i + 1], s.distanceFar);
      // The band's two triangles, (n0, f0, n1) and (n1, f0, f1), by their edges.
      line(n0, f0), line(f0, n1), line(n1, n0);
      line(f0, f1), line(f1, n1);
    }
  }
}

// The caller receives a new set that nothing here keeps or deletes. It is empty rather than null
// when the node is missing.
AnimSectorSet* CSoldierAH::CreateEntityData(CEntity* entity) {
  return FillSectors(new AnimSectorSet(), GroupNode(entity, "battle"));
}

AnimationDesc* CSoldierAH::GetToStayAnim(CEntity* entity, const std::string& group) {
  if (!MappingOf(entity)) return nullptr;
  const CRpgAb* rpg = entity->Ability<CRpgAb>(SLOT_RPG);
  // An armed entity asked for "nowpn" gets the normal variant of its own weapon group, for example
  // "avtomat/to_stay/normal"; otherwise the battle variant of the group passed in is used.
  if (rpg->armed && group == "nowpn") return Single(entity, GroupNode(entity, "to_stay/normal"));
  return Single(entity, NodeAt(entity, group + "/to_stay/battle"));
}

AnimationDesc* CSoldierAH::PickStayAnim(CEntity* entity) { return PickNamedAnim(entity, "stay"); }

AnimationDesc* CSoldierAH::GetRotateAnim(CEntity* entity, bool right) {
  return Single(entity, GroupNode(entity, right ? "rotate/right" : "rotate/left"));
}

bool CSoldierAH::HasRotateAnims(CEntity* entity) { return GetRotateAnim(entity, true) && GetRotateAnim(entity, false); }

namespace {
// Fear movement comes from the "nowpn" group whatever weapon group the entity has.
const ConfigNode* MoveNode(CEntity* entity, bool fear) {
  return fear ? NodeAt(entity, "nowpn/fear/move") : GroupNode(entity, "move");
}
}  // namespace

// The result is a child index below the move node, meant as the mode of GetMoveAnim. Pass the same
// fear flag to both, since the two flags count the children of different nodes. A missing node
// also gives 0, for which GetMoveAnim then returns null.
int32_t CSoldierAH::PickMoveMode(CEntity* entity, bool fear) {
  const ConfigNode* m = MoveNode(entity, fear);
  if (!m || m->children.empty()) return 0;
  return int32_t(PickWeighted(m->children.size(), [m](size_t i) {
    const ConfigAttribute* a = m->children[i]->GetAttribute("prob");
    return int64_t(a ? ToIntDef(a->value, 1) : 1);
  }));
}

// Only the weapon group's move node is read, so the mode must be one picked without fear.
bool CSoldierAH::IsForwardOnly(CEntity* entity, int32_t mode) {
  const ConfigNode* m = GroupNode(entity, "move");
  const ConfigNode* child = m ? m->GetChildAt(mode) : nullptr;
  const ConfigAttribute* a = child ? child->GetAttribute("forward_only") : nullptr;
  return a && ToIntDef(a->value, 0) == 1;
}

AnimationDesc* CSoldierAH::GetMoveAnim(CEntity* entity, int32_t mode, int32_t direction, bool battle, bool fear) {
  const ConfigNode* m = MoveNode(entity, fear);
  const ConfigNode* child = m ? m->GetChildAt(mode) : nullptr;
  if (!child || direction < 0 || direction > 3) return nullptr;
  const std::string d = kDirections[direction];
  // A missing battle variant falls back to the normal one: direction 2 in battle tries
  // "left/battle", then "left/normal".
  AnimationDesc* desc = battle ? Single(entity, child->GetChildByPath((d + "/battle").c_str())) : nullptr;
  return desc ? desc : Single(entity, child->GetChildByPath((d + "/normal").c_str()));
}

AnimationDesc* CSoldierAH::GetHideInAnim(CEntity* entity, const std::string& name) {
  return Single(entity, GroupNode(entity, "hide/" + name + "/in"));
}

AnimationDesc* CSoldierAH::GetHideOutAnim(CEntity* entity, const std::string& name) {
  return Single(entity, GroupNode(entity, "hide/" + name + "/out"));
}

AnimSectorSet* CSoldierAH::CreateHideAttackSectors(CEntity* entity, const std::string& name) {
  return FillSectors(new AnimSectorSet(), GroupNode(entity, "hide/" + name + "/attack"));
}

AnimationDesc* CSoldierAH::PickFearActionAnim(CEntity* entity) {
  return PickDescriptor(entity, NodeAt(entity, "nowpn/fear/action"));
}

AnimationDesc* CSoldierAH::PickStandUpAnim(CEntity* entity, const std::string& name) {
  return PickNamedAnim(entity, "CriticalDamage/" + name + "/StandUp");
}

AnimationDesc* CSoldierAH::PickLyingAnim(CEntity* entity, const std::string& name) {
  return PickNamedAnim(entity, "CriticalDamage/" + name + "/Lying");
}

// Goes through PickDescriptor, so a result of null can mean that each candidate is cooling down,
// not only that the node is missing.
AnimationDesc* CSoldierAH::PickNamedAnim(CEntity* entity, const std::string& name) {
  return PickDescriptor(entity, GroupNode(entity, name));
}

AnimSectorSet* CSoldierAH::CreateCoverAttackSectors(CEntity* entity, const std::string& name) {
  const ConfigNode* node = NodeAt(entity, "avtomat/cover_attack/" + name + "/attack");
  // Unlike the other two set makers this one returns null when the node is missing, and it reads
  // the "avtomat" group whatever the entity carries.
  return node ? FillSectors(new AnimSectorSet(), node) : nullptr;
}

AnimationDesc* CSoldierAH::PickCoverAttackStayAnim(CEntity* entity, const std::string& name) {
  return PickNamedAnim(entity, "cover_attack/" + name + "/stay");
}

AnimationDesc* CSoldierAH::PickStateStayAnim(CEntity* entity, const std::string& state) {
  return PickNamedAnim(entity, state + "/stay");
}

AnimationDesc* CSoldierAH::GetStateMoveAnim(CEntity* entity, const std::string& state, const std::string& direction) {
  // A fixed node is read here, so neither weights nor cooldowns play a part, unlike in the state's
  // stay and action animations.
  return Single(entity, GroupNode(entity, state + "/move/" + direction));
}

AnimationDesc* CSoldierAH::PickStateActionAnim(CEntity* entity, const std::string& state, const std::string& action) {
  return PickNamedAnim(entity, state + "/action/" + action);
}

void CreateAnimationHelper() {
  // A second call replaces the helper, which leaves pointers from earlier GetAnimationHelper calls
  // dangling.
  delete g_Helper;
  g_Helper = new CAnimationHelper();
}

void DestroyAnimationHelper() {
  delete g_Helper;
  // Clearing the pointer makes a repeated call harmless and lets GetAnimationHelper answer null
  // until the next creation.
  g_Helper = nullptr;
}

CAnimationHelper* GetAnimationHelper() { return g_Helper; }
