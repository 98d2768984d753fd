#pragma once
// Streaks: short-lived glowing beams between two points, drawn as
// camera-facing ribbons, straight and tapering (shape 0) or jagged like
// lightning (shape 1), optionally lighting their ends. One pool of 512
// records filled by tracers (SpawnTracer), by the level's streak sources and
// by the tracer sources' arcs; RenderStreakParticles ages and draws it.
#include <array>
#include <cstdint>
#include <vector>

#include "Misc/ByteRecord.h"
#include "Platform/D3DXMath.h"

constexpr int MAX_STREAKS = 512;
constexpr int MAX_TRACER_SOURCES = 256;
// The most points a streak may have: the ribbon's texture-coordinate stream
// holds 1000 vertices, two per point.
constexpr uint32_t MAX_STREAK_POINTS = 500;

struct StreakParticle {
  float life = 0;  // thirtieths of a second; free at 0 or less
  D3DXVECTOR3 start{0, 0, 0}, end{0, 0, 0};
  uint32_t colour = 0;
  float value = 0;
  uint8_t shape = 0;
  float width = 0;
  uint8_t startLight = 0;
  float startLightRadius = 0;
  uint8_t endLight = 0;
  float endLightRadius = 0;
  uint32_t pointCount = 0;
  D3DXVECTOR3 jitter{0, 0, 0};
  int32_t weapon = 0;
};
extern std::array<StreakParticle, MAX_STREAKS> Streaks;
// One past the highest record that may be in use.
extern uint32_t StreakCount;

// A level streak source: the 460-byte record of the scene file. The fields
// lie in this order, each at its natural alignment:
//   0 off (u8), 1 in use (u8), 4 corner A, 16 corner B (3 floats each),
//   28 start light (u8), 32 start light radius (float), 36 end light (u8),
//   40 end light radius (float), 44 continuous (u8), 48 on-phase base,
//   52 off-phase base, 56 on-phase spread, 60 off-phase spread (floats),
//   64 phase (u8), 65 shape (u8), 68 width (float), 72 colour (ARGB),
//   76 value (float), 80 jitter (3 floats), 92 point count (u32),
//   96 motion kind (u8: 1 wrap, 2 bounce), 100 limit, 112 speed,
//   124 displacement (3 floats each), 136 timer (float), 140 three direction
//   flags (u8, 1 = moving towards negative). The rest is reserved.
constexpr size_t STREAK_SOURCE_SIZE = 460;
namespace strk {
constexpr size_t Off = 0, InUse = 1, CornerA = 4, CornerB = 16, StartLight = 28, StartLightRadius = 32,
                 EndLight = 36, EndLightRadius = 40, Continuous = 44, OnBase = 48, OffBase = 52, OnSpread = 56,
                 OffSpread = 60, Phase = 64, Shape = 65, Width = 68, Colour = 72, Value = 76, Jitter = 80,
                 PointCount = 92, MotionKind = 96, Limit = 100, Speed = 112, Displacement = 124, Timer = 136,
                 Direction = 140;
}  // namespace strk
using StreakSource = ByteRecord<STREAK_SOURCE_SIZE>;
extern std::vector<StreakSource> StreakSources;

// A tracer source: a glowing point that rises, holds and fades, throwing
// eight arcs around itself.
struct TracerSource {
  float timer = 0;  // holding time left; 0 = inactive
  float topHeight = 0, riseSpeed = 0;
  D3DXVECTOR3 position{0, 0, 0};
  float scale = 0;
  float colour[4] = {};
  float angles[3] = {};  // about Y, X and Z
  float spin[2] = {};
  float fadeIn = 0;
  float arcAngles[8][3] = {};
  float arcSpins[8][3] = {};
};
extern std::array<TracerSource, MAX_TRACER_SOURCES> TracerSources;

// The lightning bolts: the path of the jagged streak being drawn, as the
// offsets it takes on the way out (one per point of the outward half) and
// gives back, last first, on the way home. The array is made at the first
// jagged streak of a level and grows to the longest bolt drawn; the level
// load releases it.
extern std::vector<D3DXVECTOR3> LightningBolts;
// The offsets the last jagged streak kept.
extern uint32_t LightningBoltCount;
// Frees the lightning-bolt array; the count becomes 0.
void ReleaseLightningBolts();

// Empties the pool (the level load).
void ClearStreaks();
// Inactivates every tracer source (the map load).
void ClearTracerSources();
// Starts a tracer source at `at` in the first inactive record: it fades in
// there, rises to `topHeight` at `riseSpeed` a thirtieth of a second and
// holds for `holdSeconds`, throwing its lightning, while its glow fades.
// Returns the record's index, -1 when all are in use or the hold is not
// positive.
int32_t StartTracerSource(const D3DXVECTOR3& at, float topHeight, float riseSpeed, float holdSeconds, float scale,
                          const float colour[4]);
// The level's streak sources from the scene's records; point counts above
// 500 are cut to 500.
void SetupStreakSources(const std::vector<std::vector<uint8_t>>& records);

// A beam from `start` towards `target`; with a life above 0 it ends at the
// first thing it hits (level, placed models, persons but the owner).
void SpawnTracer(const D3DXVECTOR3& start, const D3DXVECTOR3& target, uint32_t colour, float value, float life,
                 uint8_t shape, float width, uint8_t startLight, float startLightRadius, uint8_t endLight,
                 float endLightRadius, int32_t weapon, float jitterScale, float lengthLimit, int32_t owner);
// One frame's beam of a streak source.
void SpawnStreakParticle(int32_t source);
// Moves the streak sources and lets them fire (once per frame).
void UpdateStreakSources();
// The tracer sources' rise, hold and fade and their arcs (every world pass).
void UpdateTracerSources();
// Ages and draws the pool (every world pass).
void RenderStreakParticles();
