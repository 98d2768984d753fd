/*
 * Carries positions, directions and poses between the engine's data and the physics SDK, and uses
 * these conversions to build a zone's static actor and to drive kinematic model bodies. Positions
 * are usually scaled on the way, while rotations are only transposed. The helpers for an actor's
 * own frame do not scale: they expect and return physics units.
 */
#include "PhysX/PhysUnits.h"

#include <cmath>

#include "Misc/Services.h"
#include "PhysX/PhysX.h"

void ToPhysXUnits(Vec3& out, const Vec3& in) { out = Vec3(in.x * 0.01f, in.y * 0.01f, in.z * 0.01f); }
void FromPhysXUnits(Vec3& out, const Vec3& in) { out = Vec3(in.x * 100.0f, in.y * 100.0f, in.z * 100.0f); }
void CopyVec3(Vec3& out, const Vec3& in) { out = in; }
NxVec3 ToPhysXUnits(const Vec3& in) { return NxVec3(in.x * 0.01f, in.y * 0.01f, in.z * 0.01f); }
Vec3 FromPhysXUnits(const NxVec3& in) { return Vec3(in.x * 100.0f, in.y * 100.0f, in.z * 100.0f); }

namespace {
// Changes only the type, never the scale; world positions need ToPhysXUnits instead.
NxVec3 Nx(const Vec3& v) { return NxVec3(v.x, v.y, v.z); }
Vec3 V(const NxVec3& v) { return Vec3(v.x, v.y, v.z); }
}  // namespace

Vec3 ActorWorldToLocalVec(const NxActor& actor, const Vec3& v) {
  // A rotation's transpose is its inverse, so nothing has to be inverted.
  return V(actor.getGlobalOrientation().multiplyByTranspose(Nx(v)));
}

Vec3 ActorLocalToWorldVec(const NxActor& actor, const Vec3& v) { return V(actor.getGlobalOrientation() * Nx(v)); }

Vec3 ActorWorldToLocalPos(const NxActor& actor, const Vec3& p) {
  const NxMat34 pose = actor.getGlobalPose();
  // The translation comes off before the turn here and goes on after it in the opposite function;
  // another order would not undo the pose.
  return V(pose.M.multiplyByTranspose(Nx(p) - pose.t));
}

Vec3 ActorLocalToWorldPos(const NxActor& actor, const Vec3& p) {
  const NxMat34 pose = actor.getGlobalPose();
  return V(pose.M * Nx(p) + pose.t);
}

void MatrixToNxMat33(NxMat33& out, const D3DXMATRIX& in) {
  // Row-vector and column-vector matrices hold the same turn transposed: in._12 lands in
  // out.m[1][0].
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out.m[r][c] = in.m[c][r];
}

void MatrixToNxMat34(NxMat34& out, const D3DXMATRIX& in) {
  MatrixToNxMat33(out.M, in);
  out.t = NxVec3(in._41 * 0.01f, in._42 * 0.01f, in._43 * 0.01f);
}

void NxMat34ToMatrixUnscaled(D3DXMATRIX& out, const NxMat34& in) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out.m[r][c] = in.M.m[c][r];
    out.m[r][3] = 0;
  }
  out._41 = in.t.x;
  out._42 = in.t.y;
  out._43 = in.t.z;
  out._44 = 1;
}

void NxMat34ToMatrix(D3DXMATRIX& out, const NxMat34& in) {
  NxMat34ToMatrixUnscaled(out, in);
  out._41 *= 100.0f;
  out._42 *= 100.0f;
  out._43 *= 100.0f;
}

NxActor* CreatePropertyZoneActor(NxScene& scene, const PropertyZoneBox& zone, int boxCount) {
  if (zone.freeByte) return nullptr;
  // Sized once up front because the actor descriptor keeps pointers to the elements, which growing
  // the vector could leave dangling. It must also outlive createActor. A negative count gives no
  // boxes.
  std::vector<NxBoxShapeDesc> boxes(boxCount > 0 ? boxCount : 0);
  NxActorDesc desc;
  for (NxBoxShapeDesc& b : boxes) {
    b.shapeFlags = NX_SF_VISUALIZATION;
    b.dimensions = ToPhysXUnits(zone.size);
    desc.shapes.push_back(&b);
  }
  D3DXMATRIX rotation;
  D3DXMatrixRotationYawPitchRoll(&rotation, zone.yaw, zone.pitch, zone.roll);
  MatrixToNxMat33(desc.globalPose.M, rotation);
  desc.globalPose.t = ToPhysXUnits(zone.position);
  return scene.createActor(desc);
}

void SetNakModelActorPosition(int model, const Vec3& position, const D3DXMATRIX& orientation) {
  Physics* p = g_Physics;
  if (!p || model < 0 || (size_t)model >= p->m_modelBodies.size()) return;
  NxActor* actor = p->m_modelBodies[model].actor;
  if (!actor || !actor->isDynamic()) return;
  if (CallService(g_App.physicsLevel.nakModelPhysicsLocked, model)) return;
  // The move calls below are meant for kinematic bodies; one driven by forces is left to the
  // simulation.
  if (!actor->readBodyFlag(NX_BF_KINEMATIC)) return;
  actor->moveGlobalPosition(ToPhysXUnits(position));
  NxMat33 rot;
  MatrixToNxMat33(rot, orientation);
  actor->moveGlobalOrientation(rot);
  NxBounds3 bounds;  // starts empty
  for (NxU32 i = 0; i < actor->getNbShapes(); ++i) {
    NxBounds3 b;
    actor->getShapes()[i]->getWorldBounds(b);
    // Grows to enclose every shape, in physics units; an actor without shapes hands on the empty
    // box.
    bounds.combine(b);
  }
  CallService(g_App.physicsLevel.nakModelSyncFromBody, model, bounds);
}
