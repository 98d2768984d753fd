#pragma once
// What a vehicle is built from: the body and wheel descriptions, the optional
// motor with its torque curve and the optional gear box. Descriptions are
// plain values; copying one copies every list and the curve.
#include <cstdint>
#include <map>
#include <vector>

#include "PhysX/Nx/NxPhysics.h"

// Wheel flags.
enum NxWheelFlags : uint32_t {
  NX_WF_STEERABLE_INPUT = 1,   // steered by the driver's input
  NX_WF_STEERABLE_AUTO = 2,    // turns into the direction of travel
  NX_WF_AFFECTED_BY_HANDBRAKE = 4,
  NX_WF_ACCELERATED = 8,       // driven by the motor
  NX_WF_BUILD_LOWER_HALF = 0x100,  // only the lower half of the convex approximation
  NX_WF_USE_WHEELSHAPE = 0x200,    // an SDK wheel shape instead of the capsule
};

constexpr uint32_t kMaxForwardGears = 32;

// Engine speed (revolutions per minute) to torque, with the smallest and the
// largest key.
struct TorqueCurve {
  std::map<float, float> points;
  float minKey = 0, maxKey = 0;
  // Sets the value of a key (replacing an equal key's value).
  void insert(float rpm, float torque);
  void clear() { points.clear(), minKey = maxKey = 0; }
  // The first or last value outside the keys, linear in between; 0 when empty.
  float getValue(float rpm) const;
};

struct NxVehicleMotorDesc {
  TorqueCurve torqueCurve;
  float maxRpmToGearUp = 5000, minRpmToGearDown = 2500, maxRpm = 6000, minRpm = 1500;
  NxVehicleMotorDesc() { setToCorvette(); }
  void setToCorvette();
  void setToDefault();
  // Prints why the description is invalid on the standard error stream.
  bool isValid() const;
};

struct NxVehicleGearDesc {
  uint32_t nbForwardGears = 6;
  float forwardGearRatios[kMaxForwardGears] = {};
  float backwardGearRatio = -2.9f;
  NxVehicleGearDesc() { setToCorvette(); }
  void setToCorvette();
  // Prints why the description is invalid on the standard error stream.
  bool isValid() const;
};

struct WheelDesc {
  NxVec3 position = NxVec3(0, 0, 0);  // body frame, metres
  float wheelRadius = 1.0f;
  float wheelWidth = 0.1f;
  float wheelSuspension = 1.0f;
  float springRestitution = 1.0f;
  float springDamping = 0.0f;
  float springBias = 0.0f;
  float maxBrakeForce = 0.0f;
  float frontFriction = 0.9f;
  float sideFriction = 0.5f;
  NxTireFunctionDesc longitudinalTireFunction;
  NxTireFunctionDesc lateralTireFunction;
  uint32_t wheelApproximation = 10;
  uint32_t flags = 0;
  void* userData = nullptr;
  int32_t nakIndex = -1;
};

struct VehicleDesc {
  // Collision shapes of the body; the descriptors belong to whoever built them.
  std::vector<NxShapeDesc*> shapes;
  std::vector<WheelDesc> wheels;
  std::vector<VehicleDesc> children;
  const NxVehicleMotorDesc* motor = nullptr;
  const NxVehicleGearDesc* gears = nullptr;
  NxVec3 position = NxVec3(0, 0, 0);
  float mass = 1.0f;
  float motorForce = 1.0f;
  float transmissionEfficiency = 1.0f;
  float differentialRatio = 1.0f;
  NxVec3 turnAxlePoint = NxVec3(0, 0, 0);
  NxVec3 steerAxlePoint = NxVec3(0, 0, 0);
  float steeringMaxAngle = 30.0f;  // degrees
  NxVec3 centerOfMass = NxVec3(0, 0, 0);
  float digitalSteeringDelta = 0.04f;
  float maxVelocity = 80.0f;  // m/s
};
