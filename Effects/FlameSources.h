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

// A level light object as the map stores it (44 bytes): the compiler's fog
// volumes and volumetric lights. The effects keep the table; the loader reads
// the records and leaves none active.
struct LightObjectRecord : ByteRecord<LIGHT_OBJECT_SIZE> {
  static constexpr size_t kEnabled = 1;  // the byte the loader clears in every entry
  // The compiler's fields: kind (1 volumetric fog, 2 volumetric light, in the
  // byte the loader clears), centre, radius and its square, colour 0x00RRGGBB,
  // density (intensity x 255 / (2 x radius)), the number of the light's name,
  // a random value and the factor (the name's three-digit number / 1000).
  static constexpr size_t kKind = kEnabled, kCentre = 4, kRadius = 16, kRadiusSq = 20, kColour = 24;
  static constexpr size_t kDensity = 28, kNumber = 32, kRandomValue = 36, kFactor = 40;
  uint8_t kind() const { return u8(kKind); }
  void setKind(uint8_t v) { setU8(kKind, v); }
  D3DXVECTOR3 centre() const { return vec3(kCentre); }
  void setCentre(const D3DXVECTOR3& v) { setVec3(kCentre, v); }
  float radius() const { return f32(kRadius); }
  void setRadius(float v) { setF32(kRadius, v); }
  float radiusSq() const { return f32(kRadiusSq); }
  void setRadiusSq(float v) { setF32(kRadiusSq, v); }
  uint32_t colour() const { return u32(kColour); }
  void setColour(uint32_t v) { setU32(kColour, v); }
  float density() const { return f32(kDensity); }
  void setDensity(float v) { setF32(kDensity, v); }
  uint8_t number() const { return u8(kNumber); }
  void setNumber(uint8_t v) { setU8(kNumber, v); }
  float randomValue() const { return f32(kRandomValue); }
  void setRandomValue(float v) { setF32(kRandomValue, v); }
  float factor() const { return f32(kFactor); }
  void setFactor(float v) { setF32(kFactor, v); }
};

// A flame source (568 bytes): position first, then the kind byte (0 free), the
// 32 trail points, the size, the visible byte, the colour, the sound handle,
// the in-use (on) byte and the base size, at the offsets the compiled map
// stores them.
struct FlameSourceRecord : ByteRecord<FLAME_SOURCE_SIZE> {
  static constexpr size_t kPosition = 0, kKind = 12, kTrail = 16, kTrailPoints = 32, kSize = 528;
  static constexpr size_t kVisible = 532, kColour = 548, kSound = 556, kOn = 560, kBaseSize = 564;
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

// The visibility test of every record (once per world pass, before drawing):
// a flame that is on keeps its sound playing and is visible when the sphere
// above it is; one that is off falls silent and is hidden.
void CullFlameSources();
// Draws the heat haze of every flame that is on and visible into the current
// (effect layer) target: 8 quads per flame at its first trail points. The
// records are walked up to the first free one.
void RenderFlameSources();
// Quads of one flame and the flame buffer's capacity in quads.
constexpr int FLAME_QUADS = 8;
constexpr uint32_t FLAME_BUFFER_QUADS = 4096;

// The level light objects: 256 records of 44 bytes with an active count.
using LevelLightObject = LightObjectRecord;
extern std::array<LevelLightObject, MAX_LIGHT_OBJECTS> LevelLightObjects;
extern int32_t LevelLightObjectCount;
