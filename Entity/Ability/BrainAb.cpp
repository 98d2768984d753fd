/*
 * Builds an entity's brains from its XML description and passes updates and events to them in list
 * order. Init reads the description and hands it to Load, which asks the factory for one brain per
 * child and stores each through AddBrain.
 */
#include "Entity/Ability/BrainAb.h"

#include <memory>

#include "Entity/Brain/Brain.h"
#include "Entity/Factories.h"
#include "Misc/ConfigNode.h"
#include "Misc/LogMgr.h"

CBrainAb::~CBrainAb() {
  for (CBrain* b : brains_) delete b;
}

void CBrainAb::Init() {
  if (!entity) return;
  std::unique_ptr<ConfigNode> root(LoadXmlConfig(entity->xmlPath.c_str()));
  if (root) Load(root.get());
}

void CBrainAb::Update() {
  // The first call made while enabled only arms the ability and runs no brain. Both update paths
  // share the flag, so whichever comes first does the arming.
  if (!armed_) {
    armed_ = enabled;
    return;
  }
  if (!enabled) return;
  for (CBrain* b : brains_) b->Update();
}

void CBrainAb::UpdateWithoutAi() {
  if (!armed_) {
    armed_ = enabled;
    return;
  }
  if (!enabled) return;
  for (CBrain* b : brains_)
    if (b->RunsWithoutAi()) b->Update();
}

void CBrainAb::Load(const ConfigNode* root) {
  const ConfigNode* section = root ? root->GetChild("BrainAb") : nullptr;
  if (!section) return;
  for (const ConfigNode* child : section->children)
    if (CBrain* brain = CBrainFactory::Get().Create(child->name, child)) AddBrain(brain);
}

void CBrainAb::SetEntity(CEntity* owner) {
  entity = owner;
  for (CBrain* b : brains_) b->SetEntity(owner);
}

void CBrainAb::AddBrain(CBrain* brain, bool first) {
  if (!brain) return;
  // The list takes over the pointer even when it refuses it: a duplicate is deleted here, so the
  // caller must not use it afterwards.
  if (HasBrainOfType(brain->type)) {
    LOG_MSG(4, "duplaicate brain loaded");
    delete brain;
    return;
  }
  brain->Attach(entity);
  brains_.insert(first ? brains_.begin() : brains_.end(), brain);
}

bool CBrainAb::HasBrainOfType(int32_t type) const {
  for (const CBrain* b : brains_)
    if (b->type == type) return true;
  return false;
}

bool CBrainAb::OnEvent(CEvent* event) {
  for (CBrain* b : brains_)
    if (b->OnEvent(event)) return true;
  return false;
}

bool CBrainAb::OnEventWithoutAi(CEvent* event) {
  for (CBrain* b : brains_)
    if (b->RunsWithoutAi() && b->OnEvent(event)) return true;
  return false;
}
