#pragma once
// The wheels of a simulated vehicle. NxWheel1 is a swept capsule on the body
// (with an optional convex approximation), driven by forces at its contact
// point; NxWheel2 sits on an SDK wheel shape, which this physics layer keeps
// as data only, so it is never simulated (the game never asks for it).
#include <cstdint>

#include "PhysX/CommonCode/Vehicles/VehicleDesc.h"

class NxWheel {
 public:
  virtual ~NxWheel() = default;
  virtual void tick(bool handBrake, float motorTorque, float brakePedal, float dt) = 0;
  virtual NxActor* getTouchedActor() const = 0;
  virtual NxVec3 getWheelPos() const = 0;
  virtual void setAngle(float angle) = 0;
  virtual void queryContact(void*, void*) {}
  virtual NxMat34 getWheelPose() const = 0;
  virtual float getRpm() const = 0;
  // An NxWheel2 for flag 0x200, else an NxWheel1; null when it cannot be made.
  // The convex approximation may change the description's segment count.
  static NxWheel* createWheel(NxActor* body, WheelDesc& desc);
  // Whether the wheel is of the NxWheel2 kind.
  virtual bool isShapeWheel() const { return false; }
  int32_t nakIndex = -1;
  uint32_t wheelFlags = 0;
};

class NxWheel1 : public NxWheel {
 public:
  ~NxWheel1() override;
  void tick(bool handBrake, float motorTorque, float brakePedal, float dt) override;
  NxActor* getTouchedActor() const override { return touchedActor; }
  NxVec3 getWheelPos() const override;
  void setAngle(float angle) override;
  NxMat34 getWheelPose() const override;
  float getRpm() const override;

  void* userData = nullptr;
  NxActor* touchedActor = nullptr;
  NxVec3 contactPoint = NxVec3(0, 0, 0);
  NxVec3 contactPointLocal = NxVec3(0, 0, 0);
  NxVec3 contactNormal = NxVec3(0, 1, 0);
  float relativeVelocity = 0;
  float relativeVelocitySide = 0;
  NxCapsuleShape* wheelCapsule = nullptr;
  NxConvexShape* wheelConvex = nullptr;
  NxScene* scene = nullptr;
  NxMaterial* material = nullptr;
  float frontFriction = 0, sideFriction = 0;
  float rollAngle = 0;
  float rollRate = 0;
  float wheelRadius = 0, wheelWidth = 0, suspension = 0;
  float steerAngle = 0;
  NxVec3 position = NxVec3(0, 0, 0);

 private:
  friend class NxWheel;
  bool create(NxActor* body, WheelDesc& desc);
  bool handBraked(bool handBrake) const { return handBrake && (wheelFlags & NX_WF_AFFECTED_BY_HANDBRAKE); }
};

class NxWheel2 : public NxWheel {
 public:
  void tick(bool handBrake, float motorTorque, float brakePedal, float dt) override;
  NxActor* getTouchedActor() const override { return nullptr; }
  NxVec3 getWheelPos() const override;
  void setAngle(float angle) override;
  NxMat34 getWheelPose() const override;
  float getRpm() const override;
  bool isShapeWheel() const override { return true; }
  NxActor* body = nullptr;
  NxWheelShape* wheelShape = nullptr;
};

// The convex approximation's points of a wheel (2 per segment; flag 0x100
// raises an even segment count by one and keeps the lower half).
std::vector<NxVec3> WheelApproximationPoints(WheelDesc& desc);
// The material every NxWheel2 shape shares: none until the first is made;
// released and forgotten with all vehicles.
NxMaterial*& WheelShapeMaterialSlot();
// The local rotation of a wheel's shapes at a steering angle: diag(1, -1, -1)
// times a turn about y.
NxMat33 WheelShapeRotation(float angle);
