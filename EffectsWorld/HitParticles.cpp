// The hit particle table's frame step and culling.
#include "EffectsWorld/HitParticles.h"

#include <algorithm>

#include "Effects/Emitters.h"
#include "Misc/FrameTime.h"
#include "Misc/Services.h"
#include "Misc/WorldTrace.h"
#include "Render/Frustum.h"
#include "Misc/HeroRecords.h"
#include "Render/Lights.h"
#include "load3d/LevelCollision.h"
#include "persons/Groups.h"
#include "persons/PersonMotion.h"
#include "persons/PersonSounds.h"
#include "persons/Persons.h"

// A fixed pool whose records stay at their index for their whole flight. A record counts as free
// once its timer is no longer above 0, so nothing is moved or compacted when a particle ends.
std::array<HitParticle, HIT_PARTICLE_SLOTS> HitParticles;

namespace {

// Takes one off each of the four bytes and stops at 0, so no byte borrows from its neighbour:
// 0xFFFFA040 becomes 0xFEFE9F3F.
uint32_t FadeColour(uint32_t c) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t byte = (c >> shift) & 0xFF;
    out |= (byte ? byte - 1 : 0) << shift;
  }
  return out;
}

// The segment's first hit: the level's physics, the placed models, then the
// persons (the owner skipped). `end` is cut back to each hit; the person hit
// (-1 none) is returned through `person`.
bool TraceSegment(const HitParticle& h, D3DXVECTOR3 from, D3DXVECTOR3* end, int32_t* person) {
  D3DXVECTOR3 dir = *end - from;
  // A segment without length gives no direction to normalise, so it counts as no hit.
  if (D3DXVec3LengthSq(&dir) <= 0) return false;
  D3DXVec3Normalize(&dir, &dir);
  WorldTrace trace;
  trace.start = from;
  trace.dir = dir;
  trace.end = *end;
  trace.shooter = h.owner;
  if (!g_App.combat.traceWorld) {
    // Without the world trace only the level stops the particle.
    D3DXVECTOR3 point;
    // This path leaves `person` unwritten, so the caller has to set it to -1 beforehand.
    if (!RayCastClosestSegment(&from, end, &point, 3, nullptr, nullptr, nullptr)) return false;
    *end = point;
    return true;
  }
  const WorldTraceHit hit = g_App.combat.traceWorld(trace);
  *person = hit.person.hit ? hit.person.index : -1;
  *end = hit.end;
  return hit.level.hit || hit.model.hit || hit.person.hit;
}

void HitPerson(const HitParticle& h, int32_t index) {
  Person* p = GetPerson(index);
  if (!p) return;
  const Person* owner = GetPerson(h.owner);
  // A hit by the main hero lowers the attitude by one with a floor of -3, and the group follows.
  // Another existing owner worsens the relation between the groups instead, and a particle without
  // an owner changes neither.
  if (index != MainHeroIndex && h.owner >= 0 && h.owner == MainHeroIndex) {
    p->attitude = std::max(p->attitude - 1, -3);
    SetGroupAttitude(index);
  } else if (owner) {
    WorsenGroupRelation(index, h.owner);
  }
  // One random length along the particle's flight.
  const D3DXVECTOR3 push = D3DXVECTOR3(h.velocity) * UnitRandom();
  // The hero takes a fifth of the push and leaves here, before the sound, the new target and the
  // turn that other persons get.
  if (index == MainHeroIndex) {
    g_Hero.push += push * 0.2f;
    return;
  }
  p->pushVelocity = D3DXVECTOR3(p->pushVelocity) + push * 0.5f;
  PlayPersonSound(p->health <= 0 && !p->dead ? PSND_DEATH : PSND_PAIN, index, 0, 0);
  // A person with a target keeps it unless its motionBase is 0. An ownerless particle gives no new
  // target.
  if ((p->motionBase == 0 || p->aiTarget == -1) && h.owner >= 0) p->aiTarget = h.owner;
  // It faces the one it now fights.
  if (const Person* target = GetPerson(p->aiTarget)) RotatePersonTo(p->position, target->position, nullptr, index);
}

}  // namespace

void ClearHitParticles() { HitParticles.fill(HitParticle()); }

int32_t SpawnHitParticle(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity, int32_t owner) {
  for (size_t i = 0; i < HitParticles.size(); ++i) {
    HitParticle& h = HitParticles[i];
    if (h.timer > 0) continue;
    h = HitParticle();
    h.position = position;
    h.velocity = velocity;
    h.acceleration = Vec3(0, HIT_PARTICLE_GRAVITY, 0);
    h.timer = HIT_PARTICLE_LIFE;
    h.light = 1;
    h.size = 0.5f;  // 50 units seen, a light of about 50
    h.colour = HIT_PARTICLE_COLOUR;
    h.owner = owner;
    h.speedFactor = 1;
    h.fresh = 1;
    for (HitParticle::TrailPoint& t : h.trail) t.position = position;  // lives 0: laid out by the first step
    return int32_t(i);
  }
  return -1;
}

void StepHitParticles(float frameStep) {
  for (HitParticle& h : HitParticles) {
    if (h.timer <= 0) continue;
    h.timer -= frameStep;
    // A spawned particle starts at 45, already below 50, so it fades from its first step. The fade
    // is one per call, whatever `frameStep` is.
    if (h.timer < 50) h.colour = FadeColour(h.colour);
    // The velocity changes before the move, so gravity already acts in the first step: from rest
    // with a step of 1 the particle gains -0.5 and drops 0.5.
    h.velocity = D3DXVECTOR3(h.velocity) + D3DXVECTOR3(h.acceleration) * frameStep;
    const D3DXVECTOR3 before = h.position;
    D3DXVECTOR3 target = before + D3DXVECTOR3(h.velocity) * (frameStep * h.speedFactor);
    int32_t person = -1;
    if (TraceSegment(h, before, &target, &person)) {
      if (person >= 0) HitPerson(h, person);
      // The hit frees the record at once. Its position stays at the start of this step, and no
      // light is added.
      h.timer = 0;
    } else {
      h.position = target;
      h.fresh = 0;
      if (h.light) AddDynamicLightImmediate(h.position, CentredRandom() * 50.0f + h.size * 100.0f, h.colour, 0);
    }
    for (HitParticle::TrailPoint& t : h.trail) {
      // With a step of 1 a point loses 3.1, so a life of 20 runs out in the seventh step. It is
      // then laid again near the place where this step began.
      t.life -= frameStep * 3.0f + 0.1f;
      if (t.life > 0) continue;
      t.position =
          Vec3(before.x + CentredRandom() * 15.0f, before.y + UnitRandom() * 15.0f, before.z + CentredRandom() * 15.0f);
      t.life = UnitRandom() * 5.0f + 20.0f;
    }
  }
}

void UpdateHitParticles() { StepHitParticles(FrameStep); }

void CullHitParticles() {
  for (HitParticle& h : HitParticles) {
    if (h.timer == 0) break;
    h.visible = IsSphereVisible(h.position, h.size) ? 1 : 0;
  }
}
