// The game bodies in a save archive, as values: the physics save writes them
// after its scene and binds each loaded body to its actor again
// (GameDynamicBody::bindActor). The serialization headers stay in this file.
#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/string.hpp>

#include <cmath>
#include <istream>
#include <memory>
#include <ostream>

#include "Misc/CheckedArchive.h"
#include "Misc/LogMgr.h"
#include "PhysicsLevel/BodySave.h"
#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysX.h"
#include "persons/NakModel.h"

namespace {

template <class A>
void SerializeObject(A& ar, GameObject& o) {
  ar& o.header.kind;
  ar& o.header.objectIndex;
  ar& o.header.modelIndex;
  ar& o.header.events;
  ar& o.header.colour;
  ar& o.scale.x;
  ar& o.scale.y;
  ar& o.scale.z;
  ar& o.name;
  ar& o.flag;
  ar& o.values[0];
  ar& o.values[1];
  ar& o.values[2];
}

template <class A>
void SerializeBody(A& ar, GameDynamicBody& b) {
  ar& b.hidden;
  ar& b.permanent;
  ar& b.lifetime;
  ar& b.startLifetime;
  ar& b.canDamage;
  ar& b.recordFirstTouch;
  SerializeObject(ar, *b.gameObject());
  ar& b.groupSwitchPending;
}

bool KnownKind(int32_t k) {
  return k == GOK_NONE || k == GOK_NAK_MODEL || k == GOK_TOOL || k == GOK_MOVABLE || k == GOK_MODEL;
}

// A placed model's body names a placed model of this level.
bool Sound(const GameDynamicBody& b) {
  const GameObject& o = *b.gameObject();
  if (!KnownKind(o.kind()) || !std::isfinite(b.lifetime) || !std::isfinite(b.startLifetime)) return false;
  if (o.kind() == GOK_NAK_MODEL || o.kind() == GOK_MOVABLE)
    return o.objIndex() >= 0 && size_t(o.objIndex()) < g_NakModels.models.size();
  return true;
}

// A rope of more segments than this is no rope a script makes.
constexpr int32_t kMaxSavedRopeSegments = 4096;

template <class A>
void SerializeRope(A& ar, RopeParams& r) {
  ar& r.position.x;
  ar& r.position.y;
  ar& r.position.z;
  ar& r.height;
  ar& r.radius;
  ar& r.numsegs;
  ar& r.density;
  ar& r.spring;
  ar& r.damper;
}

template <class A>
void SerializeAttachedMesh(A& ar, AttachedMesh& m) {
  ar& m.hostModel;
  ar& m.attachedModel;
  ar& m.shapeIndex;
  for (Vec3* v : {&m.offset, &m.rotation, &m.scale}) {
    ar& v->x;
    ar& v->y;
    ar& v->z;
  }
}

bool SoundRope(const RopeParams& r) {
  for (float v : {r.position.x, r.position.y, r.position.z, r.height, r.radius, r.density, r.spring, r.damper})
    if (!std::isfinite(v)) return false;
  return r.numsegs >= 0 && r.numsegs <= kMaxSavedRopeSegments;  // 0: a rope the scene refused
}

void MarkPresent(const GameObject& o) {
  if (o.kind() == GOK_NAK_MODEL && o.objIndex() >= 0 && size_t(o.objIndex()) < g_NakModels.models.size())
    g_NakModels.models[size_t(o.objIndex())].visible = 1;
}

}  // namespace

void SaveGameBodies(const Physics& physics, std::ostream& out) {
  boost::archive::binary_oarchive ar(out);
  for (const std::vector<GameDynamicBody*>* list : {&physics.m_gameDynBodies, &physics.m_levelDynBodies}) {
    boost::serialization::collection_size_type count(list->size());
    ar << count;
    for (GameDynamicBody* b : *list) {
      SerializeBody(ar, *b);
      MarkPresent(*b->gameObject());
    }
  }
  boost::serialization::collection_size_type ropes(physics.m_ropes.size());
  ar << ropes;
  for (PhysXRope* rope : physics.m_ropes) {
    RopeParams r = rope->params();
    if (!rope->isBuilt()) r.numsegs = 0;  // a refused rope comes back as one
    SerializeRope(ar, r);
  }
  boost::serialization::collection_size_type attached(physics.m_attachedMeshes.size());
  ar << attached;
  for (AttachedMesh m : physics.m_attachedMeshes) SerializeAttachedMesh(ar, m);
}

bool LoadGameBodies(Physics& physics, std::istream& in, std::optional<std::vector<RopeParams>>* ropes,
                    std::vector<AttachedMesh>* attached) {
  std::vector<std::unique_ptr<GameDynamicBody>> read[2];
  std::optional<std::vector<RopeParams>> savedRopes;
  std::vector<AttachedMesh> savedAttached;
  try {
    CheckedBinaryIArchive ar(in);
    for (auto& list : read) {
      boost::serialization::collection_size_type count;
      ar >> count;
      for (size_t i = 0; i < count; ++i) {
        auto b = std::make_unique<GameDynamicBody>();
        SerializeBody(ar, *b);
        if (!Sound(*b)) {
          LOG_MSG(3, "Game bodies cannot be loaded: body " + std::to_string(i) + " of kind " +
                         std::to_string(b->gameObject()->kind()) + " names no object of this level");
          return false;
        }
        list.push_back(std::move(b));
      }
    }
    // An archive written before the ropes were kept ends here.
    if (in.rdbuf() && in.rdbuf()->sgetc() != std::char_traits<char>::eof()) {
      boost::serialization::collection_size_type count;
      ar >> count;
      savedRopes.emplace();
      for (size_t i = 0; i < count; ++i) {
        RopeParams r;
        SerializeRope(ar, r);
        if (!SoundRope(r)) {
          LOG_MSG(3, "Game bodies cannot be loaded: rope " + std::to_string(i) + " is damaged");
          return false;
        }
        savedRopes->push_back(r);
      }
    }
    // An archive written before the attached meshes were kept ends here.
    if (in.rdbuf() && in.rdbuf()->sgetc() != std::char_traits<char>::eof()) {
      boost::serialization::collection_size_type count;
      ar >> count;
      for (size_t i = 0; i < count; ++i) {
        AttachedMesh m;
        SerializeAttachedMesh(ar, m);
        savedAttached.push_back(m);
      }
    }
  } catch (const std::exception& e) {
    LOG_MSG(3, std::string("Game bodies cannot be loaded: ") + e.what());
    return false;
  }
  std::vector<GameDynamicBody*>* lists[2] = {&physics.m_gameDynBodies, &physics.m_levelDynBodies};
  for (int l = 0; l < 2; ++l)
    for (auto& b : read[l]) {
      MarkPresent(*b->gameObject());
      // The static body of a placed model: its actor is built again as the
      // level build made it (the body puts itself into the list).
      const GameObject& o = *b->gameObject();
      if (l == 0 && &physics == g_Physics && o.kind() == GOK_NAK_MODEL && NakModelBodyIsStatic(o.objIndex())) {
        NxActorDesc desc;
        if (b->createNakModelBody(o.objIndex(), 0, true, desc, false, true)) {
          b.release();
          continue;
        }
      }
      lists[l]->push_back(b.release());
    }
  if (ropes) *ropes = std::move(savedRopes);
  if (attached) *attached = std::move(savedAttached);
  return true;
}
