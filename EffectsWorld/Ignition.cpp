/*
 * Sets persons and level objects on fire around a point and keeps a person's fire on its body. The
 * area calls filter the candidates, test their reach and mark each one with a burn state, a start
 * time and a duration. Persons go through SetPersonBurning, which also claims a smoke and fire
 * emitter pair from the shared pool, and FollowPersonFire later finds that pair again by its owner
 * index. Level objects switch on their own flame source instead. A burn state other than 0 keeps a
 * target from being lit again.
 */
#include "EffectsWorld/Ignition.h"

#include <cmath>
#include <string>

#include "Effects/Emitters.h"
#include "Effects/FlameSources.h"
#include "EffectsWorld/BurningPersons.h"
#include "Misc/LogMgr.h"
#include "load3d/LevelCollision.h"
#include "load3d/LevelMap.h"
#include "persons/Persons.h"

namespace {

// The box is relative to the person's position and is added without any rotation.
D3DXVECTOR3 FirePoint(const Person& p) {
  return D3DXVECTOR3(p.position) + (D3DXVECTOR3(p.boxMin) + D3DXVECTOR3(p.boxMax)) * 0.5f;
}

// Whether the fire at the point reaches person i: its box within the radius
// and seen from the point at its feet, middle or head height.
bool Reached(const Person& p, const D3DXVECTOR3& point, float radius) {
  const D3DXVECTOR3 mn = p.boxMin, mx = p.boxMax;
  const D3DXVECTOR3 c = D3DXVECTOR3(p.position) + (mn + mx) * 0.5f;
  const D3DXVECTOR3 h = (mx - mn) * 0.5f;
  // Each axis is tested alone, so the reach is a widened box and not a sphere: with a half width
  // of 20 and a radius of 100, a point 120 away on x still passes.
  if (std::fabs(point.x - c.x) > h.x + radius || std::fabs(point.y - c.y) > h.y + radius ||
      std::fabs(point.z - c.z) > h.z + radius)
    return false;
  for (float dy : {-h.y, 0.0f, h.y}) {
    const D3DXVECTOR3 to = c + D3DXVECTOR3(0, dy, 0);
    // One unblocked ray is enough; the person is out of reach when all three are blocked.
    if (!RayCastAnySegment(&point, &to, 7)) return true;
  }
  return false;
}

}  // namespace

bool SetPersonBurning(int32_t index, float now, float duration) {
  Person* p = GetPerson(index);
  if (!p || index == MainHeroIndex || !p->slotUsed || p->burnState != 0) return false;
  p->burnState = 1;
  p->burnStart = now;
  p->burnDuration = duration;
  // The first free pair of the pool burns on the person, in its second
  // emitter list, which the end of the burning finishes and empties.
  for (size_t pair = 0; pair < PersonFirePairs.size(); ++pair) {
    // A pair is free while its owner is -1, and a pair without a fire emitter is passed over. If
    // none is free the person still burns, but without flames.
    if (PersonFireOwners[pair] != -1 || PersonFirePairs[pair].fire == -1) continue;
    PersonFireOwners[pair] = index;
    int slot = 0;
    // `slot` carries on from the smoke to the fire, so each takes its own free entry and entries
    // already in use are kept. With the list full, the remaining emitters are not started.
    for (int32_t emitter : {PersonFirePairs[pair].smoke, PersonFirePairs[pair].fire}) {
      EmitterInstance* e = GetEmitter(emitter);
      if (!e) continue;
      while (slot < PERSON_EMITTER_ENTRIES && p->emitterSlots2[slot] != -1) ++slot;
      if (slot == PERSON_EMITTER_ENTRIES) break;
      p->emitterSlots2[slot] = emitter;
      e->setU8(emt::LoadKind, 0);
      FireEmitterBurst(emitter, FirePoint(*p));
    }
    break;
  }
  LOG_MSG(2, "Person [" + std::to_string(index) + "] catches fire for [" + std::to_string(int(duration)) + "] s");
  return true;
}

void FollowPersonFire(int32_t index) {
  const Person* p = GetPerson(index);
  if (!p || p->burnState != 1) return;
  for (size_t pair = 0; pair < PersonFirePairs.size(); ++pair) {
    if (PersonFireOwners[pair] != index) continue;
    for (int32_t emitter : {PersonFirePairs[pair].smoke, PersonFirePairs[pair].fire})
      if (EmitterInstance* e = GetEmitter(emitter)) e->setVec3(emt::Position, FirePoint(*p));
  }
}

int32_t IgnitePersonsAround(const D3DXVECTOR3& point, float radius, float now) {
  int32_t count = 0;
  for (int32_t i = 0; i < g_Persons.count; ++i) {
    const Person* p = GetPerson(i);
    if (!p || i == MainHeroIndex || p->burnState != 0 || !p->slotUsed || !p->active || p->hidden) continue;
    // The cheap state checks above come first because Reached may cast up to three rays per
    // person.
    if (Reached(*p, point, radius) && SetPersonBurning(i, now, kPersonBurnSeconds)) ++count;
  }
  return count;
}

int32_t IgniteLevelObjects(LevelMap& map, const D3DXVECTOR3& point, float radius, float now) {
  int32_t count = 0;
  for (size_t i = 0; i < map.levelObjects.size(); ++i) {
    LevelObject& o = map.levelObjects[i];
    // `burning` marks an object that can burn at all, while burnState tells whether it has been
    // lit.
    if (!o.burning || o.burnState != 0) continue;
    const float at[3] = {point.x, point.y, point.z}, lo[3] = {o.boundsMin.x, o.boundsMin.y, o.boundsMin.z},
                hi[3] = {o.boundsMax.x, o.boundsMax.y, o.boundsMax.z};
    bool inside = true;
    for (int k = 0; k < 3; ++k) inside = inside && at[k] >= lo[k] - radius && at[k] <= hi[k] + radius;
    if (!inside) continue;
    o.burnState = 1;
    o.burnStart = now;
    o.burnDuration = kLevelObjectBurnSeconds;
    // An object without a valid flame source still burns and is counted.
    if (o.flameSource >= 0 && size_t(o.flameSource) < FlameSources.size()) {
      FlameSource& f = FlameSources[size_t(o.flameSource)];
      f.setVisible(1);
      f.setOn(1);
    }
    LOG_MSG(2, "Level object [" + std::to_string(i) + "] catches fire");
    ++count;
  }
  return count;
}
