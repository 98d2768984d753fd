/*
 * Keeps the running level's updated, drawn and self-removing entities in three lists and walks
 * them once per Update and Draw. Entities come and go through their base constructors and
 * destructors, which look up the registry in g_Game. Since an Update or Draw may delete other
 * entities, entries unrolled during a walk are set to null and swept out afterwards. The lists do
 * not own their entries, except that finished or leftover self-removables are deleted here.
 */
#include "Control/EntityMgr.h"

#include <algorithm>
#include <vector>

#include "Control/GameMgr.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"

namespace {
EntityMgr* Registry() { return g_Game.registry; }
}  // namespace

UpdatableEntity::UpdatableEntity() {
  // With no registry set the object stays out of the lists for good; nothing enrols it later.
  if (EntityMgr* r = Registry()) r->Enroll(this);
}
UpdatableEntity::~UpdatableEntity() {
  if (EntityMgr* r = Registry()) r->Unroll(this);
}
DrawableEntity::DrawableEntity() {
  if (EntityMgr* r = Registry()) r->Enroll(this);
}
DrawableEntity::~DrawableEntity() {
  if (EntityMgr* r = Registry()) r->Unroll(this);
}
SelfRemovableEntity::SelfRemovableEntity() {
  if (EntityMgr* r = Registry()) r->Enroll(this);
}
SelfRemovableEntity::~SelfRemovableEntity() {
  if (EntityMgr* r = Registry()) r->Unroll(this);
}

EntityMgr::EntityMgr() { LOG_MSG(2, "Creating EntityMgr"); }

EntityMgr::~EntityMgr() {
  LOG_MSG(2, "Destroying EntityMgr");
  Compact(selfRemovables_);
  if (!selfRemovables_.empty()) {
    LOG_MSG(3, "SelfRemovableEntities list contains [" + std::to_string(selfRemovables_.size()) + "] elements");
    DeleteAllSelfRemovables();
  }
}

void EntityMgr::Enroll(UpdatableEntity* e) {
  if (!e) {
    LOG_MSG(3, "Can't enroll empty updatable entity");
    return;
  }
  updatables_.push_back(e);
}
void EntityMgr::Enroll(DrawableEntity* e) {
  if (!e) {
    LOG_MSG(3, "Can't enroll empty drawable entity");
    return;
  }
  drawables_.push_back(e);
}
void EntityMgr::Enroll(SelfRemovableEntity* e) {
  if (e) selfRemovables_.push_back(e);
}

template <class T>
void EntityMgr::Remove(std::list<T*>& list, T* e) {
  // Erasing the node here could invalidate the iterator of the loop in Update or Draw, so during a
  // walk the entry becomes null and Compact drops it later.
  if (walking_) {
    std::replace(list.begin(), list.end(), e, static_cast<T*>(nullptr));
  } else {
    list.remove(e);
  }
}

template <class T>
void EntityMgr::Compact(std::list<T*>& list) {
  if (!walking_) list.remove(static_cast<T*>(nullptr));
}

void EntityMgr::Unroll(UpdatableEntity* e) {
  if (!e || std::find(updatables_.begin(), updatables_.end(), e) == updatables_.end()) {
    LOG_MSG(3, "Can't unroll not enrolled updatable entity");
    return;
  }
  Remove(updatables_, e);
}
void EntityMgr::Unroll(DrawableEntity* e) {
  if (!e || std::find(drawables_.begin(), drawables_.end(), e) == drawables_.end()) {
    LOG_MSG(3, "Can't unroll not enrolled drawable entity");
    return;
  }
  Remove(drawables_, e);
}
void EntityMgr::Unroll(SelfRemovableEntity* e) {
  if (e) Remove(selfRemovables_, e);
}

void EntityMgr::Update(float dt) {
  // A counter, not a flag, so that an inner walk ending does not let Compact erase nodes under an
  // outer one. Entities enrolled during the walk are appended and still reached by it.
  ++walking_;
  for (UpdatableEntity* e : updatables_)
    if (e) e->Update(dt);
  // Deletion waits until the walk is over and the lists are compacted, so each destructor can
  // erase its own node at once.
  std::vector<SelfRemovableEntity*> finished;
  for (SelfRemovableEntity* e : selfRemovables_)
    if (e && e->IsFinished()) finished.push_back(e);
  --walking_;
  Compact(updatables_);
  Compact(drawables_);
  Compact(selfRemovables_);
  for (SelfRemovableEntity* e : finished) {
    // An earlier deletion of this batch may already have deleted it.
    if (std::find(selfRemovables_.begin(), selfRemovables_.end(), e) != selfRemovables_.end()) delete e;
  }
}

void EntityMgr::Draw(float dt) {
  ++walking_;
  for (DrawableEntity* e : drawables_)
    if (e) e->Draw(dt);
  --walking_;
  Compact(updatables_);
  Compact(drawables_);
  Compact(selfRemovables_);
  // The physics debug data, drawn after the drawables (unset while the physics
  // has nothing to show).
  CallService(g_App.physics.physicsDebugDraw);
}

void EntityMgr::DeleteAllSelfRemovables() {
  Compact(selfRemovables_);
  while (!selfRemovables_.empty()) {
    SelfRemovableEntity* e = selfRemovables_.front();
    delete e;  // its destructor unrolls it
    // Game::Release clears g_Game.registry before deleting the manager, so a destructor run from
    // there finds no registry and unrolls nothing. Without this pop the loop would delete the same
    // object again.
    if (!selfRemovables_.empty() && selfRemovables_.front() == e) selfRemovables_.pop_front();
  }
}

size_t EntityMgr::UpdatableCount() const {
  return size_t(std::count_if(updatables_.begin(), updatables_.end(), [](auto* e) { return e; }));
}
size_t EntityMgr::DrawableCount() const {
  return size_t(std::count_if(drawables_.begin(), drawables_.end(), [](auto* e) { return e; }));
}
size_t EntityMgr::SelfRemovableCount() const {
  return size_t(std::count_if(selfRemovables_.begin(), selfRemovables_.end(), [](auto* e) { return e; }));
}
