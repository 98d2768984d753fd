#pragma once
// The level's property zones: oriented boxes whose kind decides what they do
// (force, push, solid, water, pain, explosion, use targets, ...). A zone is
// addressed by its index in the table; the physics makes actors for some kinds
// and gives them a pointer to the zone's record as user data, so the table is
// sized once per level and not grown while the actors exist.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/D3DXMath.h"

enum PropertyZoneKind : int32_t {
  ZoneForce = 0, ZoneBlastPush = 1, ZoneDirectionalPush = 2, ZoneMarker = 3, ZoneSolid = 4, ZoneWater = 5,
  ZoneSoundOccluder = 6, ZoneUse = 7, ZonePain = 9, ZoneExplosion = 11, ZonePickable = 13, ZoneUse2 = 14,
  ZoneSlowPain = 15, ZoneHurtingSolid = 16, ZoneCollisionBox = 17, ZoneObject = 19
};

// Room for the own water texture's file name in the record (with its ending 0).
constexpr size_t PROPERTY_ZONE_WATER_NAME_SIZE = 128;

struct PropertyZone {
  uint8_t free = 1;    // non-zero: the slot holds no zone
  uint8_t active = 0;  // zero: the zone does nothing
  D3DXVECTOR3 position{0, 0, 0};  // centre, world units
  D3DXVECTOR3 halfSize{0, 0, 0};  // half extents along the zone's own axes
  float pitch = 0, yaw = 0, roll = 0;  // radians
  int32_t kind = 0;
  D3DXVECTOR3 force{0, 0, 0};
  float pushStrength = 0;
  D3DXVECTOR3 pushDirection{0, 0, 0};
  D3DXVECTOR3 boxMin{0, 0, 0}, boxMax{0, 0, 0};
  int32_t triggerA = -1, triggerB = -1;
  std::array<int32_t, 8> requiredItems{};
  uint32_t value = 0;
  uint8_t waterDisabled = 0;
  uint8_t blockSide = 0;
  uint8_t fogEnabled = 0;
  uint32_t fogColour = 0;
  float fogStart = 0, fogEnd = 0;
  D3DXVECTOR3 boxCentre{0, 0, 0}, boxHalfExtent{0, 0, 0};
  std::array<D3DXVECTOR3, 8> corners{};
  D3DXMATRIX worldToZone;
  int32_t surfaceSlot = -1;
  int32_t index = -1;  // the zone's own index in the table
  // Kind 6 (sound blocker): the occlusion preset 0..9 (8: the custom values
  // below, 9: none), whether it obstructs rather than occludes, and the custom
  // occlusion (hundredths of a decibel) with its room and low-frequency ratios.
  uint8_t obstruction = 0;
  uint8_t occlusionPreset = 0;
  int32_t customOcclusion = 0;
  float customRoomRatio = 0;
  float customLFRatio = 0;
  // Kind 5 (water): the surface colour (bytes 0..3 as stored: blue, green,
  // red, alpha), the alpha override switch and its alpha, the blend mode (0 to
  // 3), the offset of the environment map's centre from the position, the grid
  // switch, the 17 water values (the first is the grid's division count), and
  // the surface's own texture (switch and file name). `waterSurface` is the
  // run-time index of the zone's water surface (-1 none).
  std::array<uint8_t, 4> waterColour{};
  uint8_t waterAlphaOverride = 0;
  uint8_t waterAlpha = 0;
  uint8_t waterBlendMode = 0;
  D3DXVECTOR3 envMapOffset{0, 0, 0};
  uint8_t waterGrid = 0;
  std::array<uint32_t, 17> waterValues{};
  uint8_t hasOwnWaterTexture = 0;
  std::array<char, PROPERTY_ZONE_WATER_NAME_SIZE> ownWaterTexture{};
  int32_t waterSurface = -1;
};

// The table; its size is the zone count.
extern std::vector<PropertyZone> PropertyZones;

// The zone record of the scene file, PROPERTY_ZONE_RECORD_SIZE bytes,
// little-endian, by byte offset: 0 free, 1 active (uint8 each), 4 position, 16
// half size (3 floats each), 28 pitch, yaw, roll (floats, degrees in the
// file), 40 kind (int32), 44 force (3 floats), 56 push strength (float), 60
// push direction (3 floats), 72..95 box minimum and maximum, 96 and 100 the
// use triggers (int32), 104 the eight required tools (int32 each), 136 value
// (uint32), 140 water disabled, 141 block side, 142 fog enabled (uint8 each),
// 144 fog colour (uint32), 148 fog start and 152 fog end (floats), 156..343
// the run-time box, corners, matrix and surface slot, 344 obstruction flag,
// 345 occlusion preset (uint8 each), 348 custom occlusion (int32), 352 custom
// room ratio and 356 custom low-frequency ratio (floats); the water fields:
// 360 colour (4 bytes), 364 alpha override, 365 alpha, 366 blend mode (uint8
// each), 368 environment-map offset (3 floats), 380 grid (uint8), 384 the 17
// water values (32 bits each), 452 own-texture switch (uint8), 453 own-texture
// name (PROPERTY_ZONE_WATER_NAME_SIZE bytes; the name ends at the field's end
// when no 0 ends it earlier); the rest is not used. The run-time fields are not taken from the file: the matrices are
// rebuilt from position, size and angles.
constexpr size_t PROPERTY_ZONE_RECORD_SIZE = 928;

// One zone from a record image of `size` bytes (a shorter image reads as if
// zero-filled); angles become radians, the run-time fields are rebuilt and
// the zone's index is `index`.
PropertyZone ReadPropertyZoneRecord(const uint8_t* image, size_t size, int32_t index);
// The record image of a zone (angles back in degrees).
std::vector<uint8_t> WritePropertyZoneRecord(const PropertyZone& zone);

// Rebuilds worldToZone, the corners and the world box of one zone; a free slot
// or an index outside the table is left alone.
void UpdatePropertyZoneMatrix(int32_t index);
// The same for every zone (level start, after a saved game is read).
void UpdatePropertyZoneMatrices();

// Whether a point lies inside a zone: moved into the zone's frame by
// worldToZone, strictly within position -/+ halfSize on every axis (a point on
// a face is outside). False for a free slot or a bad index.
bool IsPointInPropertyZone(const D3DXVECTOR3& point, int32_t index);
// The same for a person: its position (its centre once dead) raised by 10.
bool IsPersonInPropertyZone(int32_t person, int32_t index);

// The visible top face of a kind-5 zone: four vertices (normal up, white,
// texture coordinates over 800 units) and their bounds; the water renderer
// draws the slot a zone names in `surfaceSlot`.
struct ZoneWaterVertex {
  D3DXVECTOR3 position{0, 0, 0}, normal{0, 1, 0};
  uint32_t colour = 0xFFFFFFFFu;
  float u = 0, v = 0;
};
struct ZoneWaterSurface {
  D3DXVECTOR3 centre{0, 0, 0};  // the zone position raised by its half height
  std::array<ZoneWaterVertex, 4> vertices{};
  D3DXVECTOR3 boundsMin{0, 0, 0}, boundsMax{0, 0, 0}, boundsCentre{0, 0, 0}, boundsHalfExtent{0, 0, 0};
};
extern std::vector<ZoneWaterSurface> ZoneWaterSurfaces;
// Writes the surface of an active kind-5 zone, giving it a slot when it has
// none; other zones and bad indices are left alone.
void BuildPropertyZoneSurface(int32_t index);
