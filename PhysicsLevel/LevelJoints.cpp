// The level start's placed-model bodies and the joints between them, and the
// joint slots of the scene's placed-model physics records.
#include <cmath>
#include <cstring>

#include "Misc/SharedState.h"
#include "Platform/LittleEndian.h"
#include "PhysicsLevel/BodySave.h"
#include "PhysX/BodyServices.h"
#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysUnits.h"
#include "PhysX/PhysX.h"
#include "PhysX/PhysXActors.h"
#include "load3d/Scene.h"
#include "persons/Model.h"
#include "persons/NakModel.h"

namespace {

// Radians per degree. Joint records on disk hold degrees, while D3DX and the joint descriptors
// take radians.
constexpr float kDegrees = 0.017453292f;

// Models of these kinds get no body from CreateLevelDynamicBodies; meeting one just switches
// m_vehiclesOn on.
bool IsVehicleKind(uint32_t k) { return k == 10 || k == 12 || k == 13; }
// Kind 11 and kinds 15 to 19 are passed over without a body. Kind 14 lies between the two tests
// and does get one.
bool HasNoBody(uint32_t k) { return k == 11 || (k >= 15 && k <= 19); }

// The placed model's rotation (yaw, pitch, roll of its angles).
D3DXMATRIX ModelRotation(const NakModel& m) {
  D3DXMATRIX r;
  D3DXMatrixRotationYawPitchRoll(&r, m.angles.y, m.angles.x, m.angles.z);
  return r;
}

// The limit is in radians, so callers must convert: a slot limit of 90 arrives here as about
// 1.5708.
void SetLimit(NxJointLimitDesc& l, float radians) {
  l.value = radians;
  l.restitution = 0;
  l.hardness = 0.5f;
}

}  // namespace

// A bad model index, a bad slot number or a record too short gives back the default slot, which
// callers recognise by its used field. The fields must be read in exactly the order WriteJointSlot
// writes them.
JointSlot ReadJointSlot(int32_t n, int s) {
  JointSlot j;
  if (n < 0 || size_t(n) >= g_Scene.nakPhysics.size() || s < 0 || s >= kJointSlots) return j;
  const std::vector<uint8_t>& record = g_Scene.nakPhysics[size_t(n)];
  // The whole slot must be present: slot 2 needs a record of at least three slot sizes.
  if (record.size() < size_t(s + 1) * kJointSlotSize) return j;
  le::Reader in(record.data() + size_t(s) * kJointSlotSize, kJointSlotSize);
  j.used = in.u8();
  // Three padding bytes follow a lone byte, so linked starts at byte 4 of the slot and anchor at
  // byte 12.
  in.skip(3);
  j.linked = in.i32();
  j.kind = in.u8();
  in.skip(3);
  in.vec3(j.anchor);
  in.vec3(j.angles);
  // In memory the angles are radians but the limits stay in degrees. CreateLevelJoints converts
  // the limits itself, so converting them here too would shrink them twice.
  j.angles = Vec3(j.angles.x * kDegrees, j.angles.y * kDegrees, j.angles.z * kDegrees);
  j.motorVelocity = in.f32();
  j.motorForce = in.f32();
  j.motorFreeSpin = in.f32();
  for (float& l : j.limits) l = in.f32();
  j.world = in.u8();
  j.breakable = in.u8();
  in.skip(2);
  j.breakForce = in.f32();
  j.breakTorque = in.f32();
  return j;
}

// The inverse of ReadJointSlot, turning the angles back into degrees. It does no range check: the
// caller's record must already hold s + 1 whole slots.
void WriteJointSlot(uint8_t* record, int s, const JointSlot& j) {
  le::Writer out;
  out.u8(j.used);
  out.raw("\0\0\0", 3);
  out.i32(j.linked);
  out.u8(j.kind);
  out.raw("\0\0\0", 3);
  out.vec3(j.anchor);
  out.vec3(Vec3(j.angles.x / kDegrees, j.angles.y / kDegrees, j.angles.z / kDegrees));
  out.f32(j.motorVelocity);
  out.f32(j.motorForce);
  out.f32(j.motorFreeSpin);
  for (float l : j.limits) out.f32(l);
  out.u8(j.world);
  out.u8(j.breakable);
  out.raw("\0\0", 2);
  out.f32(j.breakForce);
  out.f32(j.breakTorque);
  // Brings the data to exactly one slot, zero-filled at the end, so the copy below neither reads
  // past the writer's buffer nor runs into the next slot.
  out.data().resize(kJointSlotSize, 0);
  std::memcpy(record + size_t(s) * kJointSlotSize, out.data().data(), kJointSlotSize);
}

bool NakModelBodyIsStatic(const NakModel& m, const Model& model) {
  return m.shapeSwitch1 || model.modelKind == 0 || model.modelKind == 1;
}

// False also comes back for a bad index or a missing model, so it does not prove that the model
// has a dynamic body.
bool NakModelBodyIsStatic(int32_t n) {
  if (n < 0 || size_t(n) >= g_NakModels.models.size()) return false;
  const NakModel& m = g_NakModels.models[size_t(n)];
  const Model* model = m.model == -1 ? nullptr : GetModel(m.model);
  return model && NakModelBodyIsStatic(m, *model);
}

// Must run before CreateLevelJoints, which looks the bodies up by model number.
void CreateLevelDynamicBodies(Physics& physics) {
  physics.m_vehiclesOn = false;
  // The per-model table covers every placed model of the level (the physics
  // object may be made before the scene is read).
  if (physics.m_modelBodies.size() < g_NakModels.models.size()) physics.m_modelBodies.resize(g_NakModels.models.size());
  for (size_t i = 0; i < g_NakModels.models.size(); ++i) {
    NakModel& m = g_NakModels.models[i];
    const int32_t n = int32_t(i);
    // Reset ahead of the tests below, so a model that is skipped does not keep a body number from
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
    if (NakModelBodyIsStatic(m, *model)) {
      made = body->createNakModelBody(n, 0, true, desc, false, true);
    } else {
      // A scene byte of 255 keeps the body off the hardware setting that other dynamic bodies take
      // from m_hwUse.
      const int hardware = m.sceneByte == 255 ? 0 : int(physics.m_hwUse[0]);
      made = body->createNakModelBody(n, hardware, false, desc, m.shapeSwitch2 != 0, true);
      if (made) {
        NxActor* a = body->actor();
        if (m.shapeSwitch2) {
          a->raiseBodyFlag(NX_BF_KINEMATIC);
          physics.m_modelBodies[i].kinematicRotation = Vec3(1.5707964f, 1.5707964f, 0);
        }
        // A model with neither dynamic flag still gets a dynamic actor, but a kinematic one:
        // forces do not move it, yet it can be an end of a joint, which a static actor cannot in
        // CreateLevelJoints.
        if (!m.dynamic && !m.dynamic2) a->raiseBodyFlag(NX_BF_KINEMATIC);
        if (!m.visible || !m.drawFlag) {
          a->raiseActorFlag(NX_AF_DISABLE_COLLISION);
          a->raiseActorFlag(NX_AF_DISABLE_RESPONSE);
        }
      }
    }
    // After a failed creation the body is still owned here; after a successful one it belongs to
    // the physics object's list.
    if (!made) delete body;
  }
  // In game mode 4 the placed tools are bodies too, so that the tools manager's
  // look finds them.
  if (GameMode == 4) CallService(g_App.tools.createPlacedToolBodies);
}

// Goes through the joint slots of every model that has a body. All bodies must exist by now,
// because a slot may link to a model with a higher index than its own.
void CreateLevelJoints(Physics& physics) {
  for (size_t i = 0; i < g_NakModels.models.size(); ++i) {
    const int32_t n = int32_t(i);
    GameDynamicBody* body = FindModelBody(n);
    if (!body || !body->actor()) continue;
    const NakModel& m = g_NakModels.models[i];
    for (int s = 0; s < kLevelJointSlots; ++s) {
      const JointSlot slot = ReadJointSlot(n, s);
      // The linked index must be valid even for a joint to the world, since this test comes before
      // the world flag is looked at.
      if (!slot.used || slot.linked < 0 || size_t(slot.linked) >= g_NakModels.models.size()) continue;
      NxActor* first = body->actor();
      // A null second actor means the world to PhysX. It stays null for a world slot and also when
      // the linked model has no body.
      NxActor* second = nullptr;
      if (!slot.world)
        if (GameDynamicBody* other = FindModelBody(slot.linked)) second = other->actor();

      const D3DXMATRIX rotation = ModelRotation(m);
      // The anchor is stored relative to the model, in centimetres. With an unturned model at x =
      // 500, an anchor of x = 100 becomes 600 in the world, and 6 metres when handed to the joint.
      D3DXVECTOR3 anchor(slot.anchor.x, slot.anchor.y, slot.anchor.z);
      D3DXVec3TransformCoord(&anchor, &anchor, &rotation);
      anchor += D3DXVECTOR3(m.position.x, m.position.y, m.position.z);
      // The axis starts as up, is turned by the slot's angles and then by the model's rotation;
      // swapping the two turns gives another axis. With an unturned model, a slot pitch of 90
      // degrees lays it along +Z.
      D3DXVECTOR3 axis(0, 1, 0);
      if (slot.kind != 0) {
        D3DXMATRIX link;
        D3DXMatrixRotationYawPitchRoll(&link, slot.angles.y, slot.angles.x, slot.angles.z);
        D3DXVec3TransformNormal(&axis, &axis, &link);
        D3DXVec3TransformNormal(&axis, &axis, &rotation);
        D3DXVec3Normalize(&axis, &axis);
      }

      // Made anew for each slot, so flags and limits from one joint do not leak into the next.
      NxFixedJointDesc fixed;
      NxSphericalJointDesc spherical;
      NxRevoluteJointDesc revolute;
      NxJointDesc* desc = nullptr;
      switch (slot.kind) {
        case 0: desc = &fixed; break;
        case 1:
          spherical.flags = NX_SJF_TWIST_LIMIT_ENABLED | NX_SJF_SWING_LIMIT_ENABLED | NX_SJF_TWIST_SPRING_ENABLED |
                            NX_SJF_SWING_SPRING_ENABLED;
          // Limits 0 and 1 bound the twist from low to high; limit 2 is the swing.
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
          // A velocity of zero leaves the motor off, and the slot's force and free-spin values
          // then have no effect.
          if (slot.motorVelocity != 0) {
            revolute.flags |= NX_RJF_MOTOR_ENABLED;
            revolute.motor.velTarget = slot.motorVelocity;
            revolute.motor.maxForce = slot.motorForce;
            revolute.motor.freeSpin = int(slot.motorFreeSpin) != 0;
          }
          revolute.projectionDistance = 0.15f;
          revolute.projectionMode = NX_JPM_POINT_MINDIST;
          desc = &revolute;
          break;
        default: continue;  // 17 and 18 are the vehicles' wheel joints
      }
      // The actors must be set before the anchor and axis, because the global setters convert
      // these into each actor's own frame.
      desc->actor[0] = first;
      desc->actor[1] = second;
      NxJointDesc_SetGlobalAnchor(*desc, NxVec3(anchor.x * 0.01f, anchor.y * 0.01f, anchor.z * 0.01f));
      NxJointDesc_SetGlobalAxis(*desc, NxVec3(axis.x, axis.y, axis.z));
      // Drops a model linked to itself as well as a descriptor the SDK would refuse.
      if (!desc->isValid() || first == second) continue;
      if (!first->isDynamic() || (second && !second->isDynamic())) continue;
      NxJoint* joint = CreateSceneJoint(slot.kind == 0 ? 0 : 2, desc);
      if (!joint) continue;
      // Both ends are marked, and just for joints that were really created.
      if (i < physics.m_modelBodies.size()) physics.m_modelBodies[i].marks[0] = 1;
      if (second && size_t(slot.linked) < physics.m_modelBodies.size())
        physics.m_modelBodies[size_t(slot.linked)].marks[0] = 1;
      if (slot.breakable) joint->setBreakable(slot.breakForce * 0.01f, slot.breakTorque * 0.01f);
    }
  }
}
