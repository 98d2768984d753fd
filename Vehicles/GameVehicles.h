#pragma once
// Game vehicles: placed models of a vehicle kind brought to life by the
// vehicle simulation. One record per placed model; the hero gets in and out,
// drives by the key map, pushes bodies away and runs persons over; a vehicle
// whose placed model has no health left blows up into game bodies.
#include <cstdint>
#include <string>
#include <vector>

#include "PhysX/CommonCode/Vehicles/Vehicle.h"
#include "Vehicles/VehicleInfo.h"

struct VehicleRecord;

// The five engine sounds of a vehicle (slot handles, -1 none), played at the
// vehicle body or, without one, at the camera.
struct VehicleSounds {
  VehicleRecord* record = nullptr;
  int handles[5] = {-1, -1, -1, -1, -1};
  void playStart();
  void playStop();
  void playIdle();
  void playCruise();
  void playGear();
  void stopIdle();
  void stopAllExcept(int handle);
};

constexpr int kMaxSavedWheels = 16;

struct VehicleRecord {
  bool inUse = false;
  int32_t nakIndex = 0;
  float enterTime = 0;
  bool entering = false;
  VehicleSounds sounds;
  uint8_t reserved1 = 0;
  std::vector<std::string> boomRigidEmitters, boomParticleEmitters;
  Vehicle* vehicle = nullptr;
  float steering = 0;
  bool analogSteering = false;
  float acceleration = 0;
  bool analogAcceleration = false;
  bool handBrake = false;
  NxVec3 cameraLocalPosition = NxVec3(0, 0, 0);
  NxVec3 savedWheelPositions[kMaxSavedWheels];
  uint16_t savedWheelCount = 0;
  float savedMassFrame[12] = {};
  uint8_t reserved2 = 0;
  float camHLim = 0, camVLim = 0, camHRot = 0, camVRot = 0;
  VehicleExtraModel cabin, doorLeft, doorRight, cargo;
  // Velocities read from a saved game, given to the body once it is made.
  NxVec3 savedLinearVelocity = NxVec3(0, 0, 0), savedAngularVelocity = NxVec3(0, 0, 0);
};

// The records (one per placed model once a level with vehicles is loaded).
std::vector<VehicleRecord>& VehicleRecords();
VehicleRecord* VehicleRecordAt(int32_t index);
extern int32_t currentVehicle;
extern bool heroInVehicle;

// Reads the descriptions and makes every vehicle of the level, then the
// joints of the parts hinged to them.
void CreateVehicles();
bool CreateGameVehicle(int32_t index, VehicleRecord* record);
void CreateVehicleJoints(int32_t index);
void SitInVehicle(int32_t index);
void LeaveVehicle(int32_t index);
void ControlGameVehicle(VehicleRecord& record, bool driven);
void SyncGameVehicle(VehicleRecord& record, bool driven);
void PushWithVehicle(VehicleRecord& record);
// The driven vehicle's engine sound by its drive speed: idle up to 0.5 m/s,
// the first gear up to 2.5 m/s, cruising above.
enum class EngineSound { Idle, Gear, Cruise };
EngineSound EngineSoundForSpeed(float metresPerSecond);
void DestroyGameVehicle(int32_t index);
// The physics update's vehicle pass: control and sync of the driven vehicle
// and of every shown one.
void ControlVehicles();
void ReleaseAllGameVehicles();
// Script functions: -1 for an index without a vehicle.
float GetVehicleVelocity(int32_t index);
float GetVehicleMotorRpm(int32_t index);
int32_t GetVehicleGear(int32_t index);

// Saved games (VehicleSave.cpp): every record in index order.
bool SaveVehicleRecords(const std::string& path);
bool LoadVehicleRecords(const std::string& path);

// Sets the vehicles group of the services table.
void WireVehicleServices();
