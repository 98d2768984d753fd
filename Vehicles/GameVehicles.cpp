/*
 * Turns placed models of the vehicle kinds into physics vehicles, lets the hero get in and out of
 * them, and drives, draws and finally wrecks them. The records form one table with the same index
 * as the placed models, and each vehicle's actor points back at its record, so the table may only
 * be resized while no vehicle exists. CreateVehicles makes the bodies first and the joints between
 * them afterwards. Each frame ControlVehicles first feeds a vehicle its controls and then copies
 * the poses of body and wheels to their models, while the simulation step is a separate service.
 * Physics works in metres and the models in units of a centimetre, hence the factors 100 and 0.01
 * throughout.
 */
#include "Vehicles/GameVehicles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Boxes/Profiler/profilerManager.h"
#include "Control/GameMgr.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "PhysX/BodyServices.h"
#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysUnits.h"
#include "PhysX/PhysX.h"
#include "PhysX/PhysXActors.h"
#include "PhysicsLevel/PhysXUtils.h"
#include "Sound/Sound.h"
#include "persons/Model.h"
#include "persons/NakModel.h"

// Index of the vehicle the hero sits in, -1 for none; it counts in the record table and in the
// placed models alike. The functions here change it together with heroInVehicle.
int32_t currentVehicle = -1;
bool heroInVehicle = false;

namespace {

// Time on the game clock for which a vehicle takes no controls after the hero gets in.
constexpr float kEntryDelay = 1.5f;
constexpr float kDegrees = 0.017453292f;
constexpr uint32_t kWheelKind = 11;
constexpr uint8_t kRearWheelJoint = 17, kSteeredWheelJoint = 18, kRevoluteJoint = 2;

bool IsVehicleKind(uint32_t k) { return k == 10 || k == 12 || k == 13; }

// A wheel's radius: half the height of its model's vertices' bounding box, in
// metres (the mesh format holds no radius).
float WheelRadius(const Model& m) {
  float low = 0, high = 0;
  bool any = false;
  for (const D3DXVECTOR3& p : m.restPositions) {
    // The first vertex sets both ends, so the height is right even for a mesh that lies wholly
    // above or below zero: y from 10 to 80 gives 35 units, or 0.35 m. Without vertices the result
    // is 0, and AddWheels skips such a wheel.
    low = any ? std::min(low, p.y) : p.y;
    high = any ? std::max(high, p.y) : p.y;
    any = true;
  }
  return (high - low) * 0.5f * 0.01f;
}

// Null for an index outside the table, so an unset link of -1 can be passed in. The pointer is
// good only until the model table is resized.
NakModel* Instance(int32_t i) {
  return i >= 0 && size_t(i) < g_NakModels.models.size() ? &g_NakModels.models[size_t(i)] : nullptr;
}

NxScene* Scene() { return g_Physics ? g_Physics->m_scene : nullptr; }

float GameTime() {
  GameClock* clock = GetGameClock();
  return clock ? clock->current : 0.0f;
}

// The rotation part of a placed model's world matrix (row vectors) as a
// physics orientation; its rotation angles while the physics scene has not
// set the matrix yet.
NxMat33 InstanceRotation(const NakModel& m) {
  D3DXMATRIX world = NakModelWorld(m);
  if (std::fabs(D3DXMatrixDeterminant(&world)) < 1e-6f)
    D3DXMatrixRotationYawPitchRoll(&world, m.angles.y, m.angles.x, m.angles.z);
  NxMat34 pose;
  MatrixToNxMat34(pose, world);
  return pose.M;
}

D3DXVECTOR3 ToWorld(const NxVec3& v) { return D3DXVECTOR3(v.x * 100, v.y * 100, v.z * 100); }

// The centre is in metres but half is in world units: centre (2, 0, 1) with half 250 gives a box
// from (-50, -250, -150) to (450, 250, 350).
NxBounds3 BoxAround(const NxVec3& centre, float half) {
  NxBounds3 b;
  b.min = centre * 100 - NxVec3(half, half, half);
  b.max = centre * 100 + NxVec3(half, half, half);
  return b;
}

// The pose is passed on in metres and the bounds in world units. The box is a fixed cube around
// the centre, so it needs no update when the body turns.
void MoveInstance(int32_t n, const NxMat34& pose, float half) {
  const NxBounds3 b = BoxAround(pose.t, half);
  const float bounds[6] = {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z};
  SyncNakModelFromBody(n, pose, bounds);
}

// The hero out of the vehicle: no vehicle, riding flag clear, view back.
void EjectHero() {
  // For a vehicle that is already gone: unlike LeaveVehicle this neither asks whether the hero may
  // leave nor moves him to an exit point.
  currentVehicle = -1;
  heroInVehicle = false;
  CallUpwardOnce(g_App.hero.setHeroRiding, false);
  CallUpwardOnce(g_App.hero.leaveVehicleView);
}

// Must run before a record is overwritten, because the handles are kept only there.
void ReleaseSounds(VehicleRecord& r) {
  for (int h : r.sounds.handles)
    if (h >= 0) StopSound(h);
}

void PlayAtVehicle(const VehicleSounds& s, int handle, int flags, bool restart) {
  if (handle < 0) return;
  const VehicleRecord* r = s.record;
  // The position is read from the body at each call, so a sound started again later is placed
  // where the vehicle is by then. Without a body no position is passed.
  if (r && r->vehicle && r->vehicle->body) {
    const Vec3 at = FromPhysXUnits(r->vehicle->body->getGlobalPosition());
    PlaySound3D(handle, flags, restart, &at);
  } else {
    PlaySound3D(handle, flags, restart, nullptr);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Sounds
// ---------------------------------------------------------------------------
void VehicleSounds::playStart() { PlayAtVehicle(*this, handles[VS_START], 0, true); }
void VehicleSounds::playStop() { PlayAtVehicle(*this, handles[VS_STOP], 0, true); }
void VehicleSounds::playIdle() { PlayAtVehicle(*this, handles[VS_IDLE], 1, false); }
void VehicleSounds::playCruise() { PlayAtVehicle(*this, handles[VS_G1CRUISE], 1, false); }
void VehicleSounds::playGear() {
  stopAllExcept(handles[VS_G1]);
  PlayAtVehicle(*this, handles[VS_G1], 0, false);
}
void VehicleSounds::stopIdle() {
  if (handles[VS_IDLE] >= 0) StopSound(handles[VS_IDLE]);
}
// Takes a sound handle, not a slot number. Empty slots hold -1 and are passed over.
void VehicleSounds::stopAllExcept(int handle) {
  for (int h : handles)
    if (h >= 0 && h != handle) StopSound(h);
}

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------
std::vector<VehicleRecord>& VehicleRecords() {
  // There is one table for the whole game, made on first use. The reference stays good, but a
  // resize would invalidate pointers to the records, and both the actors and the sounds hold such
  // pointers.
  static std::vector<VehicleRecord> records;
  return records;
}

VehicleRecord* VehicleRecordAt(int32_t index) {
  std::vector<VehicleRecord>& r = VehicleRecords();
  return index >= 0 && size_t(index) < r.size() ? &r[size_t(index)] : nullptr;
}

namespace {

Vehicle* VehicleAt(int32_t index) {
  VehicleRecord* r = VehicleRecordAt(index);
  return r && r->inUse ? r->vehicle : nullptr;
}

// The wheels of placed model i from its wheel joint slots.
void AddWheels(int32_t i, const NakModel& body, VehicleRecord& r, const WheelDesc& wheelTemplate, VehicleDesc& desc) {
  const NxMat33 rotation = InstanceRotation(body);
  // Counts the saved positions used up. They are handed out in slot order to accepted wheels only,
  // so a skipped slot does not consume one.
  size_t saved = 0;
  for (int s = 0; s < kLevelJointSlots; ++s) {
    const JointSlot slot = ReadJointSlot(i, s);
    if (!slot.used) continue;
    const NakModel* w = Instance(slot.linked);
    const Model* wm = w ? GetModel(w->model) : nullptr;
    // The joint slots also link other parts, such as hinged ones, so only models of the wheel kind
    // are taken.
    if (!wm || wm->modelKind != kWheelKind) continue;
    WheelDesc wheel = wheelTemplate;
    wheel.wheelRadius = WheelRadius(*wm);
    if (wheel.wheelRadius <= 0) continue;  // a wheel without vertices cannot roll
    wheel.frontFriction = 0.99f;
    wheel.sideFriction = 0.2f;
    if (r.savedWheelCount != 0) {
      // Saved positions replace the placed ones as soon as there are any. With 4 saved, a fifth
      // wheel would sit at the body's origin.
      wheel.position = saved < r.savedWheelCount ? r.savedWheelPositions[saved++] : NxVec3(0, 0, 0);
    } else {
      const NxVec3 offset(w->position.x - body.position.x, w->position.y - body.position.y,
                          w->position.z - body.position.z);
      // The transpose of a rotation is its inverse, so this turns the world offset into the body's
      // own frame and then into metres. For an unturned body at (1000, 0, 0) a wheel at (1150,
      // -40, 80) gets (1.5, -0.4, 0.8).
      wheel.position = rotation.multiplyByTranspose(offset) * 0.01f;
    }
    // Both kinds are driven and braked by the handbrake, but only the second answers the steering.
    // Each axle point keeps just the x of its wheels, and the last wheel of a kind decides it.
    if (slot.kind == kRearWheelJoint) {
      wheel.flags |= NX_WF_AFFECTED_BY_HANDBRAKE | NX_WF_ACCELERATED;
      desc.turnAxlePoint = NxVec3(wheel.position.x, 0, 0);
    } else if (slot.kind == kSteeredWheelJoint) {
      wheel.flags |= NX_WF_STEERABLE_INPUT | NX_WF_AFFECTED_BY_HANDBRAKE | NX_WF_ACCELERATED;
      desc.steerAxlePoint = NxVec3(wheel.position.x, 0, 0);
    }
    // Ties the physics wheel to its model, which SyncGameVehicle moves and DestroyGameVehicle
    // turns into a loose body.
    wheel.nakIndex = slot.linked;
    desc.wheels.push_back(wheel);
    g_NakModels.models[size_t(slot.linked)].visible = 1;
  }
}

void LoadSounds(const VehicleInfo& info, VehicleRecord& r) {
  // The sounds point back at the record that contains them, so the record has to be filled in its
  // final place in the table; a copy would still point at the old one.
  r.sounds.record = &r;
  const Vec3 origin(0, 0, 0);
  for (int k = 0; k < 5; ++k)
    r.sounds.handles[k] =
        info.sounds[k].empty() ? -1 : LoadSound(info.sounds[k].c_str(), 10, 10000, 0, true, &origin, 0, false, false);
}

}  // namespace

// Builds the vehicle for placed model i into record r. It returns false for models that are no
// vehicles, and r counts as in use only once the last step has succeeded.
bool CreateGameVehicle(int32_t i, VehicleRecord* r) {
  NakModel* m = Instance(i);
  if (!m || !r || !m->active || m->noBody || m->model == -1) return false;
  const Model* model = GetModel(m->model);
  NxScene* scene = Scene();
  if (!model || !IsVehicleKind(model->modelKind) || !scene) return false;
  VehicleInfo info;
  if (!VehicleInfosLoaded() || !FindVehicleInfo(VehicleNameOfMesh(model->name), info)) {
    r->cameraLocalPosition = NxVec3(0, 0, 0);
    return false;
  }
  VehicleDesc desc = info.vehicleDesc;
  r->cameraLocalPosition = info.cameraLocalPosition;
  r->boomRigidEmitters = info.boomRigidEmitters;
  r->boomParticleEmitters = info.boomParticleEmitters;
  r->camHLim = info.camHLim, r->camVLim = info.camVLim, r->camHRot = info.camHRot, r->camVRot = info.camVRot;
  r->cabin = info.cabin, r->doorLeft = info.doorLeft, r->doorRight = info.doorRight, r->cargo = info.cargo;
  NxActorDesc actor;
  NxBodyDesc body;
  body.mass = desc.mass;
  actor.body = &body;
  std::vector<int32_t> slots;
  if (!CreateShapeDescsFromColliders(m->model, D3DXVECTOR3(1, 1, 1), actor, &slots) || !actor.isValid()) {
    LOG_MSG(3, "Cant create vehicle because loaded actor descriptor is not valid");
    return false;
  }
  // slots[s] tells which collision box shape s was made from. Shapes from trigger boxes report
  // touches instead of blocking, which is what the trigger handlers at the end rely on.
  for (size_t s = 0; s < actor.shapes.size() && s < slots.size(); ++s) {
    const int32_t slot = slots[s];
    if (slot >= 0 && size_t(slot) < model->collisionBoxes.size() && model->collisionBoxes[size_t(slot)].trigger())
      actor.shapes[s]->shapeFlags |= NX_TRIGGER_ENABLE;
  }
  desc.shapes = actor.shapes;
  desc.position = NxVec3(m->position.x, m->position.y, m->position.z) * 0.01f;
  r->nakIndex = i;
  AddWheels(i, *m, *r, info.wheelTemplate, desc);
  LoadSounds(info, *r);
  // No motor or gears are passed on, whatever the settings hold.
  desc.motor = nullptr;
  desc.gears = nullptr;
  Vehicle* v = NxAllVehicles::createVehicle(scene, desc);
  if (!v) return false;
  NxActor* a = v->body;
  a->setGlobalOrientation(InstanceRotation(*m));
  // Speeds below these limits let the body fall asleep. PhysX compares velocities with them only
  // while the energy-based sleep test is off, hence the cleared flag.
  a->setSleepLinearVelocity(5.1f);
  a->setSleepAngularVelocity(5.1f);
  a->clearBodyFlag(NX_BF_ENERGY_SLEEP_TEST);
  SetActorShapesGroup(a, PSG_VEHICLE);
  a->setGroup(PAG_VEHICLE);
  // The contact handlers find the record through this pointer, so the record must stay where it is
  // as long as the actor lives.
  a->userData = r;
  // Enters the body under its model index, where CreateVehicleJoints and other code look actors
  // up. The table may still be too short for i.
  if (g_Physics->m_modelBodies.size() <= size_t(i)) g_Physics->m_modelBodies.resize(size_t(i) + 1);
  g_Physics->m_modelBodies[size_t(i)].actor = a;
  // Turns off contacts between the hero's capsule and this body, since SyncGameVehicle places him
  // inside it while he drives. The controller has to exist by now for this to take effect.
  if (g_Physics->m_heroController && g_Physics->m_heroController->getActor())
    scene->setActorPairFlags(*a, *g_Physics->m_heroController->getActor(), NX_IGNORE_PAIR);
  r->vehicle = v;
  r->inUse = true;
  return true;
}

void CreateVehicleJoints(int32_t a) {
  VehicleRecord* r = VehicleRecordAt(a);
  NxScene* scene = Scene();
  if (!r || !r->inUse || !r->vehicle || !r->vehicle->body || !scene) return;
  for (int s = 0; s < kLevelJointSlots; ++s) {
    const JointSlot slot = ReadJointSlot(a, s);
    // Only hinges to another model are made here: wheel slots have other kinds, and slots tied to
    // the world are left out.
    if (!slot.used || slot.kind != kRevoluteJoint || slot.world) continue;
    const NakModel* e = Instance(slot.linked);
    if (!e || size_t(slot.linked) >= g_Physics->m_modelBodies.size()) continue;
    NxActor* other = g_Physics->m_modelBodies[size_t(slot.linked)].actor;
    if (!other) continue;
    D3DXMATRIX rot, axisRot;
    D3DXMatrixRotationYawPitchRoll(&rot, e->angles.y, e->angles.x, e->angles.z);
    D3DXVECTOR3 anchor;
    const D3DXVECTOR3 local(slot.anchor.x, slot.anchor.y, slot.anchor.z);
    // The anchor is given in the linked model's own frame, so it is turned by that model's angles
    // and then shifted by its position. Anchor (50, 0, 0) on an unturned model at (200, 100, 0)
    // becomes (250, 100, 0), or (2.5, 1, 0) in metres.
    D3DXVec3TransformCoord(&anchor, &local, &rot);
    anchor += D3DXVECTOR3(e->position.x, e->position.y, e->position.z);
    D3DXMatrixRotationYawPitchRoll(&axisRot, slot.angles.y, slot.angles.x, slot.angles.z);
    D3DXVECTOR3 axis(0, 1, 0), turned;
    // The hinge axis starts as the vertical, is turned by the slot's angles and then by the
    // model's rotation. With all angles zero the part swings about the y axis, as a door does.
    D3DXVec3TransformNormal(&turned, &axis, &axisRot);
    D3DXVec3TransformNormal(&axis, &turned, &rot);
    D3DXVec3Normalize(&axis, &axis);
    NxRevoluteJointDesc j;
    j.actor[0] = other;
    j.actor[1] = r->vehicle->body;
    j.setGlobalAnchor(NxVec3(anchor.x, anchor.y, anchor.z) * 0.01f);
    j.setGlobalAxis(NxVec3(axis.x, axis.y, axis.z));
    j.flags |= NX_RJF_LIMIT_ENABLED | NX_RJF_SPRING_ENABLED;
    j.limit.low.value = slot.limits[0] * kDegrees;
    j.limit.high.value = slot.limits[1] * kDegrees;
    j.limit.low.hardness = j.limit.high.hardness = 0.5f;
    // With no stiffness the spring never pulls the part back to its target angle; the damper alone
    // slows the swing.
    j.spring.spring = 0;
    j.spring.damper = 1;
    j.spring.targetValue = 0;
    // Projection pulls the parts together again once they drift more than 0.15 m or about 5
    // degrees (0.0872 radians) from the joint.
    j.projectionMode = NX_JPM_POINT_MINDIST;
    j.projectionDistance = 0.15f;
    j.projectionAngle = 0.0872f;
    j.jointFlags = NX_JF_VISUALIZATION;
    NxJoint* joint = scene->createJoint(j);
    if (joint && slot.breakable) joint->setBreakable(slot.breakForce * 0.01f, slot.breakTorque * 0.01f);
    g_Physics->m_modelBodies[size_t(slot.linked)].marks[0] = 1;
  }
}

void CreateVehicles() {
  bool any = false;
  for (const NakModel& m : g_NakModels.models) {
    const Model* model = m.active ? GetModel(m.model) : nullptr;
    if (model && IsVehicleKind(model->modelKind)) any = true;
  }
  if (!any) return;
  std::vector<VehicleRecord>& records = VehicleRecords();
  // One record per placed model lets a model index serve as record index. When the size already
  // fits, existing vehicles are kept and only unused records are tried.
  if (records.size() != g_NakModels.models.size()) {
    // Actors point at their records: the table is only resized while empty.
    ReleaseAllGameVehicles();
    records.assign(g_NakModels.models.size(), VehicleRecord());
  }
  LoadVehicleInfos();
  // Most checks are left to CreateGameVehicle, which refuses models that are no vehicles; their
  // records simply stay unused.
  for (size_t i = 0; i < records.size(); ++i)
    if (!records[i].inUse) CreateGameVehicle(int32_t(i), &records[i]);
  // A separate pass, because a joint needs both actors and the linked one may itself be a vehicle
  // with a higher index.
  for (size_t i = 0; i < records.size(); ++i) CreateVehicleJoints(int32_t(i));
}

// ---------------------------------------------------------------------------
// Getting in and out
// ---------------------------------------------------------------------------
void SitInVehicle(int32_t v) {
  // Works as a toggle: while the hero is in a vehicle, the call makes him leave that one and v is
  // ignored.
  if (currentVehicle != -1) {
    LeaveVehicle(currentVehicle);
    return;
  }
  VehicleRecord* r = VehicleRecordAt(v);
  if (!r || !r->inUse || !r->vehicle) return;
  currentVehicle = v;
  heroInVehicle = true;
  r->entering = true;
  r->enterTime = GameTime();
  r->sounds.stopAllExcept(0);
  r->sounds.playStart();
  CallUpwardOnce(g_App.hero.enterVehicleView, r->camHLim, r->camVLim, r->camVRot, r->camHRot);
  // Releases all six directions of movement, as a body frozen in place could not be driven.
  if (NxActor* body = r->vehicle->body)
    for (NxBodyFlag f : {NX_BF_FROZEN_POS_X, NX_BF_FROZEN_POS_Y, NX_BF_FROZEN_POS_Z, NX_BF_FROZEN_ROT_X,
                         NX_BF_FROZEN_ROT_Y, NX_BF_FROZEN_ROT_Z})
      body->clearBodyFlag(f);
  CallUpwardOnce(g_App.hero.setHeroRiding, true);
}

void LeaveVehicle(int32_t v) {
  // The game can forbid leaving; the hero then stays in and nothing has changed yet.
  if (CallService(g_App.hero.dontLeaveVehicle)) return;
  currentVehicle = -1;
  heroInVehicle = false;
  VehicleRecord* r = VehicleRecordAt(v);
  if (!r) return;
  r->entering = false;
  r->enterTime = 0;
  if (r->vehicle && r->vehicle->body) {
    // The exit lies 2.5 m along the body's own z axis and 0.7 m below its origin, so it turns with
    // the vehicle. For an unturned body at (10, 1, 0) the hero is placed at world position (1000,
    // 30, 250).
    const NxVec3 exit = r->vehicle->body->getGlobalPose() * NxVec3(0, -0.7f, 2.5f);
    CallUpwardOnce(g_App.hero.setHeroRiding, false);
    CallUpwardOnce(g_App.personsWorld.placeMainHero, ToWorld(exit));
  }
  r->sounds.stopAllExcept(0);
  r->sounds.playStop();
  CallUpwardOnce(g_App.hero.leaveVehicleView);
}

// ---------------------------------------------------------------------------
// Per frame
// ---------------------------------------------------------------------------
void ControlGameVehicle(VehicleRecord& r, bool driven) {
  if (!r.inUse || !r.vehicle) return;
  const NakModel* m = Instance(r.nakIndex);
  // Destroying the vehicle resets r in place, so nothing after this may go on using its old
  // contents.
  if (m && m->hitPoints <= 0) {
    DestroyGameVehicle(r.nakIndex);
    return;
  }
  if (r.entering) {
    // A hero who got in at 20.0 has no control before 21.5. Until then the whole step is left out,
    // including the push on bodies ahead.
    if (GameTime() - r.enterTime < kEntryDelay) return;
    r.entering = false;
    r.enterTime = 0;
  } else if (currentVehicle == -1) {
    r.enterTime += getFrameTime();
  }
  // Cleared every frame, so a released key ends its effect at once. Actions 0 and 1 held together
  // cancel out, while with 2 and 3 together the later line wins and steering is -1.
  r.steering = 0;
  r.acceleration = 0;
  r.analogAcceleration = false;
  r.handBrake = false;
  if (driven) {
    auto held = [](int action) { return CallService(g_App.app.actionDown, action); };
    if (held(2)) r.steering = 1;
    if (held(3)) r.steering = -1;
    if (held(0) && !held(1)) r.acceleration = 1;
    if (held(1) && !held(0)) r.acceleration = -1;
  } else {
    // A vehicle nobody drives stands with its handbrake on.
    r.handBrake = true;
  }
  r.vehicle->control(r.steering, r.analogSteering, r.acceleration, r.analogAcceleration, r.handBrake);
  PushWithVehicle(r);
  // PushWithVehicle calls into other parts of the game, so the vehicle is tested again before its
  // speed is read.
  if (!driven || !r.vehicle) return;
  switch (EngineSoundForSpeed(r.vehicle->getDriveSpeed())) {
    case EngineSound::Idle:
      r.sounds.playIdle();
      break;
    case EngineSound::Gear:
      r.sounds.stopIdle();
      r.sounds.playGear();
      break;
    case EngineSound::Cruise:
      r.sounds.stopIdle();
      r.sounds.stopAllExcept(r.sounds.handles[VS_G1CRUISE]);
      r.sounds.playCruise();
      break;
  }
}

EngineSound EngineSoundForSpeed(float metresPerSecond) {
  // Both limits belong to the lower class: 0.5 is still Idle and 2.5 still Gear, while 2.6 is
  // Cruise.
  if (metresPerSecond <= 0.5f) return EngineSound::Idle;
  return metresPerSecond <= 2.5f ? EngineSound::Gear : EngineSound::Cruise;
}

void PushWithVehicle(VehicleRecord& r) {
  if (!r.vehicle || !r.vehicle->body) return;
  NxActor* body = r.vehicle->body;
  const NxVec3 v = body->getLinearVelocity();
  const float speed = v.magnitude();
  // A slow vehicle pushes nothing, and the test also keeps the division by speed below away from
  // zero.
  if (speed < 1.0f) return;
  NxSweepQueryHit hits[128];
  // Looks ahead along the path of the next 0.15 seconds: at 10 m/s that is 1.5 m. Only dynamic
  // shapes are reported, and at most 128 hits fit.
  const NxU32 n = body->linearSweep(v * 0.15f, NX_SF_DYNAMICS | NX_SF_ALL_HITS, nullptr, 128, hits);
  const float mass = body->getMass();
  for (NxU32 k = 0; k < n && k < 128; ++k) {
    if (!hits[k].hitShape) continue;
    NxActor& other = hits[k].hitShape->getActor();
    if (other.getGroup() == PAG_DYNAMIC_BODY) {
      // This impulse grows with speed: 1000 kg at 10 m/s gives 3000.
      if (GameDynamicBody* b = FindGameDynBody(&other)) b->requestBreak(v * (mass * 0.3f));
    } else if (other.getGroup() == PAG_CONTROLLER) {
      // Dividing by the speed leaves only the direction of v, so a person's push depends on the
      // mass alone: 1000 kg gives 200 at any speed.
      const NxVec3 push = v * (mass * 0.2f / speed);
      CallUpwardOnce(g_App.entity.vehicleHitsPerson, &other, ToWorld(hits[k].point),
                     D3DXVECTOR3(push.x, push.y, push.z));
    }
  }
}

namespace {

void DrawExtraModel(const VehicleExtraModel& e, const D3DXMATRIX& bodyWorld) {
  if (e.model == -1) return;
  D3DXMATRIX s, rot, t;
  D3DXMatrixScaling(&s, e.scale.x, e.scale.y, e.scale.z);
  D3DXMatrixRotationYawPitchRoll(&rot, e.rotate.y, e.rotate.x, e.rotate.z);
  D3DXMatrixTranslation(&t, e.offset.x, e.offset.y, e.offset.z);
  ModelDrawRequest request;
  request.modelIndex = e.model;
  // With row vectors the leftmost matrix acts first: the part is scaled, turned and offset in the
  // body's frame before the body's own placement applies.
  request.world = s * rot * t * bodyWorld;
  ModelDrawQueue().push_back(request);
}

}  // namespace

void SyncGameVehicle(VehicleRecord& r, bool driven) {
  if (!r.inUse || !r.vehicle || !r.vehicle->body) return;
  NakModel* m = Instance(r.nakIndex);
  if (!m) return;
  Vehicle& v = *r.vehicle;
  NxActor* body = v.body;
  for (const auto& w : v.wheels)
    if (NakModel* wm = Instance(w->nakIndex)) wm->drawFlag = m->drawFlag;
  const bool shown = m->drawFlag != 0;
  for (NxU32 k = 0; k < body->getNbShapes(); ++k) {
    NxShape* s = body->getShapes()[k];
    // These flags switch things off, so each should be the opposite of shown. A flag equal to
    // shown is therefore wrong, and only then is it set.
    for (NxShapeFlag f : {NX_SF_DISABLE_COLLISION, NX_SF_DISABLE_RAYCASTING, NX_SF_DISABLE_RESPONSE})
      if (s->getFlag(f) == shown) s->setFlag(f, !shown);
  }
  v.active = shown;
  // A hidden vehicle becomes kinematic, so gravity and contacts no longer move it.
  if (shown) body->clearBodyFlag(NX_BF_KINEMATIC);
  else body->raiseBodyFlag(NX_BF_KINEMATIC);
  const NxMat34 pose = body->getGlobalPose();
  MoveInstance(r.nakIndex, pose, 250);
  // When the driven vehicle has a cabin model, that is drawn in place of the body, and the wheels
  // below are hidden as well.
  const uint8_t visible = driven && r.cabin.model != -1 ? 0 : 1;
  m->visible = visible;
  D3DXMATRIX world;
  NxMat34ToMatrix(world, pose);
  if (driven) {
    DrawExtraModel(r.cabin, world);
  } else {
    DrawExtraModel(r.doorLeft, world);
    DrawExtraModel(r.doorRight, world);
    DrawExtraModel(r.cargo, world);
  }
  NxMat33 turn;
  // A quarter turn about the y axis, -90 degrees in radians, applied to the wheel models. The
  // wheel's position is taken from its own pose as it stands, without the body's.
  turn.rotY(-1.5707964f);
  for (const auto& w : v.wheels) {
    NakModel* wm = Instance(w->nakIndex);
    if (!wm) continue;
    const NxMat34 wheel = w->getWheelPose();
    MoveInstance(w->nakIndex, NxMat34(turn * pose.M * wheel.M, wheel.t), 100);
    wm->visible = visible;
  }
  if (driven) {
    // Repeated every frame so that the hero travels with the vehicle, at the camera point given in
    // the body's frame.
    CallUpwardOnce(g_App.personsWorld.placeMainHero, ToWorld(pose * r.cameraLocalPosition));
    CallUpwardOnce(g_App.hero.setHeroRiding, true);
  }
}

// Breaks a vehicle into loose dynamic bodies, one for each wheel and one for the wreck, and then
// frees its record. The wheels come first, while the vehicle still lists them.
void DestroyGameVehicle(int32_t i) {
  VehicleRecord* r = VehicleRecordAt(i);
  NxScene* scene = Scene();
  if (!r || !r->inUse || !r->vehicle || !scene) return;
  Vehicle* v = r->vehicle;
  NxActor* body = v->body;
  for (const auto& w : v->wheels) {
    NakModel* wm = Instance(w->nakIndex);
    if (!wm) continue;
    auto* piece = new GameDynamicBody;
    NxActorDesc desc;
    // A piece that gets its body lives on in the level after this function; one that fails is
    // deleted here.
    if (piece->createNakModelBody(w->nakIndex, 0, false, desc, false, true)) {
      NxMat34 pose;
      MatrixToNxMat34(pose, NakModelWorld(*wm));
      piece->actor()->setGlobalPose(pose);
    } else {
      delete piece;
    }
  }
  auto* wreck = new GameDynamicBody;
  NxActorDesc desc;
  // The wreck is first given an actor of its own, only to learn the right group. That actor is
  // then released and the vehicle's body takes its place, so the wreck keeps its shapes and pose.
  if (body && wreck->createNakModelBody(i, 0, false, desc, false, true)) {
    NxActor* made = wreck->actor();
    body->setGroup(made->getGroup());
    const NxMat34 pose = body->getGlobalPose();
    scene->releaseActor(*made);
    wreck->bindActor(body);
    body->setGlobalPose(pose);
    // The body now belongs to the wreck, and this has to be recorded before the vehicle is deleted
    // below.
    v->bodyHandedOver = true;
    // The wheel shapes go with the wheels.
    for (const auto& w : v->wheels)
      if (auto* w1 = dynamic_cast<NxWheel1*>(w.get())) {
        if (w1->wheelCapsule) body->releaseShape(*w1->wheelCapsule);
        if (w1->wheelConvex) body->releaseShape(*w1->wheelConvex);
        // The shapes are released, so the wheel must not keep pointers to them.
        w1->wheelCapsule = nullptr, w1->wheelConvex = nullptr;
      }
    // The entry must name the surviving body, not the actor released above.
    if (size_t(i) < g_Physics->m_modelBodies.size()) g_Physics->m_modelBodies[size_t(i)].actor = body;
  } else {
    delete wreck;
  }
  const D3DXVECTOR3 at = body ? ToWorld(body->getGlobalPosition()) : D3DXVECTOR3(0, 0, 0);
  for (const std::string& e : r->boomRigidEmitters)
    CallUpwardOnce(g_App.effects.startRigidEmitter, e, at, D3DXVECTOR3(0, 0, 0));
  // The vehicle leaves the simulation's list before it is deleted, so that a later step does not
  // come across it.
  NxAllVehicles::removeVehicle(v);
  v->wheels.clear();
  delete v;
  ReleaseSounds(*r);
  *r = VehicleRecord();
  if (currentVehicle == i) EjectHero();
}

void ControlVehicles() {
  std::vector<VehicleRecord>& records = VehicleRecords();
  for (size_t i = 0; i < records.size(); ++i) {
    VehicleRecord& r = records[i];
    // The driven vehicle is stepped whether it is visible or not, the others only while their
    // model is shown. If the control step destroys a vehicle, its record is cleared in place and
    // the sync step returns at once.
    if (int32_t(i) == currentVehicle) {
      ControlGameVehicle(r, true);
      SyncGameVehicle(r, true);
    } else if (r.inUse) {
      const NakModel* m = Instance(int32_t(i));
      if (m && m->visible && m->drawFlag) {
        ControlGameVehicle(r, false);
        SyncGameVehicle(r, false);
      }
    }
  }
}

void ReleaseAllGameVehicles() {
  ProfileSample sample("releaseAllVehicles");
  for (VehicleRecord& r : VehicleRecords()) {
    if (!r.inUse) continue;
    ReleaseSounds(r);
    // The model index is kept aside because the next line wipes it along with the record.
    const int32_t n = r.nakIndex;
    r = VehicleRecord();
    if (NakModel* m = Instance(n)) m->visible = 0;
  }
  // The simulation frees the vehicles themselves, after the records have dropped their pointers to
  // them.
  NxAllVehicles::releaseAllVehicles(Scene());
  currentVehicle = -1;
  heroInVehicle = false;
}

// Here and in the two functions below, -1 means there is no such vehicle. A vehicle without a
// motor or gears reports 0 instead.
float GetVehicleVelocity(int32_t index) {
  Vehicle* v = VehicleAt(index);
  return v ? v->getDriveSpeed() : -1.0f;
}

float GetVehicleMotorRpm(int32_t index) {
  Vehicle* v = VehicleAt(index);
  return v ? (v->motor ? v->motor->rpm : 0.0f) : -1.0f;
}

int32_t GetVehicleGear(int32_t index) {
  Vehicle* v = VehicleAt(index);
  return v ? (v->gears ? v->gears->currentGear : 0) : -1;
}

// ---------------------------------------------------------------------------
// Contact and trigger handlers
// ---------------------------------------------------------------------------
namespace {

VehicleRecord* RecordOfActor(const NxActor* a) {
  if (!a || a->getGroup() != PAG_VEHICLE || !a->userData) return nullptr;
  auto* r = static_cast<VehicleRecord*>(a->userData);
  std::vector<VehicleRecord>& records = VehicleRecords();
  // Accepts the pointer only if it lies within the record table, so user data of another sort is
  // not taken for a record.
  return !records.empty() && r >= records.data() && r < records.data() + records.size() ? r : nullptr;
}

void OnVehicleContact(NxContactPair& pair, uint32_t) {
  // Either actor of the pair may be a vehicle. When two vehicles collide, each handles the contact
  // and is told which side it is.
  for (int i = 0; i < 2; ++i)
    if (VehicleRecord* r = RecordOfActor(pair.actors[i]))
      if (r->vehicle) r->vehicle->handleContactPair(pair, i);
}

void OnVehicleHitsObject(void* owner, NxActor* other, NxContactPair&, uint32_t) {
  VehicleRecord* r = static_cast<VehicleRecord*>(owner);
  if (!r || !r->vehicle || !r->vehicle->body || !other) return;
  if (!other->isDynamic() || other->readBodyFlag(NX_BF_KINEMATIC) || other->getGroup() != PAG_DYNAMIC_BODY) return;
  const GameObject* o = static_cast<const GameObject*>(other->userData);
  if (!o || o->kind() != GOK_NAK_MODEL) return;
  // A hundredth of the kinetic energy: 1000 kg at 2 m/s without spin has 2000 J and does 20
  // damage. Up to 5, which is 1 m/s at that mass, nothing is reported.
  const float damage = r->vehicle->body->computeKineticEnergy() * 0.01f;
  if (damage > 5) CallUpwardOnce(g_App.combat.damageNakModel, o->objIndex(), damage);
}

void OnVehicleTouchesBody(NxShape& trigger, NxShape& other, uint32_t) {
  if (!RecordOfActor(&trigger.getActor())) return;
  // A touch asks for the break without any impulse; the push itself comes from PushWithVehicle.
  if (GameDynamicBody* b = FindGameDynBody(&other.getActor())) b->requestBreak(NxVec3(0, 0, 0));
}

void OnVehicleTouchesPerson(NxShape&, NxShape& other, uint32_t) {
  CallUpwardOnce(g_App.entity.vehicleHitsPerson, &other.getActor(), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0));
}

}  // namespace

void WireVehicleServices() {
  VehicleServices& s = g_App.vehicles;
  SetService(s.updateVehicleSimulation, [](float dt) { NxAllVehicles::updateAllVehicles(dt); });
  SetService(s.controlVehicles, ControlVehicles);
  SetService(s.releaseVehicleSimulations, ReleaseAllGameVehicles);
  // Both release entries lead to the same function. A second call finds no record in use.
  SetService(s.releaseAllVehicles, ReleaseAllGameVehicles);
  SetService(s.vehicleContact, OnVehicleContact);
  SetService(s.vehicleTouchesBody, OnVehicleTouchesBody);
  SetService(s.vehicleTouchesPerson, OnVehicleTouchesPerson);
  SetService(s.vehicleActorContact, OnVehicleHitsObject);
  SetService(s.createVehicles, CreateVehicles);
  SetService(s.sitInVehicle, SitInVehicle);
  SetService(s.leaveVehicle, LeaveVehicle);
  SetService(s.currentVehicle, [] { return currentVehicle; });
  SetService(s.vehicleVelocity, GetVehicleVelocity);
  SetService(s.vehicleMotorRpm, GetVehicleMotorRpm);
  SetService(s.vehicleGear, GetVehicleGear);
  SetService(s.saveVehicleRecords, SaveVehicleRecords);
  SetService(s.loadVehicleRecords, LoadVehicleRecords);
}
