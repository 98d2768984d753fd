/*
 * Builds a vehicle from its description, turns the driver's input into motion and keeps the
 * registry through which vehicles are stepped and released. control() stores the steering, pedal
 * and brake state, and update() later turns that state into wheel angles and a torque for the
 * wheels' tick. handleContactPair() records what each capsule wheel touches; both the local
 * velocity and the torque split depend on that record. update() does nothing while `active` is
 * false, which is how create() leaves it.
 */
#include "PhysX/CommonCode/Vehicles/Vehicle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "Misc/LogMgr.h"
#include "PhysX/PhysXActors.h"

namespace {

constexpr float kDegrees = 0.017453292f;
// The most segments a wheel's convex approximation may have: far more than a
// round wheel needs.
constexpr uint32_t kMostWheelApproximation = 128;

// Zero counts as positive; the callers rule out values near zero first.
float Sign(float v) { return v >= 0 ? 1.0f : -1.0f; }

}  // namespace

// Gear 1 is entry 0 of the table, and -1 is reverse. Gear 0 yields 0, so the axle gets no torque
// and motorSpeed() falls back to the motor's minRpm.
float VehicleGears::ratio() const {
  if (currentGear >= 1) return forwardGearRatios[std::min(currentGear, int(kMaxForwardGears)) - 1];
  if (currentGear == -1) return backwardGearRatio;
  return 0;
}

Vehicle* Vehicle::create(NxScene* scene, VehicleDesc& desc) {
  if (!scene) return nullptr;
  for (const WheelDesc& w : desc.wheels) {
    bool bad = false;
    if (w.wheelApproximation >= 1 && w.wheelApproximation <= 3) {
      std::fprintf(stderr, "wheelApproximation must be either 0 or bigger than 3\n");
      bad = true;
    } else if (w.wheelApproximation > kMostWheelApproximation) {
      // A file's number is not trusted with memory (two points a segment).
      std::fprintf(stderr, "wheelApproximation must be at most %u\n", unsigned(kMostWheelApproximation));
      bad = true;
    } else if ((w.flags & NX_WF_STEERABLE_AUTO) && (w.flags & NX_WF_STEERABLE_INPUT)) {
      std::fprintf(stderr, "NX_WF_STEERABLE_AUTO and NX_WF_STEERABLE_INPUT not permitted at the same time\n");
      bad = true;
    }
    if (bad) {
      std::printf("Vehicle Desc not valid!!\n");
      return nullptr;
    }
  }
  if (desc.mass < 0) {
    std::printf("Vehicle Desc not valid!!\n");
    return nullptr;
  }
  // From here on an early return destroys `v`, and its destructor releases the material, body and
  // wheels made so far.
  std::unique_ptr<Vehicle> v(new Vehicle);
  v->scene = scene;
  NxMaterialDesc m;
  m.dynamicFriction = 0.4f;
  m.staticFriction = 0.4f;
  m.dirOfAnisotropy = NxVec3(1, 0, 0);
  m.frictionCombineMode = NX_CM_MULTIPLY;
  m.restitutionCombineMode = NX_CM_AVERAGE;
  v->material = scene->createMaterial(m);
  if (!v->material) return nullptr;
  // Shapes that still name material 0 take the vehicle's own. The index is written into the
  // caller's descriptors.
  for (NxShapeDesc* s : desc.shapes)
    if (s && s->materialIndex == 0) s->materialIndex = v->material->getMaterialIndex();
  NxBodyDesc body;
  body.mass = desc.mass;
  body.solverIterationCount = 4;
  NxActorDesc actor;
  for (NxShapeDesc* s : desc.shapes)
    if (s) actor.shapes.push_back(s);
  actor.body = &body;
  // With density 0 the mass comes from the body description instead of the shapes' volume.
  actor.density = 0;
  actor.globalPose.id();
  actor.globalPose.t = desc.position;
  v->body = scene->createActor(actor);
  if (!v->body) return nullptr;
  v->body->userData = v.get();
  {
    // The body's mass as the physics took it, for the log (not the console).
    char mass[64];
    std::snprintf(mass, sizeof mass, "Vehicle mass [%.3f]", double(v->body->getMass()));
    LOG_MSG(1, mass);
  }
  SetActorShapesGroup(v->body, 15);
  // The motor's values are copied, so the description need not outlive this call. axleTorque()
  // reads motorForce only when there is no motor.
  if (desc.motor) {
    if (!desc.motor->isValid()) return nullptr;
    v->motor.reset(new VehicleMotor);
    v->motor->torqueCurve = desc.motor->torqueCurve;
    v->motor->maxRpmToGearUp = desc.motor->maxRpmToGearUp;
    v->motor->minRpmToGearDown = desc.motor->minRpmToGearDown;
    v->motor->maxRpm = desc.motor->maxRpm;
    v->motor->minRpm = desc.motor->minRpm;
    v->motorForce = 0;
  } else {
    v->motorForce = desc.motorForce;
  }
  if (desc.gears) {
    if (!desc.gears->isValid()) {
      std::printf("Vehicle gear-creation failed\n");
      return nullptr;
    }
    v->gears.reset(new VehicleGears);
    v->gears->nbForwardGears = int(desc.gears->nbForwardGears);
    // isValid() has limited the count to 1 to kMaxForwardGears, so the copy fits the array.
    std::copy(desc.gears->forwardGearRatios, desc.gears->forwardGearRatios + desc.gears->nbForwardGears,
              v->gears->forwardGearRatios);
    v->gears->backwardGearRatio = desc.gears->backwardGearRatio;
    v->gears->currentGear = 1;
  }
  // The body must exist by now because the wheels are made on it. The loop variable is not const
  // since createWheel may change the segment count.
  for (WheelDesc& w : desc.wheels) {
    NxWheel* wheel = NxWheel::createWheel(v->body, w);
    if (!wheel) return nullptr;
    v->wheels.emplace_back(wheel);
  }
  v->digitalSteeringDelta = desc.digitalSteeringDelta;
  v->turnAxlePoint = desc.turnAxlePoint;
  v->steerAxlePoint = desc.steerAxlePoint;
  // Kept in radians for the tangent in update(): 30 degrees become about 0.524.
  v->steeringMaxAngle = desc.steeringMaxAngle * kDegrees;
  v->transmissionEfficiency = desc.transmissionEfficiency;
  v->differentialRatio = desc.differentialRatio;
  v->maxVelocity = desc.maxVelocity;
  v->body->setCMassOffsetLocalPosition(desc.centerOfMass);
  v->body->wakeUp(1e10f);
  v->steeringWheelState = 0;
  // The same sequence as in control(), with no pedal input, so the vehicle starts with both pedals
  // at zero unless it is already at top speed.
  v->computeLocalVelocity();
  v->decideBraking(0);
  v->handBrake = false;
  v->applyAccelerator(0);
  return v.release();
}

// Children are left alone here: NxAllVehicles holds them in a set of its own and deletes them from
// there.
Vehicle::~Vehicle() {
  // The wheels' materials go first; their shapes stay with the body.
  wheels.clear();
  if (material && scene) scene->releaseMaterial(*material);
  if (body && !bodyHandedOver && scene) scene->releaseActor(*body);
}

void Vehicle::computeLocalVelocity() {
  // The most-touched actor: wheels in the air vote for none, which wins ties.
  std::map<NxActor*, int> votes;
  for (const auto& w : wheels) ++votes[w->getTouchedActor()];
  mostTouchedActor = nullptr;
  int best = -1;
  for (const auto& v : votes)
    if (v.second > best) best = v.second, mostTouchedActor = v.first;
  NxVec3 vel = body->getLinearVelocity();
  // On a moving actor the speed counts relative to it, so a vehicle standing on a moving platform
  // has a local velocity near zero.
  if (mostTouchedActor && mostTouchedActor->isDynamic()) vel -= mostTouchedActor->getLinearVelocity();
  // The transposed rotation turns the world velocity into the body frame, where x runs along the
  // vehicle and z across it.
  localVelocity = body->getGlobalOrientation().multiplyByTranspose(vel);
}

// A pedal against the direction of travel means braking: -1 at a forward speed of 5 gives -5,
// below -0.1. At a speed of 0.05 the product is only -0.05, so the vehicle drives backwards
// instead. Once set, braking holds until applyAccelerator() has seen the pedal released; keeping
// the pedal down after stopping therefore does not start reversing.
void Vehicle::decideBraking(float acceleration) {
  if (!braking || releaseBraking) {
    braking = acceleration * localVelocity.x < -0.1f;
    releaseBraking = false;
  }
}

// Relies on decideBraking() having run for the same input. A released pedal only sets a flag here,
// and the next decideBraking() call acts on it.
void Vehicle::applyAccelerator(float acceleration) {
  if (std::fabs(acceleration) < 0.001f) releaseBraking = true;
  if (braking) {
    accelerationPedal = 0;
    brakePedal = std::min(std::fabs(acceleration), 1.0f);
    return;
  }
  accelerationPedal = std::max(-1.0f, std::min(1.0f, acceleration));
  // At top speed, in either direction, the drive is cut and a light brake holds the speed down.
  if (std::fabs(localVelocity.x) >= maxVelocity) {
    brakePedal = 0.3f;
    accelerationPedal = 0;
  } else {
    brakePedal = 0;
  }
}

void Vehicle::control(float steering, bool analogSteering, float acceleration, bool, bool brake) {
  if (analogSteering) {
    steeringWheelState = steering;
  } else if (std::fabs(steering) > 0.0001f) {
    // Digital steering moves by a fixed step per call, regardless of elapsed time: with a delta of
    // 0.04, about 25 calls go from centre to full lock.
    steeringWheelState += digitalSteeringDelta * Sign(steering);
  } else if (std::fabs(steeringWheelState) > 0.0001f) {
    steeringWheelState -= digitalSteeringDelta * Sign(steeringWheelState);
  }
  steeringWheelState = std::max(-1.0f, std::min(1.0f, steeringWheelState));
  // The order matters: decideBraking() needs the fresh local velocity, and applyAccelerator()
  // needs the braking decision.
  computeLocalVelocity();
  decideBraking(acceleration);
  handBrake = brake;
  applyAccelerator(acceleration);
}

// Shifting looks at the motor speed stored by the previous call and moves at most one gear; the
// result then uses the new ratio. With the preset gears, a differential ratio of 1 and wheels at
// 2000 rpm, first gear gives 5320. That exceeds 5000, so the next call shifts up and returns 3560.
// Needs a motor; the callers check for it.
float Vehicle::motorSpeed(float wheelRpm) {
  if (gears) {
    if (motor->rpm > motor->maxRpmToGearUp && gears->currentGear < gears->nbForwardGears)
      gearUp();
    else if (motor->rpm < motor->minRpmToGearDown && gears->currentGear > 1)
      gearDown();
  }
  return std::max(wheelRpm * getGearRatio() * differentialRatio, motor->minRpm);
}

// Besides returning the torque, this stores the new motor speed and may shift a gear. The speed
// must be set first, since the curve value and the gear ratio below depend on it.
float Vehicle::axleTorque() {
  if (!motor) return motorForce * accelerationPedal;
  float sum = 0;
  int driven = 0;
  for (const auto& w : wheels)
    if (w->wheelFlags & NX_WF_ACCELERATED) sum += w->getRpm(), ++driven;
  motor->rpm = motorSpeed(driven ? sum / float(driven) : 0);
  return motor->torqueCurve.getValue(motor->rpm) * accelerationPedal * getGearRatio() * differentialRatio *
         transmissionEfficiency;
}

void Vehicle::update(float dt) {
  if (!active || !body) return;
  // Turning radius from the distance between the axles: with 3 m and 30 degrees at full lock it is
  // about 5.2. Zero stands for driving straight, and also results when both axle points have the
  // same x.
  const float radius = std::fabs(steeringWheelState) > 0.01f
                           ? (steerAxlePoint.x - turnAxlePoint.x) / std::tan(steeringMaxAngle * steeringWheelState)
                           : 0.0f;
  int handBraked = 0, grounded = 0, airborne = 0;
  for (const auto& w : wheels) {
    const NxVec3 p = w->getWheelPos();
    if (w->wheelFlags & NX_WF_STEERABLE_INPUT) {
      // Each wheel gets its own angle towards a common turning centre. With the radius of 5.2 and
      // a wheel 3 m ahead of the turn axle, z = 0.8 gives about 34 degrees and z = -0.8 about 27.
      w->setAngle(radius == 0 ? 0.0f : std::atan((p.x - turnAxlePoint.x) / (radius - p.z)));
    } else if (w->wheelFlags & NX_WF_STEERABLE_AUTO) {
      NxVec3 v = body->getGlobalOrientation().multiplyByTranspose(body->getLocalPointVelocity(p));
      v.y = 0;
      // Below 0.1 m/s the direction of travel is too unsteady to steer by.
      if (v.x * v.x + v.z * v.z < 0.01f) {
        w->setAngle(0);
      } else {
        v.normalize();
        if (v.x < 0) v = -v;
        // Limited to 0.3 radians, about 17 degrees, however far sideways the wheel is moving.
        w->setAngle(std::max(-0.3f, std::min(0.3f, std::atan(v.z / v.x))));
      }
    }
    if (!(w->wheelFlags & NX_WF_ACCELERATED)) continue;
    if (handBrake && (w->wheelFlags & NX_WF_AFFECTED_BY_HANDBRAKE))
      ++handBraked;
    else if (w->getTouchedActor())
      ++grounded;
    else
      ++airborne;
  }
  float torque = 0;
  if (grounded > 0 && std::fabs(accelerationPedal) > 0.01f) {
    // The share is taken over all wheels except the hand-braked driven ones, not just over the
    // driven ones. With a torque of 400, four wheels and one of two driven wheels in the air, the
    // share is 100, half of it is lost, and the grounded wheel count of 1 leaves 50.
    const int sharing = int(wheels.size()) - handBraked;
    const float share = sharing > 0 ? axleTorque() / float(sharing) : 0.0f;
    const float lost = airborne > 0 ? share * std::pow(0.5f, float(airborne)) : 0.0f;
    torque = (share - lost) / float(grounded);
  } else if (motor) {
    // Without drive the motor still follows the average speed of all wheels, so gears can shift
    // while coasting.
    float sum = 0;
    for (const auto& w : wheels) sum += w->getRpm();
    motor->rpm = motorSpeed(wheels.empty() ? 0 : sum / float(wheels.size()));
  }
  for (const auto& w : wheels) w->tick(handBrake, torque, brakePedal, dt);
}

void Vehicle::handleContactPair(NxContactPair& pair, int index) {
  if (index < 0 || index > 1 || !body) return;
  NxActor* other = pair.actors[1 - index];
  NxContactStreamIterator it(pair.stream);
  while (it.goNextPair()) {
    NxShape* s = it.getShape(NxU32(index));
    // The pointer is read back as NxWheel, so a capsule shape on the body must carry either null
    // or an NxWheel pointer in its userData.
    NxWheel1* wheel = s && s->isCapsule() ? static_cast<NxWheel1*>(static_cast<NxWheel*>(s->userData)) : nullptr;
    if (!wheel || wheel->isShapeWheel() || wheel->wheelCapsule != s) continue;
    while (it.goNextPatch()) {
      const NxVec3 normal = it.getPatchNormal();
      while (it.goNextPoint()) {
        const NxVec3 point = it.getPoint();
        const NxMat34 pose = body->getGlobalPose();
        // Each further point overwrites the last, so a wheel keeps the final contact of the
        // stream.
        wheel->touchedActor = other;
        wheel->contactPoint = point;
        // Inverse of the body pose: subtract the translation, then apply the transposed rotation.
        wheel->contactPointLocal = pose.M.multiplyByTranspose(point - pose.t);
        wheel->contactNormal = normal;
        NxVec3 v = body->getLocalPointVelocity(wheel->getWheelPos());
        if (other && other->isDynamic()) {
          v = pose.M.multiplyByTranspose(v - other->getLinearVelocity());
          wheel->relativeVelocity = v.x;
        } else {
          v = pose.M.multiplyByTranspose(v);
          wheel->relativeVelocity = v.x;
          wheel->relativeVelocitySide = v.z;
        }
      }
    }
  }
}

// Speed along the vehicle, relative to the touched actor, as of the last control() call; update()
// does not refresh it.
float Vehicle::getDriveSpeed() const { return std::fabs(localVelocity.x); }

void Vehicle::gearUp() {
  if (!gears) {
    std::fprintf(stderr, "gearUp not supported if no gears available\n");
    return;
  }
  std::printf("Changing gear from %d to", gears->currentGear);
  gears->currentGear = std::min(gears->currentGear + 1, gears->nbForwardGears);
  std::printf(" %d\n", gears->currentGear);
}

void Vehicle::gearDown() {
  if (!gears) {
    std::fprintf(stderr, "gearDown not supported if no gears available\n");
    return;
  }
  std::printf("Changing gear from %d to", gears->currentGear);
  // Steps from first gear through 0 to reverse at -1. The automatic shift in motorSpeed() stops at
  // first gear, so only a direct call gets below it.
  gears->currentGear = std::max(gears->currentGear - 1, -1);
  std::printf(" %d\n", gears->currentGear);
}

std::set<Vehicle*>& NxAllVehicles::vehicles() {
  static std::set<Vehicle*> set;
  return set;
}

std::set<Vehicle*>& NxAllVehicles::childVehicles() {
  static std::set<Vehicle*> set;
  return set;
}

size_t NxAllVehicles::count() { return vehicles().size() + childVehicles().size(); }

// The registry owns the result and its children. Only one level of children is built, as
// Vehicle::create() does not look at the description's own children. A child that fails is skipped
// and the parent stays.
Vehicle* NxAllVehicles::createVehicle(NxScene* scene, VehicleDesc& desc) {
  Vehicle* v = Vehicle::create(scene, desc);
  if (!v) return nullptr;
  if (!childVehicles().count(v)) vehicles().insert(v);
  for (size_t i = 0; i < desc.children.size(); ++i) {
    Vehicle* child = Vehicle::create(scene, desc.children[i]);
    if (!child) {
      std::fprintf(stderr, "Warning, child %d could not be created\n", int(i));
      continue;
    }
    v->children.push_back(child);
    childVehicles().insert(child);
  }
  return v;
}

// Only takes the vehicle out of the registry. It is not deleted, so it is no longer stepped or
// released here and its owner must delete it.
void NxAllVehicles::removeVehicle(Vehicle* vehicle) {
  if (vehicles().erase(vehicle) == 0 && childVehicles().erase(vehicle) == 0) std::printf("Vehicle not in List\n");
}

void NxAllVehicles::updateAllVehicles(float dt) {
  for (Vehicle* v : vehicles()) v->update(dt);
  for (Vehicle* v : childVehicles()) v->update(dt);
}

void NxAllVehicles::releaseAllVehicles(NxScene* scene) {
  LOG_MSG(1, "releaseAllVehicles");
  // The vehicles go before the shared wheel material that their shapes may use. The sets hold
  // dangling pointers until they are cleared below.
  for (Vehicle* v : vehicles()) delete v;
  for (Vehicle* v : childVehicles()) delete v;
  vehicles().clear();
  childVehicles().clear();
  NxMaterial*& shared = WheelShapeMaterialSlot();
  if (shared && scene) scene->releaseMaterial(*shared);
  shared = nullptr;
  LOG_MSG(1, "releaseAllVehicles end");
}
