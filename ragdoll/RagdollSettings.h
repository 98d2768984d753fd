#pragma once
// The ragdoll settings file (".rgd", beside the person's model file): a
// little-endian record count, then 204-byte records, one per jointed or posed
// bone: the bone, its six-degree-of-freedom joint (motions, limits, axis angles
// in degrees, anchor in metres), its material and damage factor and the start
// pose of its body (row-major 4x4, translation in world units).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PhysX/Nx/NxPhysics.h"
#include "Platform/D3DXMath.h"

constexpr size_t RAGDOLL_SETTINGS_RECORD_SIZE = 204;

struct RagdollSettings {
  RagdollSettings();
  NxD6JointDesc joint;  // the SDK's defaults, then the record's motions and limits
  int32_t boneIndex = -1;
  D3DXVECTOR3 angles{0, 0, 0};  // pitch, yaw, roll of the joint axis, degrees
  NxVec3 anchor{0, 0, 0};       // metres
  int32_t material = 0;
  float damageFactor = 1.0f;
  D3DXMATRIX pose;
};

// The records of a file image. A record cut short, a bone index below 0 or at
// or past boneCount, or a motion outside 0..2 drops that record (logged); the
// count is capped at what the image can hold.
std::vector<std::unique_ptr<RagdollSettings>> ParseRagdollSettings(const uint8_t* data, size_t size,
                                                                   uint32_t boneCount, const std::string& name);
// Appends the records of the file; false (logged " not found ragdoll settings
// NAME") when it cannot be read.
bool LoadRagdollSettings(std::vector<std::unique_ptr<RagdollSettings>>& out, const std::string& fileName,
                         uint32_t boneCount);
// The settings file of a model file: its name up to the first "." of the file
// part, then ".rgd" (a name without "." gets ".rgd" appended).
std::string RagdollSettingsName(const std::string& modelFile);
