// The body, frame-conversion, ray and way-point functions of the script API.
// The body functions hand forces, velocities and local frames to the physics
// unchanged (physics units); the rays take and give world units.
#include <cmath>
#include <limits>

#include "LUA/PhysXScripts.h"
#include "LUA/ScriptBinding.h"
#include "LUA/ScriptFastPaths.h"
#include "LUA/WorldScripts.h"
#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysUnits.h"
#include "PhysX/PhysX.h"
#include "PhysX/RayCast.h"
#include "persons/NakModel.h"
#include "persons/WayPoint.h"

using namespace worldscript;

namespace {

// These three helpers copy components and never scale, so a caller that changes units must do it
// itself.
vector3 V(const NxVec3& v) { return vector3(v.x, v.y, v.z); }
NxVec3 Nx(const vector3& v) { return NxVec3(v.x, v.y, v.z); }
Vec3 W(const vector3& v) { return Vec3(v.x, v.y, v.z); }

// A kinematic PhysX actor still counts as dynamic but does not respond to forces or velocities, so
// both tests are needed.
bool Pushable(const NxActor& a) { return a.isDynamic() && !a.readBodyFlag(NX_BF_KINEMATIC); }

// Reports the sleep state only: 1 awake, 0 asleep, -1 without a body. The kinematic flag that
// dynBodyDisable sets is not looked at.
int isDynBodyEnabled(uint32_t i) {
  NxActor* a = NakActor(i);
  return a ? (a->isSleeping() ? 0 : 1) : -1;
}

int dynBodyEnable(uint32_t i) {
  NakModel* m = Nak(i);
  if (!m) return -1;
  // The mark is set before the body is looked up, so it stays on the model even when the answer is
  // -1.
  m->dynamic = 1;
  if (!NakActor(i)) return -1;
  // The body is released from kinematic control first, so that it is woken as one the simulation
  // can move.
  nxActorSetKinematic(i, false);
  nxActorSetSleep(i, false);
  return 1;
}

// Disabling makes the body kinematic; the actor and its shapes stay in the scene.
int dynBodyDisable(uint32_t i) {
  if (!NakActor(i)) return -1;
  nxActorSetKinematic(i, true);
  return 1;
}

int dynBodySetVelocity(uint32_t i, const vector3& velocity) {
  NxActor* a = NakActor(i);
  if (!a) return -1;
  // A static or kinematic body is left alone and the answer is still 1; -1 means only that there
  // is no body.
  if (Pushable(*a)) a->setLinearVelocity(Nx(velocity));
  return 1;
}

int dynBodyAddForceAtRelPos(uint32_t i, const vector3& force, const vector3& localPosition) {
  NxActor* a = NakActor(i);
  if (!a) return -1;
  if (!Pushable(*a)) return 1;
  // NX_BF_FROZEN combines the position and rotation freeze flags, which would hold the body
  // against the impulse.
  if (a->readBodyFlag(NX_BF_FROZEN)) a->clearBodyFlag(NX_BF_FROZEN);
  // An impulse changes momentum at once, whatever the step length: 10 through the centre of a 5 kg
  // body adds 2 m/s. The last argument wakes a sleeping body.
  a->addForceAtLocalPos(Nx(force), Nx(localPosition), NX_IMPULSE, true);
  return 1;
}

int dynBodyAddForceAtPos(uint32_t i, const vector3& force, const vector3& position) {
  NxActor* a = NakActor(i);
  if (!a) return -1;
  // NX_FORCE acts over one simulation step, so a lasting push needs repeated calls: 10 N on 5 kg
  // adds 0.04 m/s in a 0.02 s step. Unlike the function above, this one leaves the freeze flags as
  // they are.
  if (Pushable(*a)) a->addForceAtPos(Nx(force), Nx(position), NX_FORCE, true);
  return 1;
}

int MeshAttachToActorShape(uint32_t bodyModel, uint32_t meshModel, uint32_t shape, const Vec3& offset,
                           const Vec3& rotation, const Vec3& scale) {
  // The host needs a physics actor, while the attached mesh only has to be a placed model. The
  // shape index is passed on without a check here.
  if (!g_Physics || !Nak(meshModel) || !NakActor(bodyModel)) return -1;
  AttachedMesh attached;
  attached.hostModel = int32_t(bodyModel);
  attached.attachedModel = int32_t(meshModel);
  attached.shapeIndex = int32_t(shape);
  attached.offset = offset;
  attached.rotation = rotation;
  attached.scale = scale;
  return AttachMeshToActorShape(*g_Physics, attached);
}

// The model's body frame: one of the actor conversions, (0, 0, 0) without a body.
template <Vec3 (*Convert)(const NxActor&, const Vec3&)>
vector3 InBodyFrame(uint32_t i, const vector3& v) {
  // Convert is a template argument so that each conversion becomes a plain function with its own
  // address, which def can register.
  const NxActor* a = NakActor(i);
  if (!a) return vector3(0, 0, 0);
  const Vec3 r = Convert(*a, W(v));
  return vector3(r.x, r.y, r.z);
}

vector3 vec3TransformCoordByBodyRotation(const vector3& v, uint32_t i) {
  NxActor* a = NakActor(i);
  // Only the rotation is applied, not the body's position, and the result is scaled by 100: (1, 0,
  // 0) on an unrotated body gives (100, 0, 0).
  return a ? V(a->getGlobalOrientation() * Nx(v) * 100.0f) : vector3(0, 0, 0);
}

vector3 vec3TransformCoordByYXZ(const vector3& v, const vector3& angles) {
  D3DXMATRIX m;
  // D3DX takes yaw, pitch and roll, hence y before x. Angles are radians, and roll is applied
  // first, then pitch, then yaw: angles (0, pi/2, 0) turn (0, 0, 1) into (1, 0, 0).
  D3DXMatrixRotationYawPitchRoll(&m, angles.y, angles.x, angles.z);
  const D3DXVECTOR3 in(v.x, v.y, v.z);
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &in, &m);
  return vector3(out.x, out.y, out.z);
}

// True for NaN and for both infinities.
bool isIncorrectNumber(float x) { return !std::isfinite(x); }

// ---- rays ----------------------------------------------------------------------------

bool rayDetect(uint32_t groups, const vector3& origin, const vector3& direction, float maxDistance) {
  return RayCastAny(W(origin), W(direction), maxDistance, groups, NX_ALL_SHAPES);
}

bool rayGetContact(uint32_t groups, const vector3& origin, const vector3& direction, float maxDistance,
                   ContactElement& contact) {
  return RayCastHitInfo(W(origin), W(direction), maxDistance, contact, groups, NX_ALL_SHAPES);
}

// "rayGetContact" with numbers and vector3 objects, without the binding
// library's call and conversions (the same ones: the groups as an integer,
// the reach as a number); anything else goes to its function.
int FastRayGetContact(lua_State* L) {
  // lua_type is used because lua_isnumber would also accept numeric strings; those calls take the
  // wrapped path at the end.
  if (lua_gettop(L) == 4 && lua_type(L, 1) == LUA_TNUMBER && lua_type(L, 4) == LUA_TNUMBER) {
    const vector3* origin = scriptfast::ExactInstance<vector3>(L, 2);
    const vector3* direction = origin ? scriptfast::ExactInstance<vector3>(L, 3) : nullptr;
    if (direction) {
      ContactElement c;
      const bool hit = rayGetContact(uint32_t(lua_tointeger(L, 1)), *origin, *direction, float(lua_tonumber(L, 4)), c);
      // The results must keep the order the bound function gives, the return value and then the
      // contact, and the contact is pushed on a miss too.
      lua_pushboolean(L, hit);
      scriptfast::PushValue(L, c);
      return 2;
    }
  }
  return scriptfast::CallWrapped(L);
}

bool rayDetectDist(uint32_t groups, const vector3& origin, const vector3& direction, float maxDistance,
                   float& distance) {
  ContactElement c;
  const bool hit = rayGetContact(groups, origin, direction, maxDistance, c);
  // The depth is copied whether or not the ray hit, so a script should test the first result
  // before using it. The two functions below do the same with the point and normal.
  distance = c.depth;
  return hit;
}

bool rayDetectDistPos(uint32_t groups, const vector3& origin, const vector3& direction, float maxDistance,
                      float& distance, vector3& point) {
  ContactElement c;
  const bool hit = rayGetContact(groups, origin, direction, maxDistance, c);
  distance = c.depth;
  point = c.pos;
  return hit;
}

bool rayDetectDistPosNorm(uint32_t groups, const vector3& origin, const vector3& direction, float maxDistance,
                          float& distance, vector3& point, vector3& normal) {
  ContactElement c;
  const bool hit = rayGetContact(groups, origin, direction, maxDistance, c);
  distance = c.depth;
  point = c.pos;
  normal = c.normal;
  return hit;
}

// ---- way points ----------------------------------------------------------------------

int getPathPointPosition(uint32_t i, vector3& position) {
  // On -1 the position argument is not written.
  if (i >= g_WayPoints.size() || !g_WayPoints[i].enabled) return -1;
  const Vec3& p = g_WayPoints[i].position;
  position = vector3(p.x, p.y, p.z);
  return 1;
}

// The linked way point nearest to this one; link entries that name no way
// point are skipped.
int getPathPointNeighbour(uint32_t i) {
  if (i >= g_WayPoints.size() || !g_WayPoints[i].enabled) return -1;
  const WayPoint& w = g_WayPoints[i];
  float best = std::numeric_limits<float>::max();
  int result = -1;
  for (uint16_t link : w.links) {
    if (link >= g_WayPoints.size()) continue;
    const Vec3 d = g_WayPoints[link].position - w.position;
    // Squared distances order points the same way as real ones and save the root: links at offsets
    // (3, 4, 0) and (0, 0, 6) compare as 25 and 36, so the first wins. On a tie the earlier link
    // stays, and without a valid link the answer is -1.
    const float distSq = d.x * d.x + d.y * d.y + d.z * d.z;
    if (distSq < best) {
      best = distSq;
      result = link;
    }
  }
  return result;
}

int getNearestPathPoint(const vector3& position, int32_t excluded) {
  float best = std::numeric_limits<float>::max();
  int result = -1;
  for (size_t k = 0; k < g_WayPoints.size(); ++k) {
    // A negative value such as -1 excludes nothing, because it matches no index.
    if (int32_t(k) == excluded) continue;
    const Vec3& p = g_WayPoints[k].position;
    const float distSq = vector3(p.x, p.y, p.z).distSq(position);
    // The first candidate is taken whatever its distance, so -1 comes back only when there is no
    // point left to consider. The enabled flag is not tested here.
    if (result == -1 || distSq < best) {
      best = distSq;
      result = int(k);
    }
  }
  return result;
}

}  // namespace

namespace {

vector3 ScriptBodyRootColliderPos(uint32_t nak) {
  const D3DXVECTOR3 p = GetDynamicBodyRootColliderPos(int32_t(nak));
  return vector3(p.x, p.y, p.z);
}

void ScriptSetDynamicCanDamage(uint32_t nak, bool value) { SetDynamicCanDamage(int32_t(nak), value); }

}  // namespace

void RegisterBodyScriptFunctions(lua_State* L) {
  using namespace luabind;
  module(L)[def("GetDynamicBodyRootColliderPos", &ScriptBodyRootColliderPos),
            def("SetDynamicCanDamage", &ScriptSetDynamicCanDamage)];
  // pure_out_value(_n) removes the nth C++ parameter from the Lua call and returns it as an extra
  // result, so rayDetectDistPosNorm takes four arguments and gives hit, distance, point and
  // normal.
  module(L)[def("MeshAttachToActorShape", &MeshAttachToActorShape), def("isIncorrectNumber", &isIncorrectNumber),
            def("LocalToWorldVec", &InBodyFrame<ActorLocalToWorldVec>),
            def("WorldToLocalVec", &InBodyFrame<ActorWorldToLocalVec>),
            def("LocalToWorldPos", &InBodyFrame<ActorLocalToWorldPos>),
            def("WorldToLocalPos", &InBodyFrame<ActorWorldToLocalPos>),
            def("vec3TransformCoordByBodyRotation", &vec3TransformCoordByBodyRotation),
            def("vec3TransformCoordByYXZ", &vec3TransformCoordByYXZ),
            def("getNearestPathPoint", &getNearestPathPoint), def("getPathPointNeighbour", &getPathPointNeighbour),
            def("getPathPointPosition", &getPathPointPosition, pure_out_value(_2)),
            def("rayGetContact", &rayGetContact, pure_out_value(_5)),
            def("rayDetectDistPosNorm", &rayDetectDistPosNorm,
                pure_out_value(_5) + pure_out_value(_6) + pure_out_value(_7)),
            def("rayDetectDistPos", &rayDetectDistPos, pure_out_value(_5) + pure_out_value(_6)),
            def("rayDetectDist", &rayDetectDist, pure_out_value(_5)), def("rayDetect", &rayDetect),
            def("dynBodyAddForceAtPos", &dynBodyAddForceAtPos),
            def("dynBodyAddForceAtRelPos", &dynBodyAddForceAtRelPos),
            def("dynBodySetVelocity", &dynBodySetVelocity), def("dynBodyDisable", &dynBodyDisable),
            def("dynBodyEnable", &dynBodyEnable), def("isDynBodyEnabled", &isDynBodyEnabled)];
  // This has to follow the registration above, since it wraps the global function that def has
  // just created.
  scriptfast::WrapGlobalFunction(L, "rayGetContact", FastRayGetContact);
}
