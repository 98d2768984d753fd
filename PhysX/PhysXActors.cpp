/*
 * Helpers that walk an actor's shape array to set groups and flags, gather bounds, copy the shapes
 * into a new actor, or build and attach a collision skeleton. They keep no state of their own;
 * only CreateSceneJoint reads a global, the game's physics object, for its scene.
 * CreateActorCCDSkeleton makes a skeleton and SetActorCCDSkeleton puts it on the shapes, so they
 * run in that order. Lengths stay in metres except in the bounds functions, which multiply their
 * result by 100.
 */
#include "PhysX/PhysXActors.h"

#include <cmath>
#include <memory>

#include "PhysX/PhysX.h"
#include "Misc/BehaviourLog.h"

// D3DX keeps each axis in a row, the SDK in a column, so in.m[0][1] lands in out.m[1][0]. Scale is
// carried over as it is: a scaled matrix has to go through NormalizeMatrixAxes first to give a
// pure rotation.
NxMat33 MatrixToNxMat33(const D3DXMATRIX& in) {
  NxMat33 out;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out.m[r][c] = in.m[c][r];
  return out;
}

// Lengths carry no sign, so a mirrored axis reports a positive scale: the row (0, -3, 4) gives 5.
void GetMatrixAxisScales(const D3DXMATRIX& m, D3DXVECTOR3& out) {
  float s[3];
  for (int r = 0; r < 3; ++r) s[r] = std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]);
  out = D3DXVECTOR3(s[0], s[1], s[2]);
}

void NormalizeMatrixAxes(D3DXMATRIX& m) {
  for (int r = 0; r < 3; ++r) {
    float len = std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]);
    // Dividing a zero row by its length would fill it with NaN.
    if (len > 0)
      for (int c = 0; c < 3; ++c) m.m[r][c] /= len;
  }
}

void SetActorShapesGroup(NxActor* actor, NxCollisionGroup group) {
  // Setting a shape's own group again changes nothing (NxShape::setGroup);
  // the actor knows when all its shapes are in the group already (ragdolls
  // that follow their animation set their bodies' group every frame).
  if (!actor || actor->shapesInGroup(group)) return;
  for (NxU32 i = actor->getNbShapes(); i-- > 0;) actor->getShapes()[i]->setGroup(group);
}

void SetActorShapeFlag(NxActor* actor, NxShapeFlag flag, bool value, int shapeIndex) {
  if (!actor) return;
  NxU32 n = actor->getNbShapes();
  // -1 is the only negative index with a meaning; any other one falls through both branches and
  // changes nothing. With three shapes, 0 to 2 are accepted.
  if (shapeIndex == -1) {
    for (NxU32 i = n; i-- > 0;) actor->getShapes()[i]->setFlag(flag, value);
  } else if (shapeIndex >= 0 && NxU32(shapeIndex) < n) {
    actor->getShapes()[shapeIndex]->setFlag(flag, value);
  }
}

NxActor* DuplicateActor(NxActor* actor, int mode) {
  if (!actor) return nullptr;
  // Owns the shape descriptors. desc.shapes below holds only raw pointers to them, so this vector
  // must live until createActor has returned.
  std::vector<std::unique_ptr<NxShapeDesc>> descs;
  for (NxU32 i = 0; i < actor->getNbShapes(); ++i) {
    NxShape* s = actor->getShapes()[i];
    std::unique_ptr<NxShapeDesc> d;
    // is() gives null when the shape is of another type, so the chain picks the one matching
    // descriptor class. A shape that matches no branch leaves d null and is left out of the copy.
    if (auto* box = static_cast<NxBoxShape*>(s->is(NX_SHAPE_BOX))) {
      auto b = std::make_unique<NxBoxShapeDesc>();
      box->saveToDesc(*b);
      d = std::move(b);
    } else if (auto* cap = static_cast<NxCapsuleShape*>(s->is(NX_SHAPE_CAPSULE))) {
      auto c = std::make_unique<NxCapsuleShapeDesc>();
      cap->saveToDesc(*c);
      d = std::move(c);
    } else if (auto* cvx = static_cast<NxConvexShape*>(s->is(NX_SHAPE_CONVEX))) {
      auto c = std::make_unique<NxConvexShapeDesc>();
      cvx->saveToDesc(*c);
      d = std::move(c);
    } else if (auto* sph = static_cast<NxSphereShape*>(s->is(NX_SHAPE_SPHERE))) {
      auto c = std::make_unique<NxSphereShapeDesc>();
      sph->saveToDesc(*c);
      d = std::move(c);
    } else if (auto* mesh = static_cast<NxTriangleMeshShape*>(s->is(NX_SHAPE_MESH))) {
      auto c = std::make_unique<NxTriangleMeshShapeDesc>();
      mesh->saveToDesc(*c);
      d = std::move(c);
    }
    if (d && d->isValid()) descs.push_back(std::move(d));
  }
  NxActorDesc desc;
  // With density 0 the mass of a dynamic copy comes from the saved body description, not from the
  // shapes' volume.
  desc.density = 0;
  for (auto& d : descs) desc.shapes.push_back(d.get());
  // Declared outside the branch because desc.body may point at it during createActor. When the
  // branch is not taken desc.body stays unset, which makes the copy static.
  NxBodyDesc body;
  if ((mode == 0 || mode == 1) && actor->isDynamic()) {
    actor->saveBodyToDesc(body);
    if (mode == 1) body.flags |= NX_BF_KINEMATIC;
    desc.body = &body;
  }
  return actor->getScene().createActor(desc);
}

NxCCDSkeleton* CreateActorCCDSkeleton(NxActor* actor) {
  if (!actor || actor->getNbShapes() == 0) return nullptr;
  NoteBehaviourStarted("physics", "ccd skeleton");
  NxBounds3 all;
  // Merges the world bounds of the shapes at their present pose, so the skeleton's size depends on
  // how the actor is turned when this is called.
  for (NxU32 i = 0; i < actor->getNbShapes(); ++i) {
    NxBounds3 b;
    actor->getShapes()[i]->getWorldBounds(b);
    all.combine(b);
  }
  NxVec3 h = (all.max - all.min) * 0.5f;
  NxVec3 e = h * 0.05f;
  NxVec3 corners[8];
  // The bits of k choose the signs: 4 for x, 2 for y, 1 for z, so corner 5 is (+x, -y, +z).
  // kTriangles indexes the corners in this order, and the two must change together. An actor 2 m
  // wide has h.x = 1 and e.x = 0.05.
  for (int k = 0; k < 8; ++k)
    corners[k] = NxVec3((k & 4) ? e.x : -e.x, (k & 2) ? e.y : -e.y, (k & 1) ? e.z : -e.z);
  // Two triangles per box face.
  static const NxU32 kTriangles[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                       2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
  NxSimpleTriangleMesh mesh;
  mesh.numVertices = 8;
  mesh.numTriangles = 12;
  mesh.pointStrideBytes = sizeof(NxVec3);
  mesh.triangleStrideBytes = 3 * sizeof(NxU32);
  mesh.points = corners;
  mesh.triangles = kTriangles;
  mesh.flags = NX_MF_FLIPNORMALS;
  return actor->getScene().getPhysicsSDK().createCCDSkeleton(mesh);
}

void SetActorCCDSkeleton(NxActor* actor, NxCCDSkeleton* skeleton) {
  if (!actor || !skeleton) return;
  for (NxU32 i = actor->getNbShapes(); i-- > 0;) actor->getShapes()[i]->setCCDSkeleton(skeleton);
}

void GetActorWorldBounds(NxActor* actor, float out[6]) {
  NxMat34 pose;
  pose.id();
  if (actor) pose = actor->getGlobalPose();
  GetActorWorldBounds(actor, pose, out);
}

// Starts from an inverted box so that the first shape replaces both ends. With no shapes the start
// values remain, and the scaling by 100 overflows them to +infinity for the minimum and -infinity
// for the maximum.
void GetActorWorldBounds(NxActor* actor, const NxMat34& pose, float out[6]) {
  float mn[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
  float mx[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
  if (actor)
    for (NxU32 i = actor->getNbShapes(); i-- > 0;) {
      NxBounds3 b;
      actor->getShapes()[i]->getWorldBounds(b, pose);
      for (int a = 0; a < 3; ++a) {
        if (b.min[a] < mn[a]) mn[a] = b.min[a];
        if (b.max[a] > mx[a]) mx[a] = b.max[a];
      }
    }
  for (int a = 0; a < 3; ++a) {
    out[a] = mn[a] * 100.0f;
    out[3 + a] = mx[a] * 100.0f;
  }
}

// kind only decides whether a joint is made at all; it is not passed on, and the joint's type
// comes from the descriptor.
NxJoint* CreateSceneJoint(int kind, const NxJointDesc* desc) {
  if (!desc || kind < 0 || kind > 2) return nullptr;
  Physics* p = g_Physics;
  if (!p || !p->m_scene) return nullptr;
  return p->m_scene->createJoint(*desc);
}

// Judges the contact by the first point of its stream alone. A body of 400 J closing fast enough
// gives 20; one of 10 J gives 0.5, which is below 1 and so returns 0.
float BodyImpactDamage(NxActor& body, NxContactPair& pair, const NxVec3& targetPosition) {
  if (!body.isDynamic() || body.readBodyFlag(NX_BF_KINEMATIC)) return 0;
  NxContactStreamIterator it(pair.stream);
  // The iterator has to step to a pair, then a patch, then a point before getPoint is valid; a
  // stream without points gives no damage.
  if (!it.goNextPair() || !it.goNextPatch() || !it.goNextPoint()) return 0;
  const NxVec3 point = it.getPoint();
  const NxVec3 v = body.getPointVelocity(point);
  NxVec3 d = targetPosition - point;
  // A contact exactly at the target leaves d zero, so the dot product below is 0 and no damage
  // results.
  if (d.magnitude() > 0) d.normalize();
  if (v.dot(d) <= 0.1f) return 0;
  const float damage = body.computeKineticEnergy() * 0.05f;
  return damage >= 1 ? damage : 0;
}
