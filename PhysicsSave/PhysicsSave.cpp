// The physics of a saved game over the game bodies' archive and the scene
// interchange's export and instantiation.
#include "PhysicsSave/PhysicsSave.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <algorithm>
#include <vector>

#include "Misc/LogMgr.h"
#include "PhysicsLevel/BodySave.h"
#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysX.h"
#include "PhysX/PhysXEffects/PhysXRope.h"
#include "SceneIO/ScnCollection.h"

namespace {

constexpr int32_t kCastType = 2;
constexpr int32_t kRopeCastType = 3;
constexpr NxActorGroup kBodyGroup = 2;

bool SavedKind(int32_t kind) { return kind == GOK_NAK_MODEL || kind == GOK_TOOL || kind == GOK_MOVABLE; }

// The game object of a body's actor, or null for any other actor.
const GameObject* BodyObject(const NxActor* actor) {
  if (!actor || !actor->isDynamic() || actor->getGroup() != kBodyGroup || !actor->userData) return nullptr;
  const auto* object = static_cast<const GameObject*>(actor->userData);
  return SavedKind(object->kind()) ? object : nullptr;
}

// The digits after `key` up to the next "_" (or the end).
bool Part(const char*& at, const char* key, int32_t& value) {
  const char* found = at ? std::strstr(at, key) : nullptr;
  if (!found) return false;
  found += std::strlen(key);
  char* end = nullptr;
  const long v = std::strtol(found, &end, 10);
  if (end == found) return false;
  value = int32_t(v);
  at = end;
  return true;
}

GameDynamicBody* FindBody(Physics& physics, int32_t kind, int32_t index) {
  for (GameDynamicBody* b : physics.m_gameDynBodies) {
    const GameObject* o = b->gameObject();
    if (b->actor() || o->objIndex() != index) continue;
    const bool model =
        (kind == GOK_NAK_MODEL || kind == GOK_MOVABLE) && (o->kind() == GOK_NAK_MODEL || o->kind() == GOK_MOVABLE);
    if (model || (kind == GOK_TOOL && o->kind() == GOK_TOOL)) return b;
  }
  return nullptr;
}

}  // namespace

std::string SavedActorName(int32_t kind, int32_t index) {
  char text[96];
  std::snprintf(text, sizeof text, "_castType_%d_objType_%d_objIndex_%d", kCastType, kind, index);
  return text;
}

SavedActorLink ParseSavedActorName(const char* name) {
  SavedActorLink link;
  const char* at = name;
  if (Part(at, "_castType_", link.castType) && Part(at, "_objType_", link.kind)) Part(at, "_objIndex_", link.index);
  return link;
}

void MyUserNotify::nameRopeSegments() {
  ropeOf_.clear();
  if (!physics_) return;
  for (size_t r = 0; r < physics_->m_ropes.size(); ++r) {
    const std::vector<NxActor*>& segments = physics_->m_ropes[r]->segments();
    for (size_t s = 0; s < segments.size(); ++s)
      if (segments[s]) ropeOf_[segments[s]] = {int32_t(r), int32_t(s)};
  }
}

void MyUserNotify::onExportActorName(NxActor* actor, const char*& name) {
  name = nullptr;
  if (const GameObject* o = BodyObject(actor)) {
    names_.push_back(SavedActorName(o->kind(), o->objIndex()));
    name = names_.back().c_str();
  } else if (auto it = ropeOf_.find(actor); it != ropeOf_.end()) {
    char text[96];
    std::snprintf(text, sizeof text, "_castType_%d_objType_%d_objIndex_%d", kRopeCastType, it->second.first,
                  it->second.second);
    names_.push_back(text);
    name = names_.back().c_str();
  }
}

bool MyUserNotify::onBeforeCreate(NxActorDesc&, const char* userProperties) {
  if (!userProperties || !*userProperties) return false;
  const SavedActorLink link = ParseSavedActorName(userProperties);
  if (link.castType != kRopeCastType) return true;
  return link.kind >= 0 && size_t(link.kind) < ropeSizes_.size() && link.index >= 0 &&
         link.index < ropeSizes_[size_t(link.kind)] && !ropeSegments_.count({link.kind, link.index});
}

void MyUserNotify::onCreated(NxActor* actor, const char* userProperties) {
  if (!physics_ || !actor || !userProperties) return;
  const SavedActorLink link = ParseSavedActorName(userProperties);
  if (link.castType == kRopeCastType) {
    ropeSegments_[{link.kind, link.index}] = actor;
    return;
  }
  if (link.castType != kCastType || !SavedKind(link.kind)) return;
  if (GameDynamicBody* body = FindBody(*physics_, link.kind, link.index)) {
    body->bindActor(actor);
    ++linked_;
  }
}

void MyUserNotify::onCreated(NxJoint* joint, const char*) {
  if (joint) joints_.push_back(joint);
}

void MyUserNotify::reportMessage(bool isError, const char* text) {
  std::printf(isError ? "ScnStream ERROR: %s\r\n" : "ScnStream WARNING: %s\r\n", text ? text : "");
}

bool SavePhysics(Physics& physics, std::ostream& out, const std::string& sceneFile) {
  SaveGameBodies(physics, out);
  MyUserNotify notify(&physics);
  SCN::setErrorReport(&notify);
  SCN::ScnPhysicsCollection* c = SCN::createCollection(nullptr, nullptr);
  bool ok = c != nullptr;
  if (c) {
    notify.nameRopeSegments();
    SCN::addSceneActors(c, physics.m_scene, &notify);
    SCN::addSceneJoints(c, physics.m_scene);
    ok = SCN::saveCollection(c, sceneFile.c_str(), SCN::Xml, false, false);
    SCN::releaseCollection(c);
  }
  SCN::setErrorReport(nullptr);
  return ok && bool(out);
}

bool LoadPhysics(Physics& physics, std::istream& in, const std::string& sceneFile) {
  LOG_MSG(2, "Physics::load");
  SCN::ScnPhysicsCollection* c = SCN::loadCollection(sceneFile.c_str(), SCN::Xml);
  if (!c) {
    LOG_MSG(3, "Physics::load: the scene file " + sceneFile + " cannot be read; the level's bodies stay");
    return false;
  }
  // The saved bodies replace the level's own placed-model and item bodies.
  std::vector<GameDynamicBody*> levelBodies;
  for (GameDynamicBody* b : physics.m_gameDynBodies)
    if (SavedKind(b->gameObject()->kind())) levelBodies.push_back(b);
  const size_t before = physics.m_gameDynBodies.size(), levelBefore = physics.m_levelDynBodies.size();
  std::optional<std::vector<RopeParams>> ropes;
  std::vector<AttachedMesh> attached;
  if (!LoadGameBodies(physics, in, &ropes, &attached)) {
    SCN::releaseCollection(c);
    return false;
  }
  // The saved ropes replace the running ones (a save made before ropes were
  // kept leaves them), before the bodies their ends are tied to go.
  if (ropes) {
    for (PhysXRope* r : physics.m_ropes) delete r;
    physics.m_ropes.clear();
  }
  for (GameDynamicBody* b : levelBodies) delete b;
  LOG_MSG(2, "LoadPhysXScene()");
  MyUserNotify notify(&physics);
  if (ropes) {
    std::vector<int32_t> sizes;
    for (const RopeParams& r : *ropes) sizes.push_back(r.numsegs);
    notify.expectRopes(std::move(sizes));
  }
  // The scene file lists the joints in the reverse of the order the running
  // scene made them; they are made again in that order, so that the solver
  // meets them as it did before the save.
  for (auto& scene : c->mScenes.items) std::reverse(scene->mJoints.items.begin(), scene->mJoints.items.end());
  SCN::setErrorReport(&notify);
  SCN::instantiateCollection(c, physics.m_physSDK, physics.m_scene, nullptr, &notify);
  SCN::setErrorReport(nullptr);
  SCN::releaseCollection(c);
  // Each saved rope takes its segments and the joints that hold them.
  if (ropes)
    for (size_t r = 0; r < ropes->size(); ++r) {
      const RopeParams& params = (*ropes)[r];
      std::vector<NxActor*> segments(size_t(std::max(params.numsegs, 0)), nullptr);
      size_t back = 0;
      for (size_t s = 0; s < segments.size(); ++s) {
        auto it = notify.ropeSegments().find({int32_t(r), int32_t(s)});
        if (it != notify.ropeSegments().end()) segments[s] = it->second, ++back;
      }
      auto* rope = new PhysXRope();
      rope->restore(params, segments, notify.joints());
      physics.m_ropes.push_back(rope);
      if (back != segments.size())
        LOG_MSG(3, "Physics::load: rope " + std::to_string(r) + " has " + std::to_string(back) + " of its " +
                       std::to_string(segments.size()) + " segments in " + sceneFile);
    }
  LOG_MSG(2, "postLoadUpdateGameDynBodies()");
  // A saved body whose actor did not come back cannot act in the scene.
  std::vector<GameDynamicBody*> loaded(physics.m_gameDynBodies.begin() + std::ptrdiff_t(before - levelBodies.size()),
                                       physics.m_gameDynBodies.end());
  loaded.insert(loaded.end(), physics.m_levelDynBodies.begin() + std::ptrdiff_t(levelBefore),
                physics.m_levelDynBodies.end());
  for (GameDynamicBody* b : loaded) {
    if (b->actor())
      b->attachBoneShapes();
    else
      delete b;
  }
  // The meshes attached to the bodies' shapes go on them again; the physics
  // object then keeps exactly the saved attachments.
  physics.m_attachedMeshes.clear();
  for (const AttachedMesh& m : attached) AttachMeshToActorShape(physics, m);
  LOG_MSG(2, "Physics::load end");
  physics.m_runArmed = false;
  return true;
}
