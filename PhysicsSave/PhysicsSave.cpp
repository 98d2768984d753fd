// The physics of a saved game over the game bodies' archive and the scene
// interchange's export and instantiation.
#include "PhysicsSave/PhysicsSave.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Misc/LogMgr.h"
#include "PhysicsLevel/BodySave.h"
#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysX.h"
#include "SceneIO/ScnCollection.h"

namespace {

constexpr int32_t kCastType = 2;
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

void MyUserNotify::onExportActorName(NxActor* actor, const char*& name) {
  name = nullptr;
  if (const GameObject* o = BodyObject(actor)) {
    names_.push_back(SavedActorName(o->kind(), o->objIndex()));
    name = names_.back().c_str();
  }
}

bool MyUserNotify::onBeforeCreate(NxActorDesc&, const char* userProperties) {
  return userProperties && *userProperties;
}

void MyUserNotify::onCreated(NxActor* actor, const char* userProperties) {
  if (!physics_ || !actor || !userProperties) return;
  const SavedActorLink link = ParseSavedActorName(userProperties);
  if (link.castType != kCastType || !SavedKind(link.kind)) return;
  if (GameDynamicBody* body = FindBody(*physics_, link.kind, link.index)) {
    body->bindActor(actor);
    ++linked_;
  }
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
  if (!LoadGameBodies(physics, in)) {
    SCN::releaseCollection(c);
    return false;
  }
  for (GameDynamicBody* b : levelBodies) delete b;
  LOG_MSG(2, "LoadPhysXScene()");
  MyUserNotify notify(&physics);
  SCN::setErrorReport(&notify);
  SCN::instantiateCollection(c, physics.m_physSDK, physics.m_scene, nullptr, &notify);
  SCN::setErrorReport(nullptr);
  SCN::releaseCollection(c);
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
  LOG_MSG(2, "Physics::load end");
  physics.m_runArmed = false;
  return true;
}
