#pragma once
// Person spawners: a point with a grid of places, a person file and a list of
// weapons. Once a frame every due spawner of the level's scene creates persons
// at its free places; a repeating one spawns its group again once all of them
// are dead. The scene keeps the spawner records as their 772-byte images; the
// fields are read and written here one by one.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/D3DXMath.h"
#include "Platform/LittleEndian.h"

constexpr int SPAWNER_WEAPON_SLOTS = 8;
constexpr float SPAWNER_GRID_STEP = 150.0f;

struct SpawnerRecord {
  uint8_t active = 0, blocked = 0;
  D3DXVECTOR3 position{0, 0, 0};
  D3DXVECTOR3 gridStart{0, 0, 0};  // in the spawner's frame
  float rowEnd = 0;                // x past which a grid row wraps
  float yaw = 0;
  std::string personFile;
  float wanderRadius = 0;
  uint8_t walkToHero = 0;
  uint32_t count = 0;
  uint8_t showByte = 0, shadowByte = 0, personByte = 0;
  int32_t personValue = 0;
  uint8_t timeKind = 0;
  uint32_t weapons[SPAWNER_WEAPON_SLOTS] = {};
  uint8_t repeat = 0;
  int32_t liveCount = 0, totalCount = 0;
};

namespace spawnerfields {
constexpr size_t ACTIVE = 0, BLOCKED = 1, POSITION = 4, GRID_START = 16, ROW_END = 28, YAW = 40, PERSON_FILE = 44,
                 PERSON_FILE_SIZE = 128, WANDER_RADIUS = 684, WALK_TO_HERO = 688, COUNT = 692, SHOW = 717, SHADOW = 718,
                 PERSON_BYTE = 719, PERSON_VALUE = 720, TIME_KIND = 724, WEAPONS = 728, REPEAT = 760, LIVE = 764,
                 TOTAL = 768, SIZE = 772;
inline float F32(const uint8_t* p) {
  const uint32_t b = le::load_u32(p);
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}
inline void PutF32(uint8_t* p, float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  le::store_u32(p, b);
}
inline D3DXVECTOR3 V3(const uint8_t* p) { return D3DXVECTOR3(F32(p), F32(p + 4), F32(p + 8)); }
inline void PutV3(uint8_t* p, const D3DXVECTOR3& v) { PutF32(p, v.x), PutF32(p + 4, v.y), PutF32(p + 8, v.z); }
}  // namespace spawnerfields

// A record image (at least 772 bytes) read field by field; false when short.
inline bool ReadSpawnerRecord(const std::vector<uint8_t>& image, SpawnerRecord& s) {
  using namespace spawnerfields;
  if (image.size() < SIZE) return false;
  const uint8_t* b = image.data();
  s.active = b[ACTIVE];
  s.blocked = b[BLOCKED];
  s.position = V3(b + POSITION);
  s.gridStart = V3(b + GRID_START);
  s.rowEnd = F32(b + ROW_END);
  s.yaw = F32(b + YAW);
  s.personFile.assign(reinterpret_cast<const char*>(b + PERSON_FILE),
                      strnlen(reinterpret_cast<const char*>(b + PERSON_FILE), PERSON_FILE_SIZE - 1));
  s.wanderRadius = F32(b + WANDER_RADIUS);
  s.walkToHero = b[WALK_TO_HERO];
  s.count = le::load_u32(b + COUNT);
  s.showByte = b[SHOW];
  s.shadowByte = b[SHADOW];
  s.personByte = b[PERSON_BYTE];
  s.personValue = int32_t(le::load_u32(b + PERSON_VALUE));
  s.timeKind = b[TIME_KIND];
  for (int i = 0; i < SPAWNER_WEAPON_SLOTS; ++i) s.weapons[i] = le::load_u32(b + WEAPONS + 4 * size_t(i));
  s.repeat = b[REPEAT];
  s.liveCount = int32_t(le::load_u32(b + LIVE));
  s.totalCount = int32_t(le::load_u32(b + TOTAL));
  return true;
}

// The record's image (bytes no field names are 0).
inline std::vector<uint8_t> WriteSpawnerRecord(const SpawnerRecord& s) {
  using namespace spawnerfields;
  std::vector<uint8_t> image(SIZE, 0);
  uint8_t* b = image.data();
  b[ACTIVE] = s.active;
  b[BLOCKED] = s.blocked;
  PutV3(b + POSITION, s.position);
  PutV3(b + GRID_START, s.gridStart);
  PutF32(b + ROW_END, s.rowEnd);
  PutF32(b + YAW, s.yaw);
  std::memcpy(b + PERSON_FILE, s.personFile.data(), std::min(s.personFile.size(), PERSON_FILE_SIZE - 1));
  PutF32(b + WANDER_RADIUS, s.wanderRadius);
  b[WALK_TO_HERO] = s.walkToHero;
  le::store_u32(b + COUNT, s.count);
  b[SHOW] = s.showByte;
  b[SHADOW] = s.shadowByte;
  b[PERSON_BYTE] = s.personByte;
  le::store_u32(b + PERSON_VALUE, uint32_t(s.personValue));
  b[TIME_KIND] = s.timeKind;
  for (int i = 0; i < SPAWNER_WEAPON_SLOTS; ++i) le::store_u32(b + WEAPONS + 4 * size_t(i), s.weapons[i]);
  b[REPEAT] = s.repeat;
  le::store_u32(b + LIVE, uint32_t(s.liveCount));
  le::store_u32(b + TOTAL, uint32_t(s.totalCount));
  return image;
}

// The number of weapon ids before the first 0 or id above 9999.
int SpawnerWeaponCount(const SpawnerRecord& s);

// Every due spawner of the level's scene creates its persons (once a frame).
void UpdatePersonSpawners();

// A dead person a spawner made counts that spawner's live persons down once.
void NotePersonDeathToSpawner(int32_t person);
