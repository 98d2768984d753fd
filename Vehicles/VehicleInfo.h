#pragma once
// Vehicle descriptions: every file of "scripts/vehicles" describes one kind of
// vehicle, stored under the file name less its last 9 characters ("_desc.txt"),
// lower-cased. A vehicle's model finds its description by the base name of its
// mesh file.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "PhysX/CommonCode/Vehicles/VehicleDesc.h"

// A model drawn with the vehicle: model-table index (-1 none), offset
// (centimetres, body frame), rotation (x pitch, y yaw, z roll) and scale.
struct VehicleExtraModel {
  int32_t model = -1;
  NxVec3 offset = NxVec3(0, 0, 0);
  NxVec3 rotate = NxVec3(0, 0, 0);
  NxVec3 scale = NxVec3(1, 1, 1);
};

enum VehicleSoundKind { VS_START, VS_STOP, VS_IDLE, VS_G1, VS_G1CRUISE, VS_SPARE, VS_COUNT };

struct VehicleInfo {
  std::string name;
  NxVehicleGearDesc gearDesc;
  NxVehicleMotorDesc motorDesc;
  VehicleDesc vehicleDesc;
  WheelDesc wheelTemplate;
  NxVec3 cameraLocalPosition = NxVec3(0, 0, 0);  // metres, body frame
  std::vector<std::string> boomRigidEmitters;
  std::vector<std::string> boomParticleEmitters;
  std::string sounds[VS_COUNT];
  float camHLim = 0.9324779f, camVLim = 0.9324779f, camHRot = 1.5707964f, camVRot = 0;
  VehicleExtraModel cabin, doorLeft, doorRight, cargo;
};

// Rebuilds the table from "scripts/vehicles"; a folder that cannot be listed
// leaves it as it was. The table counts as loaded afterwards either way.
void LoadVehicleInfos();
// Reads one file into a fresh description stored under `name` (replacing an
// entry of that name); a file that cannot be opened stores the defaults.
void ReadVehicleInfo(const std::string& path, const std::string& name);
// Copies the description of `name`; false for an empty or unknown name.
bool FindVehicleInfo(const std::string& name, VehicleInfo& out);
bool VehicleInfosLoaded();
// Empties the table and marks it not loaded (tests, the fuzz target).
void ResetVehicleInfos();
// The vehicle name of a mesh file: less its 4-character extension, lower-cased,
// less its folders ("\" or "/").
std::string VehicleNameOfMesh(const std::string& meshFile);
