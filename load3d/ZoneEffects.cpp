#include "load3d/ZoneEffects.h"

#include <algorithm>
#include <cmath>

#include "Misc/FrameTime.h"
#include "Misc/Services.h"
#include "Render/Camera.h"
#include "Render/HeroController.h"
#include "load3d/PropertyZone.h"
#include "load3d/Triggers.h"
#include "persons/Persons.h"

ZoneEffectState g_ZoneEffects;

namespace {

constexpr int kUseAction = 8;

bool ActiveZone(const PropertyZone& z) { return !z.free && z.active; }

// Whether the segment a..b meets the box lo..hi (slabs).
bool SegmentMeetsBox(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& lo, const D3DXVECTOR3& hi) {
  float t0 = 0, t1 = 1;
  for (int k = 0; k < 3; ++k) {
    const float s = a[k], d = b[k] - a[k];
    if (std::fabs(d) < 1e-12f) {
      if (s < lo[k] || s > hi[k]) return false;
      continue;
    }
    float u = (lo[k] - s) / d, v = (hi[k] - s) / d;
    if (u > v) std::swap(u, v);
    t0 = std::max(t0, u);
    t1 = std::min(t1, v);
    if (t0 > t1) return false;
  }
  return true;
}

// A trigger run by the use action: valid, conditions holding, then the firing rule.
bool UseTrigger(int32_t trigger) { return trigger >= 0 && FireTrigger(trigger); }

}  // namespace

bool ApplyForceZones(int32_t person) {
  const bool hero = person == MainHeroIndex;
  for (size_t i = 0; i < PropertyZones.size(); ++i) {
    const PropertyZone& z = PropertyZones[i];
    if (!ActiveZone(z) || z.kind != ZoneForce) continue;
    bool inside = false;
    if (hero)
      inside = IsPointInPropertyZone(g_Hero.position + D3DXVECTOR3(0, 10, 0), int32_t(i));
    else
      inside = IsPersonInPropertyZone(person, int32_t(i));
    if (!inside) continue;
    const D3DXVECTOR3 f = z.force * (0.01f * FrameStep);
    if (hero) {
      g_Hero.push += f;
    } else if (Person* p = GetPerson(person)) {
      if (p->dead) return true;  // a dead person's push belongs to its ragdoll
      p->pushVelocity = Vec3(p->pushVelocity.x + f.x, p->pushVelocity.y + f.y, p->pushVelocity.z + f.z);
    }
    return true;
  }
  return false;
}

bool ApplyWaterZone(const D3DXVECTOR3& hero, const D3DXVECTOR3& camera, float now) {
  ZoneEffectState& st = g_ZoneEffects;
  if (st.waterTime > now) st.waterTime = now;
  for (size_t i = 0; i < PropertyZones.size(); ++i) {
    const PropertyZone& z = PropertyZones[i];
    if (!ActiveZone(z) || z.kind != ZoneWater || z.waterDisabled) continue;
    if (!IsPointInPropertyZone(hero, int32_t(i)) || !IsPointInPropertyZone(camera, int32_t(i))) continue;
    if (st.heroBreath > 0) {
      if (now - st.waterTime >= 1.0f) {
        st.heroBreath = std::max(0.0f, st.heroBreath - 10.0f);
        st.waterTime = now;
      }
      return true;
    }
    if (now - st.waterTime >= 2.0f) {
      st.waterTime = now;
      CallService(g_App.entity.postHeroDamage, 10.0f, 6);
      CallService(g_App.menus.showDamageDirection);
    }
    return true;
  }
  st.heroBreath = 100.0f;
  return false;
}

int32_t PickPropertyZone(const D3DXVECTOR3& eye, const D3DXVECTOR3& direction) {
  int32_t picked = -1;
  const D3DXVECTOR3 end = eye + direction * 100.0f;
  for (size_t i = 0; i < PropertyZones.size(); ++i) {
    const PropertyZone& z = PropertyZones[i];
    if (!ActiveZone(z) || (z.kind != ZoneUse && z.kind != ZonePickable && z.kind != ZoneUse2)) continue;
    D3DXVECTOR3 a, b;
    D3DXVec3TransformCoord(&a, &eye, &z.worldToZone);
    D3DXVec3TransformCoord(&b, &end, &z.worldToZone);
    if (SegmentMeetsBox(a, b, z.position - z.halfSize, z.position + z.halfSize)) picked = int32_t(i);
  }
  return picked;
}

void UseZone(int32_t zone) {
  if (zone < 0 || size_t(zone) >= PropertyZones.size()) return;
  const PropertyZone& z = PropertyZones[size_t(zone)];
  if (z.kind != ZoneUse && z.kind != ZoneUse2) return;
  UseTrigger(z.triggerA);
  UseTrigger(z.triggerB);
}

void UpdateZoneForces() {
  for (int32_t i = 0; i < g_Persons.count; ++i) {
    const Person* p = GetPerson(i);
    if (p && p->slotUsed && i != MainHeroIndex) ApplyForceZones(i);
  }
  if (g_Hero.present) {
    ApplyForceZones(MainHeroIndex);
    ApplyWaterZone(g_Hero.position, g_Camera.eye, TriggerWorldTime());
  }
}

void WireZoneEffectServices() {
  // The world view: the use zone under the crosshair, then the hero's use.
  SetService(g_App.level.renderPropertyZones, [] {
    D3DXVECTOR3 dir = g_Camera.target - g_Camera.eye;
    if (D3DXVec3LengthSq(&dir) > 0) D3DXVec3Normalize(&dir, &dir);
    g_ZoneEffects.pickedZone = PickPropertyZone(g_Camera.eye, dir);
  });
  SetService(g_App.level.updateHeroUse, [] {
    const int32_t zone = g_ZoneEffects.pickedZone;
    const bool kind13 = zone >= 0 && size_t(zone) < PropertyZones.size() && PropertyZones[zone].kind == ZonePickable;
    if (kind13 || !CallService(g_App.app.actionPressed, kUseAction)) return;
    UseZone(zone);
  });
}
