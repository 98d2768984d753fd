/*
 * Turns the game's queries in centimetres into SDK queries in metres, and converts a hit back
 * where the game's own record is asked for. Before asking the scene, a query checks the physics
 * object and its switch; the ray casts then raise a counter and only afterwards look for a scene,
 * so a ray without a scene still counts. RayCastHitInfo builds on RayCastClosest and uses the hit
 * actor's group to decide how to read its user data.
 */
#include "PhysX/RayCast.h"

#include "PhysX/LevelMeshes.h"
#include "PhysX/PhysX.h"

#include "Misc/Services.h"


namespace {

// The one hit record RayCastHitInfo works in.
NxRaycastHit g_sharedHit;

// A vector's components read one by one. Callers often write the vector
// they pass just before the call, a component or two at a time; a load of two
// components at once that spans two such stores waits until they have left
// for the cache, which cost the casts a good part of their own time.
struct Loaded {
  float x, y, z;
};
inline Loaded Load(const Vec3& v) {
  Loaded l{v.x, v.y, v.z};
  // The empty asm wants each component in an SSE register of its own, so the compiler cannot merge
  // the reads above into one wider load.
  asm("" : "+x"(l.x), "+x"(l.y), "+x"(l.z));
  return l;
}

NxRay MakeRay(const Vec3& origin, const Vec3& direction) {
  const Loaded o = Load(origin), d = Load(direction);
  NxVec3 dir(d.x, d.y, d.z);
  dir.normalize();  // a zero direction is passed on as it is
  // Only the origin is scaled, since the direction is a unit vector: an x of 250 becomes 2.5.
  return NxRay(NxVec3(o.x * 0.01f, o.y * 0.01f, o.z * 0.01f), dir);
}

}  // namespace

bool RayCastsOff() { return g_Physics && g_Physics->m_raycastsOff; }

NxShape* RayCastClosest(const Vec3& origin, const Vec3& direction, float maxDistance, NxRaycastHit& hit,
                        uint32_t groups, NxShapesType shapes) {
  NxRay ray = MakeRay(origin, direction);
  Physics* p = g_Physics;
  // Written as a negation so that a NaN distance is refused as well.
  if (!(maxDistance > 0) || !p || p->m_raycastsOff) return nullptr;
  ++p->m_rayCastClosestCount;
  if (!p->m_scene) return nullptr;
  return p->m_scene->raycastClosestShape(ray, shapes, hit, groups, maxDistance * 0.01f, 0xFFFFFFFFu, nullptr,
                                         nullptr);
}

bool RayCastAny(const Vec3& origin, const Vec3& direction, float maxDistance, uint32_t groups, NxShapesType shapes) {
  NxRay ray = MakeRay(origin, direction);
  Physics* p = g_Physics;
  if (!p || p->m_raycastsOff) return false;
  ++p->m_rayCastAnyCount;
  if (!p->m_scene) return false;
  return p->m_scene->raycastAnyShape(ray, shapes, groups, maxDistance * 0.01f, nullptr, nullptr);
}

bool RayCastAnyBetween(const Vec3& from, const Vec3& to, NxShapesType shapes, uint32_t groups) {
  const Loaded a = Load(from), b = Load(to);
  NxVec3 dir(b.x - a.x, b.y - a.y, b.z - a.z);
  // normalize() returns the length from before: points 300 apart in x and 400 in y give 500, which
  // is cast as 5 metres.
  float len = dir.normalize();
  Physics* p = g_Physics;
  if (!p || p->m_raycastsOff) return false;
  ++p->m_rayCastAnyCount;
  if (!p->m_scene) return false;
  NxRay ray(NxVec3(a.x * 0.01f, a.y * 0.01f, a.z * 0.01f), dir);
  return p->m_scene->raycastAnyShape(ray, shapes, groups, len * 0.01f, nullptr, nullptr);
}

bool RayCastHitInfo(const Vec3& origin, const Vec3& direction, float maxDistance, ContactElement& contact,
                    uint32_t groups, NxShapesType shapes) {
  NxRaycastHit& hit = g_sharedHit;
  NxShape* shape = RayCastClosest(origin, direction, maxDistance, hit, groups, shapes);
  if (!shape) return false;
  contact.depth = hit.distance * 100.0f;
  contact.pos = vector3(hit.worldImpact.x * 100.0f, hit.worldImpact.y * 100.0f, hit.worldImpact.z * 100.0f);
  contact.normal = vector3(hit.worldNormal.x, hit.worldNormal.y, hit.worldNormal.z);
  contact.material = hit.materialIndex;
  // The modulo keeps the shift below 32: shape group 33 gives bit 1, the value 2.
  contact.colID = 1u << (shape->getGroup() % 32);
  NxActor& actor = shape->getActor();
  void* owner = actor.userData;
  // The group tells which type the user data points to, so the casts below hold only while actors
  // are grouped to match. A missing owner returns false with contact already partly filled, so
  // read it only on true.
  switch (actor.getGroup()) {
    case PAG_TERRAIN: {
      if (!owner) return false;
      const auto* part = static_cast<const MeshCookingBuffer*>(owner);
      contact.objectID = 0xFFFFFFFFu;
      contact.averageColor = part->colourOf(hit.faceID);
      break;
    }
    case PAG_DYNAMIC_BODY:
    case PAG_RAGDOLL: {
      if (!owner) return false;
      const auto* header = static_cast<const PhysOwnerHeader*>(owner);
      contact.objectID = uint32_t(header->objectIndex);
      contact.averageColor = header->colour;
      break;
    }
    case PAG_STATIC_MODEL: {
      if (!owner) return false;
      uint32_t index = 0xFFFFFFFFu, colour = 0xFFFFFFFFu;
      // With no service installed the hit still counts, and index and colour stay 0xFFFFFFFF.
      if (g_App.physicsLevel.staticRayOwner && !g_App.physicsLevel.staticRayOwner(owner, &index, &colour)) return false;
      contact.objectID = index;
      contact.averageColor = colour;
      break;
    }
    default:
      contact.objectID = 0xFFFFFFFFu;
      contact.averageColor = 0xFFFFFFFFu;
      break;
  }
  return true;
}

uint32_t SweepSphere(const Vec3& centre, float radius, const Vec3& motion, uint32_t flags, uint32_t groups,
                     NxSweepQueryHit* hits, uint32_t maxHits) {
  Physics* p = g_Physics;
  // Sweeps leave both ray counters alone.
  if (!p || p->m_raycastsOff || !p->m_scene) return 0;
  const NxSphere sphere(NxVec3(centre.x * 0.01f, centre.y * 0.01f, centre.z * 0.01f), radius * 0.01f);
  return p->m_scene->linearSphereSweep(sphere, NxVec3(motion.x * 0.01f, motion.y * 0.01f, motion.z * 0.01f), flags,
                                       nullptr, maxHits, hits, nullptr, groups, nullptr);
}
