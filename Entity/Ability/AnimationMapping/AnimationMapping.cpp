/*
 * Builds the table of playable animations from a cloned configuration tree and answers lookups by
 * node, motion id or marker name. The constructor clones the tree and walks it recursively, making
 * a descriptor for each node that has an "id". Command frames and marker windows are moved by the
 * motion's first frame during that walk, so the owner's person and animation set must be in place
 * by then. Descriptors are owned by descs_, and byNode_ maps a node of the clone to its position
 * there.
 */
#include "Entity/Ability/AnimationMapping/AnimationMapping.h"

#include "Entity/Entity.h"
#include "Misc/CVar.h"
#include "Misc/ConfigNode.h"
#include "Misc/Conversions.h"
#include "persons/AnimationSet.h"
#include "persons/PersonMotion.h"

namespace {

// Only the texts 1 and 0 change a flag.
bool ReadFlag(const ConfigNode* node, const char* name, bool def) {
  const ConfigAttribute* a = node->GetAttribute(name);
  if (!a) return def;
  const int32_t v = ToIntDef(a->value, -1);
  return v == 1 ? true : v == 0 ? false : def;
}

// The default stands in only for a missing attribute; a text that is present goes through CVar's
// conversion.
float MarkerValue(const ConfigAttribute* a, float def) {
  if (!a) return def;
  CVar v;
  v.SetString(a->value);
  return v.GetFloat();
}

}  // namespace

int32_t MotionFirstFrame(const CEntity* entity, int32_t motionId) {
  const Person* p = entity ? entity->GetPers() : nullptr;
  // The id is tested before the cast, since -1 would turn into 4294967295.
  if (!p || motionId < 0) return 0;
  const MotionEntry* e = FindMotion(PersonAnimSet(*p), uint32_t(motionId));
  return e ? int32_t(e->firstFrame) : 0;
}

AnimationDesc::AnimationDesc() {
  coolDownTimer.updateOnQuery = true;
  coolDownTimer.Start(0);
}

void AnimationMarkerList::Load(const ConfigNode* node) {
  for (const ConfigNode* c : node->children) {
    const ConfigAttribute* start = c->GetAttribute("start");
    const ConfigAttribute* end = c->GetAttribute("end");
    if (!start || !end) continue;
    AnimationMarker m;
    m.name = c->name;
    if (const ConfigAttribute* bone = c->GetAttribute("bone")) m.bone = bone->value;
    m.start = MarkerValue(start, 0);
    m.end = MarkerValue(end, 0);
    m.toolStart = MarkerValue(c->GetAttribute("tool_start"), 40.0f);
    m.toolEnd = MarkerValue(c->GetAttribute("tool_end"), 100.0f);
    m.pushMultiplier = MarkerValue(c->GetAttribute("push_multiplier"), 1.0f);
    markers.push_back(m);
  }
}

const AnimationMarker* AnimationMarkerList::Find(const std::string& name, float frame) const {
  // The end is exclusive, so windows 10 to 20 and 20 to 30 of one name never both hold frame 20.
  // Where windows overlap, the earlier marker wins.
  for (const AnimationMarker& m : markers)
    if (m.name == name && m.start <= frame && frame < m.end) return &m;
  return nullptr;
}

AnimationMapping::AnimationMapping(const ConfigNode* mappingNode, CEntity* owner)
    : root_(ConfigNode::Clone(mappingNode)) {
  if (root_) LoadNode(root_, owner);
}

AnimationMapping::~AnimationMapping() {
  // The table is keyed by nodes of root_, so the descriptors go before the tree does.
  descs_.clear();
  delete root_;
}

void AnimationMapping::LoadNode(const ConfigNode* node, CEntity* owner) {
  for (const ConfigNode* child : node->children) {
    const ConfigAttribute* id = child->GetAttribute("id");
    if (!id) {
      // A node without an id is a group and is searched further. The children of a node with an id
      // are not searched for descriptors.
      LoadNode(child, owner);
      continue;
    }
    auto d = std::make_unique<AnimationDesc>();
    d->id = ToIntDef(id->value, -1);
    if (const ConfigAttribute* prob = child->GetAttribute("prob")) d->prob = ToIntDef(prob->value, 1);
    d->lookat = ReadFlag(child, "lookat", true);
    d->spinelookat = ReadFlag(child, "spinelookat", true);
    d->exit = ReadFlag(child, "exit", false);
    if (const ConfigAttribute* cd = child->GetAttribute("cool_down")) d->coolDown = ToFloatDef(cd->value, 0.0f);
    const int32_t first = MotionFirstFrame(owner, d->id);
    if (const ConfigNode* cmd = child->GetChild("AnimCmd")) {
      d->commands = std::make_unique<AnimCommandList>();
      for (const ConfigAttribute* a : cmd->attributes) d->commands->Add(a->name, a->value);
      // Shifting moves the groups that exist at that moment, so it follows the last Add. A command
      // at frame 5 of a motion that starts at 100 ends up at 105.
      d->commands->ShiftFrames(first);
    }
    if (const ConfigNode* marker = child->GetChild("marker")) {
      d->markers = std::make_unique<AnimationMarkerList>();
      d->markers->Load(marker);
      // Only start and end move; toolStart and toolEnd keep the values read.
      for (AnimationMarker& m : d->markers->markers) {
        m.start += float(first);
        m.end += float(first);
      }
    }
    // The size before the append is the new entry's index. An index stays right when the vector
    // grows, and the unique_ptr keeps the descriptor's address stable for callers that hold it.
    byNode_[child] = descs_.size();
    descs_.emplace_back(child, std::move(d));
  }
}

AnimationDesc* AnimationMapping::FindDesc(const ConfigNode* node) const {
  auto it = byNode_.find(node);
  return it == byNode_.end() ? nullptr : descs_[it->second].second.get();
}

AnimationDesc* AnimationMapping::FindDescById(int32_t id) const {
  for (const auto& d : descs_)
    if (d.second->id == id) return d.second.get();
  return nullptr;
}

const AnimationMarker* AnimationMapping::FindMarker(const AnimationDesc& desc, const std::string& name, float frame) {
  return desc.markers ? desc.markers->Find(name, frame) : nullptr;
}
