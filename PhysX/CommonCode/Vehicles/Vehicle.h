#pragma once
// A simulated vehicle: one body actor with the description's shapes and one
// wheel per wheel description. Every control call turns the driver's input
// into steering, accelerator and brake; every step shares the axle torque
// among the grounded driven wheels and sets their friction. An optional motor
// with a torque curve and an optional gear box that shifts by itself.
#include <memory>
#include <set>
#include <vector>

#include "PhysX/CommonCode/Vehicles/NxWheel.h"

struct VehicleMotor {
  TorqueCurve torqueCurve;
  float rpm = 0;
  float maxRpmToGearUp = 0, minRpmToGearDown = 0, maxRpm = 0, minRpm = 0;
};

struct VehicleGears {
  int nbForwardGears = 1;
  float forwardGearRatios[kMaxForwardGears] = {};
  float backwardGearRatio = 0;
  int currentGear = 1;
  float ratio() const;
};

class Vehicle {
 public:
  // Null (and nothing left behind) when the description is invalid or a part
  // cannot be made; the messages go to the standard streams.
  static Vehicle* create(NxScene* scene, VehicleDesc& desc);
  ~Vehicle();
  Vehicle(const Vehicle&) = delete;
  Vehicle& operator=(const Vehicle&) = delete;

  void control(float steering, bool analogSteering, float acceleration, bool analogAcceleration, bool handBrake);
  void update(float dt);
  // The wheels take the contact points of a pair; `index` is the vehicle's side.
  void handleContactPair(NxContactPair& pair, int index);
  float getDriveSpeed() const;
  void gearUp();
  void gearDown();
  float getGearRatio() const { return gears ? gears->ratio() : 1.0f; }

  std::vector<std::unique_ptr<NxWheel>> wheels;
  std::vector<Vehicle*> children;
  NxActor* body = nullptr;
  NxScene* scene = nullptr;
  std::unique_ptr<VehicleMotor> motor;
  std::unique_ptr<VehicleGears> gears;
  float steeringWheelState = 0;
  float accelerationPedal = 0;
  float brakePedal = 0;
  bool handBrake = false;
  float digitalSteeringDelta = 0;
  NxVec3 turnAxlePoint = NxVec3(0, 0, 0);
  NxVec3 steerAxlePoint = NxVec3(0, 0, 0);
  float steeringMaxAngle = 0;
  float motorForce = 0;
  float transmissionEfficiency = 1;
  float differentialRatio = 1;
  NxVec3 localVelocity = NxVec3(0, 0, 0);
  bool braking = false;
  bool releaseBraking = false;
  float maxVelocity = 80;
  NxMaterial* material = nullptr;
  NxActor* mostTouchedActor = nullptr;
  bool bodyHandedOver = false;
  bool active = false;

 private:
  Vehicle() = default;
  void computeLocalVelocity();
  void decideBraking(float acceleration);
  void applyAccelerator(float acceleration);
  float motorSpeed(float wheelRpm);
  float axleTorque();
};

// Every vehicle of the run: stepped together, released together.
class NxAllVehicles {
 public:
  static Vehicle* createVehicle(NxScene* scene, VehicleDesc& desc);
  static void removeVehicle(Vehicle* vehicle);
  static void updateAllVehicles(float dt);
  static void releaseAllVehicles(NxScene* scene);
  static size_t count();

 private:
  static std::set<Vehicle*>& vehicles();
  static std::set<Vehicle*>& childVehicles();
};
