#pragma once
// The level's flame sources (torches and fire lights with a looping crackle
// sound) and the level light objects read with the map.
#include <array>
#include <cstdint>

#include "Misc/ByteRecord.h"
#include "Platform/D3DXMath.h"

// The records as the map file stores them (load3d/LevelFile.h reads and
// writes them) and the sizes of the tables that hold them.
constexpr uint32_t LIGHT_OBJECT_SIZE = 44;
constexpr uint32_t FLAME_SOURCE_SIZE = 568;
constexpr int MAX_FLAME_SOURCES = 1024;
constexpr int MAX_LIGHT_OBJECTS = 256;

// A level light object as the map stores it (44 bytes). The effects keep the
// table; the loader reads the records and leaves none active.
struct LightObjectRecord : ByteRecord<LIGHT_OBJECT_SIZE> {
  static constexpr size_t kEnabled = 1;  // the byte the loader clears in every entry
};

// A flame source (568 bytes): position first, then the kind byte (0 free).
struct FlameSourceRecord : ByteRecord<FLAME_SOURCE_SIZE> {
  static constexpr size_t kPosition = 0, kKind = 12, kTrail = 16, kTrailPoints = 32, kSize = 528;
  static constexpr size_t kVisible = 532, kColour = 536, kSound = 540, kOn = 544, kBaseSize = 548;
  D3DXVECTOR3 position() const { return vec3(kPosition); }
  void setPosition(const D3DXVECTOR3& v) { setVec3(kPosition, v); }
  uint8_t kind() const { return u8(kKind); }
  void setKind(uint8_t v) { setU8(kKind, v); }
  D3DXVECTOR3 trailPoint(int i) const { return vec3(kTrail + size_t(i) * 16); }
  void setTrailPoint(int i, const D3DXVECTOR3& v) { setVec3(kTrail + size_t(i) * 16, v); }
  float trailScale(int i) const { return f32(kTrail + size_t(i) * 16 + 12); }
  float size() const { return f32(kSize); }
  void setSize(float v) { setF32(kSize, v); }
  uint8_t visible() const { return u8(kVisible); }
  void setVisible(uint8_t v) { setU8(kVisible, v); }
  uint32_t colour() const { return u32(kColour); }
  void setColour(uint32_t v) { setU32(kColour, v); }
  int32_t sound() const { return i32(kSound); }
  void setSound(int32_t v) { setI32(kSound, v); }
  uint8_t on() const { return u8(kOn); }
  void setOn(uint8_t v) { setU8(kOn, v); }
  float baseSize() const { return f32(kBaseSize); }
  void setBaseSize(float v) { setF32(kBaseSize, v); }
};

// A flame source: the 568-byte record of the map file (position first, kind
// byte 0 = free).
using FlameSource = FlameSourceRecord;
extern std::array<FlameSource, MAX_FLAME_SOURCES> FlameSources;
// The flame source the frame code follows, -1 none.
extern int32_t FollowedFlameSource;

constexpr const char* FLAME_SOUND = "SOUNDS/AMBIENT/FLAMES/fackel_l_01.wav";

// Takes the first free record; -1 when all 1024 are in use. Kinds above 100
// fill the trail with the position; kinds 200 and above get the looping sound.
int32_t AddFlameSource(const D3DXVECTOR3& position, float size, uint32_t colour, uint8_t kind);
// Marks every record free (kind 0).
void ClearFlameSources();
// Loads the looping flame sound at a position (minimum distance 80, maximum
// 850, volume 0) and marks it playing; -1 when it cannot load.
int32_t LoadFlameSound(const D3DXVECTOR3& position);

// The level light objects: 256 records of 44 bytes with an active count.
using LevelLightObject = LightObjectRecord;
extern std::array<LevelLightObject, MAX_LIGHT_OBJECTS> LevelLightObjects;
extern int32_t LevelLightObjectCount;
