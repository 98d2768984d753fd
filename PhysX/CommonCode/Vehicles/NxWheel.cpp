/*
 * Builds vehicle wheels on an actor and advances them each step. createWheel chooses between two
 * kinds: NxWheel1 makes its own capsule, friction material and optional convex hull, and works out
 * drive force, grip and roll in tick; NxWheel2 passes torque, brake and steering on to an SDK
 * wheel shape. NxWheel1::tick uses up the contact data gathered since the last tick and clears it
 * at the end, so contacts must be recorded anew before each call.
 */
#include "PhysX/CommonCode/Vehicles/NxWheel.h"

#include <cmath>
#include <cstdio>

#include "PhysX/CommonCode/Stream.h"
#include "PhysX/Nx/NxCooking.h"

namespace {

constexpr float kTwoPi = 6.2831855f;

// Declared ahead because createWheel needs it, while its body stands at the end of the file after
// the slot it uses.
NxMaterial* SharedWheelShapeMaterial(NxScene& scene);

}  // namespace

// Steering about y followed by a half turn about x. The half turn points the shape's y axis down
// in the body: at angle 0, (0, 1, 0) becomes (0, -1, 0).
NxMat33 WheelShapeRotation(float angle) {
  NxMat33 d, r;
  d.id();
  d.m[1][1] = d.m[2][2] = -1;
  r.rotY(angle);
  return d * r;
}

std::vector<NxVec3> WheelApproximationPoints(WheelDesc& desc) {
  uint32_t n = desc.wheelApproximation;
  std::vector<NxVec3> points;
  if (n == 0) return points;
  const bool lowerHalf = (desc.flags & NX_WF_BUILD_LOWER_HALF) != 0;
  // The lower half needs an odd count to have a point at the very bottom and equal numbers on both
  // sides. The raised count is written back, so the caller's desc changes, for example from 4 to
  // 5.
  if (lowerHalf && n % 2 == 0) desc.wheelApproximation = ++n;
  const float step = lowerHalf ? kTwoPi / float(2 * n) : kTwoPi / float(n);
  const float r = desc.wheelRadius, w = desc.wheelWidth;
  points.reserve(2 * n);
  for (uint32_t k = 0; k < n; ++k) {
    // For n = 5 the step is 36 degrees and the indices are 0, 1, 2, 8, 9, that is 0, 36, 72, -72
    // and -36 degrees. All have positive y, which WheelShapeRotation then turns downwards.
    const uint32_t index = !lowerHalf || k <= n / 2 ? k : k + n;
    const float a = float(index) * step;
    // Each angle gives a point on both sides, at -w and +w, so the hull is twice wheelWidth wide.
    points.push_back(NxVec3(r * std::sin(a), r * std::cos(a), -w));
    points.push_back(NxVec3(r * std::sin(a), r * std::cos(a), w));
  }
  return points;
}

// Returns a wheel allocated with new, or null without a body or when a needed shape or material
// cannot be made.
NxWheel* NxWheel::createWheel(NxActor* body, WheelDesc& desc) {
  if (!body) return nullptr;
  if (desc.flags & NX_WF_USE_WHEELSHAPE) {
    NxScene& scene = body->getScene();
    scene.getPhysicsSDK().reportUnsupportedOnce(
        "vehicle wheel shape", "A vehicle wheel on an SDK wheel shape is kept but not simulated", __FILE__, __LINE__);
    NxWheelShapeDesc shape;
    shape.localPose.M.rotY(1.5707964f);
    shape.localPose.t = desc.position;
    shape.materialIndex = SharedWheelShapeMaterial(scene)->getMaterialIndex();
    shape.radius = desc.wheelRadius;
    shape.suspensionTravel = desc.wheelSuspension;
    // Stiffens the spring for short travel: suspension 0.2 and radius 0.3 give 0.5 / 0.2 = 2.5.
    // Without suspension the factor is 0 and so is the spring.
    const float k = desc.wheelSuspension != 0 ? (desc.wheelSuspension + desc.wheelRadius) / desc.wheelSuspension : 0;
    shape.suspension = NxSpringDesc(k * desc.springRestitution, k * desc.springDamping, k * desc.springBias);
    shape.inverseWheelMass = 0.1f;
    NxShape* s = body->createShape(shape);
    if (!s || !s->isWheel()) return nullptr;
    s->setGroup(16);
    auto* w = new NxWheel2;
    w->body = body;
    w->wheelShape = s->isWheel();
    w->nakIndex = desc.nakIndex;
    w->wheelFlags = desc.flags;
    return w;
  }
  auto* w = new NxWheel1;
  if (!w->create(body, desc)) {
    delete w;
    return nullptr;
  }
  return w;
}

bool NxWheel1::create(NxActor* body, WheelDesc& desc) {
  scene = &body->getScene();
  nakIndex = desc.nakIndex;
  const NxMat33 rotation = WheelShapeRotation(0);
  if (desc.wheelApproximation != 0) {
    std::vector<NxVec3> points = WheelApproximationPoints(desc);
    NxConvexMeshDesc mesh;
    mesh.numVertices = NxU32(points.size());
    mesh.pointStrideBytes = 12;
    mesh.points = points.data();
    mesh.flags = NX_CF_COMPUTE_CONVEX;
    MemoryWriteBuffer cooked;
    // A failed cooking fails the wheel, but a convex mesh or shape that cannot be created only
    // leaves wheelConvex unset; setAngle tests for that.
    if (!NxCookConvexMesh(mesh, cooked)) return false;
    MemoryReadBuffer in(cooked.data, cooked.currentSize);
    if (NxConvexMesh* convex = scene->getPhysicsSDK().createConvexMesh(in)) {
      NxConvexShapeDesc shape;
      shape.meshData = convex;
      shape.localPose.M = rotation;
      shape.localPose.t = desc.position;
      if (NxShape* s = body->createShape(shape)) {
        s->userData = this;
        wheelConvex = s->isConvexMesh();
      }
    }
  }
  const float k = desc.wheelSuspension != 0 ? (desc.wheelSuspension + desc.wheelRadius) / desc.wheelSuspension : 0;
  NxSpringDesc spring(k * desc.springRestitution, k * desc.springDamping, k * desc.springBias);
  NxMaterialDesc m;
  m.dynamicFriction = desc.frontFriction;
  m.staticFriction = 2.0f;
  m.restitution = 0;
  m.dynamicFrictionV = desc.sideFriction;
  m.staticFrictionV = 4 * desc.sideFriction;
  // The plain friction values act along x, the rolling direction, and the V values across it, so
  // grip forwards and sideways can differ.
  m.dirOfAnisotropy = NxVec3(1, 0, 0);
  m.flags = NX_MF_ANISOTROPIC;
  m.frictionCombineMode = NX_CM_MULTIPLY;
  m.restitutionCombineMode = NX_CM_AVERAGE;
  m.spring = &spring;
  material = scene->createMaterial(m);
  if (!material) return false;
  NxCapsuleShapeDesc capsule;
  capsule.radius = desc.wheelRadius;
  capsule.height = desc.wheelSuspension;
  // A swept capsule stands for a sphere moved along its positive y axis. The half turn in the
  // rotation makes that sweep go down, as suspension travel.
  capsule.flags = NX_SWEPT_SHAPE;
  capsule.materialIndex = material->getMaterialIndex();
  capsule.localPose.M = rotation;
  // Below a travel of 1 the capsule is lowered by half the travel, 0.4 giving 0.2; from 1 on it is
  // lowered by the wheel radius.
  capsule.localPose.t = desc.position + (desc.wheelSuspension >= 1 ? NxVec3(0, -desc.wheelRadius, 0)
                                                                  : NxVec3(0, -desc.wheelSuspension / 2, 0));
  NxShape* s = body->createShape(capsule);
  if (!s || !s->isCapsule()) return false;
  wheelCapsule = s->isCapsule();
  s->userData = this;
  userData = desc.userData;
  wheelFlags = desc.flags & 0xF;
  wheelRadius = desc.wheelRadius;
  wheelWidth = desc.wheelWidth;
  suspension = desc.wheelSuspension;
  position = desc.position;
  frontFriction = desc.frontFriction;
  sideFriction = desc.sideFriction;
  return true;
}

NxWheel1::~NxWheel1() {
  // create can fail before the material exists, so it is tested first.
  if (material && scene) scene->releaseMaterial(*material);
}

void NxWheel1::tick(bool handBrake, float motorTorque, float brakePedal, float dt) {
  const bool braked = handBraked(handBrake);
  if ((wheelFlags & NX_WF_ACCELERATED) && !braked && touchedActor) {
    NxActor& body = wheelCapsule->getActor();
    // A steerable wheel pushes along its own x axis, which setAngle has turned; a fixed wheel
    // pushes along the body's.
    NxVec3 d = (wheelFlags & (NX_WF_STEERABLE_INPUT | NX_WF_STEERABLE_AUTO)) ? wheelCapsule->getGlobalOrientation().getColumn(0)
                                                                            : body.getGlobalOrientation().getColumn(0);
    d.normalize();
    // Torque over radius gives the force at the contact: 300 / 0.3 = 1000. A dynamic body
    // underneath gets the opposite push.
    const NxVec3 force = d * (motorTorque / wheelRadius);
    body.addForceAtPos(force, contactPoint, NX_FORCE, true);
    if (touchedActor->isDynamic()) touchedActor->addForceAtPos(-force, contactPoint, NX_FORCE, true);
  }
  if (braked) {
    material->setDynamicFrictionV(1.0f);
    material->setStaticFrictionV(4.0f);
    material->setDynamicFriction(0.4f);
    material->setStaticFriction(1.0f);
  } else {
    // Blends from sideFriction at pedal 0 to 1 at pedal 1: with sideFriction 0.2 and pedal 0.5 it
    // is 0.5 + 0.1 = 0.6, and the static value is 2.4. All four values are rewritten here, so
    // nothing of the hand brake's grip remains.
    const float c = brakePedal + (1 - brakePedal) * sideFriction;
    material->setDynamicFrictionV(c);
    material->setDynamicFriction(frontFriction);
    material->setStaticFrictionV(4 * c);
    material->setStaticFriction(2.0f);
  }
  // Without a contact the point is put at full travel: height 0, suspension 0.2 and radius 0.3
  // give -0.5.
  if (!touchedActor) contactPointLocal = NxVec3(position.x, position.y - suspension - wheelRadius, position.z);
  if (braked) {
    rollRate = 0;
  } else if (touchedActor) {
    // Revolutions per second: a speed of 6.28 on a radius of 0.5 gives about 2. The angle is in
    // radians, hence the factor of two pi below.
    const float r = relativeVelocity / (kTwoPi * wheelRadius);
    if (std::fabs(rollRate - r) > 1) std::printf("pfff\n");
    rollRate = r;
    rollAngle += r * dt * kTwoPi;
  } else {
    rollRate *= 0.99f;
    rollAngle += rollRate;
  }
  // A NaN or infinite angle restarts at 0. fmod keeps the sign, so -0.5 is lifted to about 5.78;
  // the last test catches a tiny negative angle that rounds up to the full turn.
  rollAngle = std::isfinite(rollAngle) ? std::fmod(rollAngle, kTwoPi) : 0.0f;
  if (rollAngle < 0) rollAngle += kTwoPi;
  if (rollAngle >= kTwoPi) rollAngle = 0;
  // Cleared so that a wheel leaving the ground is not driven by an old contact in the next tick.
  touchedActor = nullptr;
  relativeVelocity = 0;
}

NxVec3 NxWheel1::getWheelPos() const { return wheelCapsule->getLocalPosition(); }

void NxWheel1::setAngle(float angle) {
  steerAngle = angle;
  const NxMat33 r = WheelShapeRotation(angle);
  wheelCapsule->setLocalOrientation(r);
  // The hull must turn with the capsule, or the two shapes of one wheel would point in different
  // directions.
  if (wheelConvex) wheelConvex->setLocalOrientation(r);
}

NxMat34 NxWheel1::getWheelPose() const {
  NxMat33 roll;
  roll.rotX(-rollAngle);
  // The roll is applied first, then the steering, and the wheel's centre is set one radius above
  // the contact point.
  return NxMat34(wheelCapsule->getLocalOrientation() * roll, contactPoint + NxVec3(0, wheelRadius, 0));
}

float NxWheel1::getRpm() const { return std::fabs(rollRate * 60); }

void NxWheel2::tick(bool handBrake, float motorTorque, float brakePedal, float) {
  const bool braked = handBrake && (wheelFlags & NX_WF_AFFECTED_BY_HANDBRAKE);
  if (wheelFlags & NX_WF_ACCELERATED) wheelShape->setMotorTorque(motorTorque);
  // The hand brake replaces the pedal's torque instead of adding to it; a half-pressed pedal gives
  // 250.
  wheelShape->setBrakeTorque(braked ? 1000.0f : brakePedal * 500.0f);
}

NxVec3 NxWheel2::getWheelPos() const { return wheelShape->getLocalPosition(); }
void NxWheel2::setAngle(float angle) { wheelShape->setSteerAngle(-angle); }
float NxWheel2::getRpm() const { return std::fabs(wheelShape->getAxleSpeed()); }

// The wheel shape is not simulated: its pose is the shape's at full
// suspension travel, turned by its steering angle.
NxMat34 NxWheel2::getWheelPose() const {
  NxMat34 pose = wheelShape->getGlobalPose();
  NxMat33 steer;
  steer.rotY(wheelShape->getSteerAngle());
  pose.M = pose.M * steer;
  pose.t -= pose.M.getColumn(1) * wheelShape->getRadius();
  return pose;
}

// Returns the pointer by reference, so a caller can replace or clear the shared material as well
// as read it.
NxMaterial*& WheelShapeMaterialSlot() {
  static NxMaterial* material = nullptr;
  return material;
}

namespace {

// Creates the frictionless material on first use and hands out the same one while the slot stays
// set.
NxMaterial* SharedWheelShapeMaterial(NxScene& scene) {
  NxMaterial*& slot = WheelShapeMaterialSlot();
  if (!slot) {
    NxMaterialDesc m;
    m.flags = NX_MF_DISABLE_FRICTION;
    m.frictionCombineMode = NX_CM_AVERAGE;
    m.restitutionCombineMode = NX_CM_AVERAGE;
    slot = scene.createMaterial(m);
  }
  return slot;
}

}  // namespace
