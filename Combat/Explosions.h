#pragma once
// Explosion events: the short-lived physical side of a blast. On its first
// frame an event throws shrapnel, damages and pushes the placed models around
// it, pushes and alarms the persons within reach and shakes the camera near
// the hero; for its duration it lights its surroundings.
#include <array>
#include <cstdint>

#include "Misc/Vec3.h"
#include "Platform/D3DXMath.h"

constexpr int EXPLOSION_EVENT_SLOTS = 256;
constexpr int EXPLOSION_SHRAPNEL = 32;
// Glowing embers (hit particles) a shrapnel blast throws, and their speed in
// units per frame step.
constexpr int EXPLOSION_EMBERS = 8;
constexpr float EXPLOSION_EMBER_SPEED = 12.0f;
constexpr float EXPLOSION_SHAKE_REACH = 3000.0f;

struct ExplosionEvent {
  uint8_t inUse = 0;
  float start = 0, duration = 0;
  float radius = 0, radiusSq = 0;
  Vec3 position{0, 0, 0};
  uint8_t firstFrame = 0;
  int32_t damage = 0;
  int32_t owner = -1;
  uint8_t processed = 0;
  uint32_t lightColour = 0;
  uint8_t spareExplosives = 0;
  uint8_t shrapnel = 0;
  float secondDamage = 0;
};
extern std::array<ExplosionEvent, EXPLOSION_EVENT_SLOTS> ExplosionEvents;

void ClearExplosionEvents();
// Takes the lowest free record; a full table ignores the event.
void AddExplosion(const D3DXVECTOR3& position, float radius, int32_t damage, float duration, int32_t owner,
                  uint32_t lightColour, uint8_t spareExplosives, uint8_t shrapnel, float secondDamage);
// The frame's step at effect time `now`.
void UpdateExplosionEvents(float now);
// Whether a segment from `from` to the box centre at feet, middle or head
// height is clear (the level's segment test, groups 7).
bool BoxSeenFrom(const D3DXVECTOR3& from, const D3DXVECTOR3& centre, float halfHeight);
