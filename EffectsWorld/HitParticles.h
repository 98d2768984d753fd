#pragma once
// Hit particles: glowing projectiles that fly under gravity, light their
// surroundings, leave a trail of smoke points and stop at the first thing they
// meet; a person met is pushed, cries out and turns against the owner. The
// blasts that throw shrapnel also throw glowing embers (Combat/Explosions).
#include <array>
#include <cstdint>

#include "Misc/Vec3.h"
#include "Platform/D3DXMath.h"

constexpr int HIT_PARTICLE_SLOTS = 256;
constexpr int HIT_PARTICLE_TRAIL = 32;

struct HitParticle {
  Vec3 position{0, 0, 0};
  Vec3 velocity{0, 0, 0};      // world units per frame step
  Vec3 acceleration{0, 0, 0};  // added to the velocity per frame step
  float timer = 0;             // frame steps left; active while above 0
  uint8_t light = 0;
  struct TrailPoint {
    Vec3 position{0, 0, 0};
    float life = 0;
  } trail[HIT_PARTICLE_TRAIL];
  float size = 0;
  uint8_t visible = 0;
  uint32_t colour = 0;
  int32_t owner = -1;
  float speedFactor = 1;
  uint8_t fresh = 0;
};
extern std::array<HitParticle, HIT_PARTICLE_SLOTS> HitParticles;

void ClearHitParticles();
// A glowing ember from `position` at `velocity` (units per frame step) under
// gravity, owned by `owner` (-1 none): the first free record, its index, or
// -1 when all are flying.
constexpr float HIT_PARTICLE_GRAVITY = -0.5f;     // units per frame step, per frame step
constexpr float HIT_PARTICLE_LIFE = 45.0f;        // frame steps
constexpr uint32_t HIT_PARTICLE_COLOUR = 0xFFFFA040u;
int32_t SpawnHitParticle(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity, int32_t owner);
// One frame of `frameStep` thirtieths of a second.
void StepHitParticles(float frameStep);
void UpdateHitParticles();
// The visibility flag of each record up to the first whose timer is exactly 0.
void CullHitParticles();
