// The level start's placed-model bodies and the joints between them, and the
// joint slots of the scene's placed-model physics records.
#include <cmath>
#include <cstring>

#include "Platform/LittleEndian.h"
#include "PhysX/BodyServices.h"
#include "PhysX/DynamicBody.h"
#include "PhysX/PhysUnits.h"
#include "PhysX/PhysX.h"
#include "PhysX/PhysXActors.h"
#include "load3d/Scene.h"
#include "persons/Model.h"
#include "persons/NakModel.h"

namespace {

// Multiplying by this turns degrees into radians and dividing turns them back: 90 becomes about
// 1.5708.
constexpr float kDegrees = 0.017453292f;

// The bits travel through memcpy because a joint record is plain bytes, with no promise of float
// alignment, and a pointer cast would break the aliasing rules.
float F32(const uint8_t* p) {
  const uint32_t u = le::load_u32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
// Inverse of F32: the bits are stored unchanged, so a value written here reads back exactly.
void PutF32(uint8_t* p, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  le::store_u32(p, u);
}

// CreateLevelDynamicBodies makes no body for these kinds, but one of them in the level switches
// m_vehiclesOn on.
bool IsVehicleKind(uint32_t k) { return k == 10 || k == 12 || k == 13; }
// These kinds are passed over without any side effect. Kind 14 is in neither list and does get a
// body.
bool HasNoBody(uint32_t k) { return k == 11 || (k >= 15 && k <= 19); }

// The placed model's rotation (yaw, pitch, roll of its angles).
D3DXMATRIX ModelRotation(const NakModel& m) {
  D3DXMATRIX r;
  // D3DX takes yaw (y), pitch (x) and roll (z) in that order, so the arguments are not in x, y, z
  // order.
  D3DXMatrixRotationYawPitchRoll(&r, m.angles.y, m.angles.x, m.angles.z);
  return r;
}

// The angle must already be in radians, while the slot's limits are in degrees, so callers
// multiply by kDegrees first.
void SetLimit(NxJointLimitDesc& l, float radians) {
  l.value = radians;
  l.restitution = 0;
  l.hardness = 0.5f;
}

}  // namespace

// A bad model number, a bad slot number or a record too short for the slot gives back an untouched
// default JointSlot instead of an error.
JointSlot ReadJointSlot(int32_t n, int s) {
  JointSlot j;
  if (n < 0 || size_t(n) >= g_Scene.nakPhysics.size() || s < 0 || s >= kJointSlots) return j;
  const std::vector<uint8_t>& record = g_Scene.nakPhysics[size_t(n)];
  // Slots lie back to back, so slot s is readable only when the record holds s + 1 whole slots.
  if (record.size() < size_t(s + 1) * kJointSlotSize) return j;
  const uint8_t* p = record.data() + size_t(s) * kJointSlotSize;
  j.used = p[0];
  j.linked = int32_t(le::load_u32(p + 4));
  j.kind = p[8];
  j.anchor = Vec3(F32(p + 12), F32(p + 16), F32(p + 20));
  // Angles are turned into radians here, but the three limits below stay in degrees, because
  // CreateLevelJoints compares them with -180 and 180.
  j.angles = Vec3(F32(p + 24) * kDegrees, F32(p + 28) * kDegrees, F32(p + 32) * kDegrees);
  j.motorVelocity = F32(p + 36);
  j.motorForce = F32(p + 40);
  j.motorFreeSpin = F32(p + 44);
  for (int i = 0; i < 3; ++i) j.limits[i] = F32(p + 48 + 4 * i);
  j.world = p[60];
  j.breakable = p[61];
  j.breakForce = F32(p + 64);
  j.breakTorque = F32(p + 68);
  return j;
}

// Nothing is checked here: the caller must pass a slot number of at least 0 and a record with room
// for s + 1 slots.
void WriteJointSlot(uint8_t* record, int s, const JointSlot& j) {
  uint8_t* p = record + size_t(s) * kJointSlotSize;
  // Clearing first gives the bytes between the fields a fixed value of zero.
  std::memset(p, 0, kJointSlotSize);
  p[0] = j.used;
  le::store_u32(p + 4, uint32_t(j.linked));
  p[8] = j.kind;
  // The order follows the byte offsets that ReadJointSlot uses: entry 0 goes to 12, entry 6
  // (motorVelocity) to 36 and entry 9 (the first limit) to 48. Angles go back to degrees.
  const float v[] = {j.anchor.x, j.anchor.y, j.anchor.z, j.angles.x / kDegrees, j.angles.y / kDegrees,
                     j.angles.z / kDegrees, j.motorVelocity, j.motorForce, j.motorFreeSpin,
                     j.limits[0], j.limits[1], j.limits[2]};
  for (int i = 0; i < 12; ++i) PutF32(p + 12 + 4 * i, v[i]);
  p[60] = j.world;
  p[61] = j.breakable;
  PutF32(p + 64, j.breakForce);
  PutF32(p + 68, j.breakTorque);
}

void CreateLevelDynamicBodies(Physics& physics) {
  physics.m_vehiclesOn = false;
  // The per-model table covers every placed model of the level (the physics
  // object may be made before the scene is read).
  if (physics.m_modelBodies.size() < g_NakModels.models.size())
    physics.m_modelBodies.resize(g_NakModels.models.size());
  for (size_t i = 0; i < g_NakModels.models.size(); ++i) {
    NakModel& m = g_NakModels.models[i];
    const int32_t n = int32_t(i);
    // Reset ahead of the tests below, so that a model they skip does not keep a body number from
    // before.
    m.physicsBody = -1;
    if (!m.active || m.noBody || m.model == -1 || !m.visible) continue;
    const Model* model = GetModel(m.model);
    if (!model) continue;
    const uint32_t kind = model->modelKind;
    if (IsVehicleKind(kind)) {
      physics.m_vehiclesOn = true;
      continue;
    }
    if (HasNoBody(kind)) continue;
    auto* body = new GameDynamicBody;
    NxActorDesc desc;
    bool made;
    // These models take the simple path: hardware is 0, the third argument is true, and no
    // kinematic or collision flags are raised afterwards.
    if (m.shapeSwitch1 || kind == 0 || kind == 1) {
      made = body->createNakModelBody(n, 0, true, desc, false, true);
    } else {
      const int hardware = m.sceneByte == 255 ? 0 : int(physics.m_hwUse[0]);
      made = body->createNakModelBody(n, hardware, false, desc, m.shapeSwitch2 != 0, true);
      if (made) {
        NxActor* a = body->actor();
        if (m.shapeSwitch2) {
          a->raiseBodyFlag(NX_BF_KINEMATIC);
          physics.m_modelBodies[i].kinematicRotation = Vec3(1.5707964f, 1.5707964f, 0);
        }
        // A model marked neither dynamic nor dynamic2 is kinematic: it pushes others but forces do
        // not move it. Raising the flag twice is harmless, as raiseBodyFlag ignores a flag that is
        // already up.
        if (!m.dynamic && !m.dynamic2) a->raiseBodyFlag(NX_BF_KINEMATIC);
        if (!m.visible || !m.drawFlag) {
          a->raiseActorFlag(NX_AF_DISABLE_COLLISION);
          a->raiseActorFlag(NX_AF_DISABLE_RESPONSE);
        }
      }
    }
    // Only a failed body is freed here; a finished one is looked up again through FindModelBody
    // when the joints are made.
    if (!made) delete body;
  }
  // Placed items get bodies of their own only in a game mode this program never
  // runs in.
}

// Must run after CreateLevelDynamicBodies, since both ends of a joint are found through the
// models' bodies.
void CreateLevelJoints(Physics& physics) {
  for (size_t i = 0; i < g_NakModels.models.size(); ++i) {
    const int32_t n = int32_t(i);
    GameDynamicBody* body = FindModelBody(n);
    if (!body || !body->actor()) continue;
    const NakModel& m = g_NakModels.models[i];
    for (int s = 0; s < kLevelJointSlots; ++s) {
      const JointSlot slot = ReadJointSlot(n, s);
      // The linked number must lie inside the model table even for a slot tied to the world, which
      // otherwise does not use the linked body.
      if (!slot.used || slot.linked < 0 || size_t(slot.linked) >= g_NakModels.models.size()) continue;
      NxActor* first = body->actor();
      // Stays null for a world slot and also when the linked model has no body; PhysX then ties
      // the first actor to the fixed world.
      NxActor* second = nullptr;
      if (!slot.world)
        if (GameDynamicBody* other = FindModelBody(slot.linked)) second = other->actor();

      const D3DXMATRIX rotation = ModelRotation(m);
      // The anchor is stored in the model's own space, so it is rotated first and moved by the
      // model's position second.
      D3DXVECTOR3 anchor(slot.anchor.x, slot.anchor.y, slot.anchor.z);
      D3DXVec3TransformCoord(&anchor, &anchor, &rotation);
      anchor += D3DXVECTOR3(m.position.x, m.position.y, m.position.z);
      // The axis starts as straight up, is turned by the slot's angles and then by the model's
      // rotation. Kind 0 has no use for a turned axis and keeps (0, 1, 0).
      D3DXVECTOR3 axis(0, 1, 0);
      if (slot.kind != 0) {
        D3DXMATRIX link;
        D3DXMatrixRotationYawPitchRoll(&link, slot.angles.y, slot.angles.x, slot.angles.z);
        D3DXVec3TransformNormal(&axis, &axis, &link);
        D3DXVec3TransformNormal(&axis, &axis, &rotation);
        D3DXVec3Normalize(&axis, &axis);
      }

      // All three descriptors live outside the switch because desc points at one of them until the
      // joint is created.
      NxFixedJointDesc fixed;
      NxSphericalJointDesc spherical;
      NxRevoluteJointDesc revolute;
      NxJointDesc* desc = nullptr;
      switch (slot.kind) {
        case 0:
          desc = &fixed;
          break;
        case 1:
          spherical.flags = NX_SJF_TWIST_LIMIT_ENABLED | NX_SJF_SWING_LIMIT_ENABLED | NX_SJF_TWIST_SPRING_ENABLED |
                            NX_SJF_SWING_SPRING_ENABLED;
          SetLimit(spherical.twistLimit.low, slot.limits[0] * kDegrees);
          SetLimit(spherical.twistLimit.high, slot.limits[1] * kDegrees);
          SetLimit(spherical.swingLimit, slot.limits[2] * kDegrees);
          spherical.twistSpring.damper = 1.0f;
          spherical.swingSpring.damper = 1.0f;
          spherical.projectionDistance = 0.15f;
          spherical.projectionMode = NX_JPM_POINT_MINDIST;
          desc = &spherical;
          break;
        case 2:
          // Limits of -180 and 180 degrees leave the hinge free.
          if (!(std::fabs(slot.limits[0] + 180.0f) <= 0.001f && std::fabs(slot.limits[1] - 180.0f) <= 0.001f)) {
            revolute.flags |= NX_RJF_LIMIT_ENABLED;
            SetLimit(revolute.limit.low, slot.limits[0] * kDegrees);
            SetLimit(revolute.limit.high, slot.limits[1] * kDegrees);
          }
          revolute.flags |= NX_RJF_SPRING_ENABLED;
          revolute.spring.damper = 1.0f;
          if (slot.motorVelocity != 0) {
            revolute.flags |= NX_RJF_MOTOR_ENABLED;
            revolute.motor.velTarget = slot.motorVelocity;
            revolute.motor.maxForce = slot.motorForce;
            // The stored float is cut to an integer first, so 0.5 counts as no free spin.
            revolute.motor.freeSpin = int(slot.motorFreeSpin) != 0;
          }
          revolute.projectionDistance = 0.15f;
          revolute.projectionMode = NX_JPM_POINT_MINDIST;
          desc = &revolute;
          break;
        default:
          continue;  // 17 and 18 are the vehicles' wheel joints
      }
      desc->actor[0] = first;
      desc->actor[1] = second;
      // Positions are scaled by 0.01 into metres, so 250 becomes 2.5. The axis is a direction and
      // is not scaled.
      NxJointDesc_SetGlobalAnchor(*desc, NxVec3(anchor.x * 0.01f, anchor.y * 0.01f, anchor.z * 0.01f));
      NxJointDesc_SetGlobalAxis(*desc, NxVec3(axis.x, axis.y, axis.z));
      // A model linked to itself would give the same actor twice, so that slot is dropped.
      if (!desc->isValid() || first == second) continue;
      if (!first->isDynamic() || (second && !second->isDynamic())) continue;
      NxJoint* joint = CreateSceneJoint(slot.kind == 0 ? 0 : 2, desc);
      if (!joint) continue;
      // Both ends are marked as jointed, each only if the table reaches that far.
      if (i < physics.m_modelBodies.size()) physics.m_modelBodies[i].marks[0] = 1;
      if (second && size_t(slot.linked) < physics.m_modelBodies.size())
        physics.m_modelBodies[size_t(slot.linked)].marks[0] = 1;
      if (slot.breakable) joint->setBreakable(slot.breakForce * 0.01f, slot.breakTorque * 0.01f);
    }
  }
}
