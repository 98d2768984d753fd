// The explosion event table and its frame step.
#include "Combat/Explosions.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Combat/Bullets.h"
#include "Combat/LevelModelDamage.h"
#include "Effects/CameraShake.h"
#include "EffectsWorld/HitParticles.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Platform/MathHelpers.h"
#include "Platform/MsRand.h"
#include "Render/FrameTiming.h"
#include "Render/Lights.h"
#include "Misc/HeroRecords.h"
#include "load3d/LevelCollision.h"
#include "load3d/LevelMap.h"
#include "load3d/TriggerActions.h"
#include "persons/Model.h"
#include "persons/PersonCombatState.h"
#include "persons/PersonMotion.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"

// A fixed table holds the running blasts: AddExplosion fills a free record and
// UpdateExplosionEvents steps the table with the current time. The first step of an event does all
// the physical work, in the order shrapnel and embers, level objects, models, persons. Later steps
// only add a flickering light until the duration has passed. Models and persons share one falloff,
// 1 at the blast point and 0 at radius + 100, and the box test is a cheap filter in front of it.
std::array<ExplosionEvent, EXPLOSION_EVENT_SLOTS> ExplosionEvents;

namespace {

// The box is widened by the same amount on each axis, so this is no true distance test: with a
// grow of 100, a point 90 off on all three axes passes although it lies about 156 from the corner.
// Points on the border count as inside.
bool Inside(const D3DXVECTOR3& p, const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, float grow) {
  return p.x >= mn.x - grow && p.x <= mx.x + grow && p.y >= mn.y - grow && p.y <= mx.y + grow && p.z >= mn.z - grow &&
         p.z <= mx.z + grow;
}

void ThrowShrapnel(const ExplosionEvent& e) {
  for (int i = 0; i < EXPLOSION_SHRAPNEL; ++i) {
    // Separate locals fix the order of the random draws; as constructor arguments their order
    // would be up to the compiler.
    const float x = Centred();
    const float y = Centred() + 0.1f;
    const float z = Centred();
    SpawnBullet(e.position, Unit(D3DXVECTOR3(x, y, z)), 400.0f, 100.0f, e.owner, 0, nullptr, -1, 0.0f, 1.0f);
  }
}

// A blast that throws shrapnel also throws glowing embers, upward and out,
// owned by the blast's owner.
void ThrowEmbers(const ExplosionEvent& e) {
  for (int i = 0; i < EXPLOSION_EMBERS; ++i) {
    // The absolute value plus 0.3 keeps the vertical part positive, so no ember starts downward.
    const D3DXVECTOR3 dir = Unit(D3DXVECTOR3(Centred(), std::fabs(Centred()) + 0.3f, Centred()));
    SpawnHitParticle(e.position, dir * EXPLOSION_EMBER_SPEED, e.owner);
  }
}

void BlastModels(const ExplosionEvent& e) {
  const float r = e.radius, d = float(e.damage), d2 = e.secondDamage;
  for (size_t i = 0; i < g_NakModels.models.size(); ++i) {
    NakModel& m = g_NakModels.models[i];
    if (!m.active || !m.enabled || (e.spareExplosives && m.explosive)) continue;
    if (!Inside(e.position, m.position + m.boundsMin, m.position + m.boundsMax, r)) continue;
    D3DXVECTOR3 v = D3DXVECTOR3(m.position) - D3DXVECTOR3(e.position);
    const float dist = D3DXVec3Length(&v);
    // The filter tests the box but the distance runs to the model's position, so a large model can
    // pass the first and fail the second. It is then marked without damage or force.
    if (dist >= r + 100.0f) {
      m.damageState = 2;
    } else {
      // With radius 300 and a distance of 100, f is 1 - 100/400 = 0.75; a damage of 50 then gives
      // 0.75 * 50 * 2 = 75.
      const float f = 1.0f - std::min(dist / (r + 100.0f), 1.0f);
      v.y += 50.0f;
      const D3DXVECTOR3 dir = Unit(v);
      if (!m.noDamage) {
        DamageNakModel(int32_t(i), f * d * 2.0f, 0, f * d2 * 2.0f);
        // Fetched again by index, so nothing here relies on the earlier reference after the damage
        // call.
        NakModel& hit = g_NakModels.models[i];
        // With a state already set, the new direction is blended into the old one and the forces
        // add up; otherwise the hit starts afresh.
        if (hit.damageState) {
          hit.hitImpulse = Unit(D3DXVECTOR3(hit.hitImpulse) + dir);
          hit.hitForce += f * 25500.0f;
        } else {
          hit.hitImpulse = dir;
          hit.hitForce = f * 25500.0f;
        }
      }
      // Set after the test above, which needs the state as it stood before. Models with noDamage
      // get here too, but without force.
      g_NakModels.models[i].damageState = 2;
    }
    NakModel& hit = g_NakModels.models[i];
    const float x = Centred() * 100.0f, y = Centred() * 100.0f, z = Centred() * 100.0f;
    hit.hitPoint = Vec3(hit.position.x + x, hit.position.y + y, hit.position.z + z);
    FireNakModelTrigger(int32_t(i));
  }
}

// Burnable level objects within reach of the blast burn out at once.
void BlastLevelObjects(const ExplosionEvent& e) {
  LevelMap& map = MainMap;
  const D3DXVECTOR3 at(e.position);
  for (const CollisionCell& cell : map.cells) {
    if (cell.levelObjectIndices.empty() || !Inside(at, cell.boundsMin, cell.boundsMax, e.radius)) continue;
    for (uint32_t index : cell.levelObjectIndices) {
      if (index >= map.levelObjects.size()) continue;
      LevelObject& o = map.levelObjects[index];
      // Only state 0 is changed, so an object listed in several cells is set once and one already
      // past that state is left alone.
      if (o.burning && o.burnState == 0 && Inside(at, o.boundsMin, o.boundsMax, e.radius)) o.burnState = 3;
    }
  }
}

void BlastPersons(const ExplosionEvent& e, float now) {
  const float r = e.radius, d = float(e.damage);
  for (int32_t i = 0; i < g_Persons.count; ++i) {
    Person* p = GetPerson(i);
    if (!p || !p->slotUsed || !p->active || p->hidden) continue;
    if (i == MainHeroIndex && g_TriggerActions.heroIgnored) continue;
    const D3DXVECTOR3 mn = D3DXVECTOR3(p->position) + D3DXVECTOR3(p->boxMin);
    const D3DXVECTOR3 mx = D3DXVECTOR3(p->position) + D3DXVECTOR3(p->boxMax);
    const D3DXVECTOR3 c = (mn + mx) * 0.5f;
    const D3DXVECTOR3 toCentre = c - D3DXVECTOR3(e.position);
    const float dist = D3DXVec3Length(&toCentre);
    // This comes before the reach and sight tests, so the hero's camera shakes behind walls too.
    // At a distance of 1500 the strength is (1 - 0.5) * 50 = 25.
    if (i == MainHeroIndex && dist < EXPLOSION_SHAKE_REACH)
      StartCameraShake(now, 0.25f, (1.0f - dist / EXPLOSION_SHAKE_REACH) * 50.0f);
    if (!Inside(e.position, mn, mx, r) || !BoxSeenFrom(e.position, c, (mx.y - mn.y) * 0.5f)) continue;
    if (dist >= r + 100.0f) continue;
    const float f = 1.0f - std::min(dist / (r + 100.0f), 1.0f);
    const float s = f * d * 2.0f;
    const D3DXVECTOR3 dir = Unit(toCentre + D3DXVECTOR3(0, 50, 0));
    PersonDeathHit hit = ReadDeathHit(*p);
    hit.point = Vec3(c.x + Centred() * 100.0f, c.y + Centred() * 100.0f, c.z + Centred() * 100.0f);
    hit.kind = 1;
    // The blast takes the body from its first bone.
    const Model* model = GetModel(p->modelIndex);
    hit.bone = model && !model->boneOrder.empty() ? model->boneOrder[0] : 0;
    // The old strength tells whether an earlier hit is on record, so it must be read before the
    // next line overwrites it.
    hit.direction = hit.strength == 0 ? Vec3(dir) : Vec3(Unit(D3DXVECTOR3(hit.direction) + dir));
    hit.strength = f * 25500.0f / 4.0f;
    WriteDeathHit(*p, hit);
    // The dead keep the hit written above but are not woken, alarmed or pushed.
    if (p->dead) continue;
    p->timedFlag = 0;
    p->noAI = 0;  // a blast wakes a passive person
    RaisePersonAlarmFlag(i);
    if ((p->motionBase == 0 || p->aiTarget == -1) && e.owner != -1) {
      p->aiTarget = e.owner;
      // The hero's heading is his view's; anyone else faces the one who set the blast off.
      if (const Person* owner = GetPerson(e.owner); owner && i != MainHeroIndex)
        RotatePersonTo(p->position, owner->position, nullptr, i);
    }
    // s already contains f, so the push falls with the square of f: f = 0.75 and damage 20 give s
    // = 30 and a push of 6.75. Strong blasts stop at 30.
    const float push = std::min(f * s * 0.3f, 30.0f);
    p->pushVelocity = D3DXVECTOR3(p->pushVelocity) + dir * push;
    if (i == MainHeroIndex) {
      // The hero's own movement takes the knock-back (his person's push is
      // rewritten from his controller every frame).
      g_Hero.push += dir * push;
      const D3DXVECTOR3 source(e.position);
      CallService(g_App.menus.showDamageDirection, -1, &source);
    }
  }
}

}  // namespace

bool BoxSeenFrom(const D3DXVECTOR3& from, const D3DXVECTOR3& centre, float halfHeight) {
  for (float dy : {-halfHeight, 0.0f, halfHeight}) {
    const D3DXVECTOR3 to = centre + D3DXVECTOR3(0, dy, 0);
    if (!RayCastAnySegment(&from, &to, 7)) return true;
  }
  return false;
}

// Clearing the flag is enough, since AddExplosion rewrites all the other fields.
void ClearExplosionEvents() {
  for (ExplosionEvent& e : ExplosionEvents) e.inUse = 0;
}

void AddExplosion(const D3DXVECTOR3& position, float radius, int32_t damage, float duration, int32_t owner,
                  uint32_t lightColour, uint8_t spareExplosives, uint8_t shrapnel, float secondDamage) {
  for (ExplosionEvent& e : ExplosionEvents) {
    if (e.inUse) continue;
    e.inUse = 1;
    e.start = g_FrameTiming.gameTime;
    e.duration = duration;
    e.radius = radius;
    e.radiusSq = radius * radius;
    e.position = position;
    e.firstFrame = 1;
    e.processed = 0;
    e.damage = damage;
    e.owner = owner;
    e.lightColour = lightColour;
    e.spareExplosives = spareExplosives;
    e.shrapnel = shrapnel;
    e.secondDamage = secondDamage;
    return;
  }
}

void UpdateExplosionEvents(float now) {
  for (ExplosionEvent& e : ExplosionEvents) {
    if (!e.inUse) continue;
    // The slot is released but the step goes on, so even an event with a duration shorter than one
    // frame still gets its blast.
    if (now - e.start > e.duration) e.inUse = 0;
    if (e.processed) {
      AddDynamicLight(e.position, e.radius + Centred() * 50.0f, e.lightColour, 0, 0, 0, 0, nullptr, -1, 0);
      continue;
    }
    LOG_MSG(2,
            "Explosion radius [" + std::to_string(int(e.radius)) + "] damage [" + std::to_string(e.damage) +
                "] shrapnel [" + std::to_string(e.shrapnel ? EXPLOSION_SHRAPNEL : 0) + "]",
            LogSource::Hidden);
    if (e.shrapnel) {
      ThrowShrapnel(e);
      ThrowEmbers(e);
    }
    e.processed = 1;
    BlastLevelObjects(e);
    BlastModels(e);
    BlastPersons(e, now);
    e.firstFrame = 0;
  }
}
