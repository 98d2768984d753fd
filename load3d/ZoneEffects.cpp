/*
 * Applies the active property zones to the hero, the persons, the placed models and the view fog,
 * and carries out the hero's use action. UpdateZoneForces makes one pass with a single world time:
 * force zones for the persons and then the hero, next the hero's pain, slow and water zones, and
 * last the one-shot zones, which switch themselves off once they have acted. The use action takes
 * two steps: PickPropertyZoneInView stores a zone index in g_ZoneEffects and UpdateHeroUseInView
 * reads it, so the pick has to run first. The same state carries the breath, the timers and the
 * saved level fog from one call to the next.
 */
#include "load3d/ZoneEffects.h"

#include <algorithm>
#include <cmath>

#include "Misc/BehaviourLog.h"
#include "Misc/FrameTime.h"
#include "Misc/SharedState.h"
#include "Misc/Services.h"
#include "Misc/WorldTrace.h"
#include "Misc/UpwardCall.h"
#include "Platform/MathHelpers.h"
#include "Platform/MsRand.h"
#include "Render/Camera.h"
#include "Render/DebugDraw.h"
#include "Render/Frustum.h"
#include "Misc/HeroRecords.h"
#include "Render/RenderDevice.h"
#include "load3d/PropertyZone.h"
#include "load3d/Triggers.h"
#include "load3d/WorldView.h"
#include "persons/PersonMotion.h"
#include "persons/PersonSounds.h"
#include "persons/Groups.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"

ZoneEffectState g_ZoneEffects;

namespace {

constexpr int kUseAction = 8;
// The voice a person answers the hero's use with.
constexpr int kTalkSoundSet = PSND_ZAHL;

// One-shot zones clear `active` after acting and so drop out of every search here, while their
// table index stays valid.
bool ActiveZone(const PropertyZone& z) { return !z.free && z.active; }

// Whether the segment a..b meets the box lo..hi (slabs).
bool SegmentMeetsBox(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& lo, const D3DXVECTOR3& hi) {
  // t0..t1 is the part of the segment still inside the slabs tested so far, 0 at a and 1 at b. On
  // one axis, a = 0, b = 100 and a box from 20 to 30 leave 0.2..0.3. Starting from 0..1 keeps
  // boxes behind a or beyond b from counting.
  float t0 = 0, t1 = 1;
  for (int k = 0; k < 3; ++k) {
    const float s = a[k], d = b[k] - a[k];
    // A segment parallel to this slab would divide by almost zero. It either lies outside the slab
    // and misses the box, or the axis puts no limit on it.
    if (std::fabs(d) < 1e-12f) {
      if (s < lo[k] || s > hi[k]) return false;
      continue;
    }
    float u = (lo[k] - s) / d, v = (hi[k] - s) / d;
    // A segment running towards the negative side meets the high face first, so the two crossings
    // are put in order.
    if (u > v) std::swap(u, v);
    t0 = std::max(t0, u);
    t1 = std::min(t1, v);
    // The comparison is strict, so a segment that just touches an edge or corner still meets the
    // box.
    if (t0 > t1) return false;
  }
  return true;
}

// A trigger run by the use action: valid, conditions holding, then the firing rule.
bool UseTrigger(int32_t trigger) { return trigger >= 0 && FireTrigger(trigger); }


// A push zone (kind 1 or 2) pushes every usable placed model whose box meets
// its unrotated box; true when it pushed one.
bool PushPlacedModels(const PropertyZone& z, float now) {
  bool pushed = false;
  for (NakModel& m : g_NakModels.models) {
    if (!m.hasModel || !m.active || !m.enabled) continue;
    const D3DXVECTOR3 c(m.centre.x, m.centre.y, m.centre.z);
    // boundsMax serves as the model's half size about its centre. A zone half size of 50 and a
    // model's 20 let them meet up to 70 units apart on that axis, with 70 itself included.
    if (std::fabs(z.position.x - c.x) > m.boundsMax.x + z.halfSize.x ||
        std::fabs(z.position.y - c.y) > m.boundsMax.y + z.halfSize.y ||
        std::fabs(z.position.z - c.z) > m.boundsMax.z + z.halfSize.z)
      continue;
    // These are the directional push's values: it starts at the model's own centre and follows the
    // zone's direction. A blast zone replaces both below.
    D3DXVECTOR3 origin = c, dir = Unit(z.pushDirection);
    if (z.kind == ZoneBlastPush) {
      // With ms_rand in 0..32767 the quotient lies in -0.5..0.5, so the origin is scattered up to
      // 25 units from the zone's centre on each axis.
      for (int k = 0; k < 3; ++k) origin[k] = z.position[k] + float(ms_rand() - ms_rand()) / 65534.0f * 50.0f;
      // The direction is taken from the zone's true centre, not from the scattered origin, so the
      // model is still pushed straight away from the zone.
      dir = Unit(c - z.position);
    }
    // Nothing moves here: the push is left on the model as a request with its time, origin,
    // direction and strength.
    m.pushed = 1;
    m.pushTime = now;
    m.pushOrigin = Vec3(origin.x, origin.y, origin.z);
    m.pushDirection = Vec3(dir.x, dir.y, dir.z);
    m.pushStrength = z.pushStrength;
    pushed = true;
  }
  return pushed;
}

// Whether the person (the hero at its feet) stands in an active zone of that kind.
bool PersonInZoneOfKind(int32_t person, int32_t kind) {
  for (size_t i = 0; i < PropertyZones.size(); ++i) {
    const PropertyZone& z = PropertyZones[i];
    if (!ActiveZone(z) || z.kind != kind) continue;
    const bool inside = person == MainHeroIndex ? IsPointInPropertyZone(g_Hero.position, int32_t(i))
                                                : IsPersonInPropertyZone(person, int32_t(i));
    if (inside) return true;
  }
  return false;
}

// The gate, then the search (the hero's slow factor is set between them, so
// it holds until the next open gate), then the hero's damage indicator.
bool PainFamily(int32_t person, int32_t kind, float& gate, float now) {
  // The gate is shared by whoever asks for this kind. The call that opens it uses up the second
  // even when its person stands in no such zone, and further calls within that second return false
  // without searching.
  if (!ZoneGateOpen(gate, now)) return false;
  const bool hero = person == MainHeroIndex;
  if (hero && kind == ZoneSlowPain) g_Hero.zoneSpeed = 1.0f;
  if (!PersonInZoneOfKind(person, kind)) return false;
  if (hero && kind == ZoneSlowPain) g_Hero.zoneSpeed = 0.33f;
  NoteBehaviourStarted("zone", std::to_string(kind) + (hero ? " hurt hero" : " hurt person"));
  if (hero) CallUpwardOnce(g_App.menus.showDamageDirection, MainHeroIndex, nullptr);
  return true;
}

}  // namespace

bool ZoneGateOpen(float& gate, float now) {
  // With a gate left at 50 and a clock now at 3, the gate becomes 3 and opens again at 4. Without
  // this step it would stay shut until the clock reached 51.
  if (gate > now) gate = now;
  if (now - gate < 1.0f) return false;
  gate = now;
  return true;
}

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
    NoteBehaviourStarted("zone", std::to_string(z.kind) + (hero ? " pushed hero" : " pushed person"));
    if (!inside) continue;
    // The step scales with the frame step, so the push gathered over time does not depend on the
    // frame rate. A force of 200 on an axis adds 2 at a frame step of 1 and 1 at a frame step of
    // 0.5.
    const D3DXVECTOR3 f = z.force * (0.01f * FrameStep);
    if (hero) {
      // The push is added to what the hero already has, so it does not wipe out a push from
      // elsewhere.
      g_Hero.push += f;
    } else if (Person* p = GetPerson(person)) {
      if (p->dead) {
        // A dead person's ragdoll takes the push: along the force, at its middle.
        PersonDeathHit hit = ReadDeathHit(*p);
        hit.kind = 1;
        hit.direction = Vec3(z.force.x, z.force.y, z.force.z);
        // The strength comes from the full force, without the 0.01 used for the living: a force of
        // length 5 at a frame step of 1 gives 100.
        hit.strength = FrameStep * D3DXVec3Length(&z.force) * 20.0f;
        hit.point = p->centre;
        WriteDeathHit(*p, hit);
        return true;
      }
      p->pushVelocity = Vec3(p->pushVelocity.x + f.x, p->pushVelocity.y + f.y, p->pushVelocity.z + f.z);
    }
    // The search ends at the first zone that holds the person, so overlapping force zones do not
    // add up: the lowest index wins.
    return true;
  }
  return false;
}

void ApplyPropertyZoneForces(float now) {
  for (size_t i = 0; i < PropertyZones.size(); ++i) {
    PropertyZone& z = PropertyZones[i];
    if (!ActiveZone(z)) continue;
    if (z.kind == ZoneBlastPush || z.kind == ZoneDirectionalPush) {
      // A push zone that reaches no usable model skips the switch-off below and stays armed until
      // one comes into its box.
      if (!PushPlacedModels(z, now)) continue;
    } else if (z.kind == ZoneExplosion) {
      CallUpwardOnce(g_App.effects.addDecal, z.position, D3DXVECTOR3(0, -1, 0), 100.0f, int32_t(2), int32_t(0),
                     uint8_t(0), uint8_t(0));
      // The zone's value feeds two arguments: a value of 50 passes 150 as the float and 50 as the
      // integer.
      CallUpwardOnce(g_App.combat.addExplosion, z.position, 3.0f * float(z.value), int32_t(z.value), 0.5f,
                     int32_t(-1), 0xff782010u, uint8_t(0), uint8_t(0), 0.0f);
    } else {
      // Other kinds must leave here, because the lines below would switch them off for good.
      continue;
    }
    NoteBehaviourStarted("zone", std::to_string(z.kind) + " fired");
    z.active = 0;
    LOG_MSG(1, "Zone [" + std::to_string(i) + "] kind [" + std::to_string(z.kind) + "] fired");
  }
}

bool CheckPainZoneKind9(int32_t person, float now) {
  // Each kind has a gate of its own, so a pain test does not use up the slow test's second.
  return PainFamily(person, ZonePain, g_ZoneEffects.painGate, now);
}

bool CheckSlowZoneKind15(int32_t person, float now) {
  return PainFamily(person, ZoneSlowPain, g_ZoneEffects.slowGate, now);
}

void ShowWaterFog(const PropertyZone& z) {
  ZoneEffectState& st = g_ZoneEffects;
  // The level's fog is saved only on the first call since the last restore. Saving again while
  // water fog is shown would store the water's values as the level's and lose the real ones.
  if (!st.waterFogActive) {
    st.savedHasFog = g_RenderVars.fog;
    st.savedFogColour = LevelFogColour;
    st.savedFogStart = LevelFogStart;
    st.savedFogEnd = LevelFogEnd;
  }
  // A zone without its own fog still fogs the view, with colour 0 and the zone's start and end
  // distances.
  const uint32_t raw = z.fogEnabled ? z.fogColour : 0;
  uint32_t fog = raw & 0xff000000u;
  // The top byte is kept, and each of the three colour bytes is halved and then square-rooted on a
  // 0..1 scale: 255 becomes 180, 128 stays 128 and 0 stays 0.
  for (int shift = 0; shift < 24; shift += 8) {
    const float c = float((raw >> shift) & 255) / 255.0f;
    fog |= uint32_t(std::lround(std::sqrt(c * 0.5f) * 255.0f)) << shift;
  }
  g_RenderVars.fog = 1;
  LevelFogColour = fog;
  LevelFogStart = z.fogStart;
  LevelFogEnd = z.fogEnd;
  st.waterFogActive = true;
}

void RestoreLevelFog() {
  ZoneEffectState& st = g_ZoneEffects;
  // Without this test a call outside the water would overwrite the level's fog with stale saved
  // values.
  if (!st.waterFogActive) return;
  g_RenderVars.fog = st.savedHasFog;
  LevelFogColour = st.savedFogColour;
  LevelFogStart = st.savedFogStart;
  LevelFogEnd = st.savedFogEnd;
  st.waterFogActive = false;
}

bool ApplyWaterZone(const D3DXVECTOR3& hero, const D3DXVECTOR3& camera, float now) {
  ZoneEffectState& st = g_ZoneEffects;
  // A time later than now would hold back breath loss and damage until the clock caught up with
  // it.
  if (st.waterTime > now) st.waterTime = now;
  // The level's fog is put back before the search, so the fog is right whichever way the search
  // ends, and ShowWaterFog then saves the level's current values afresh.
  RestoreLevelFog();
  for (size_t i = 0; i < PropertyZones.size(); ++i) {
    const PropertyZone& z = PropertyZones[i];
    if (!ActiveZone(z) || z.kind != ZoneWater || z.waterDisabled) continue;
    if (!IsPointInPropertyZone(hero, int32_t(i)) || !IsPointInPropertyZone(camera, int32_t(i))) continue;
    ShowWaterFog(z);
    NoteBehaviourStarted("zone", std::to_string(z.kind) + " hero under water");
    // Breath and damage share waterTime. A hero who dives long after its last use loses the first
    // 10 at once, so breath goes from 100 to 0 in about nine seconds, and the first damage follows
    // two seconds after that.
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
      CallService(g_App.menus.showDamageDirection, MainHeroIndex, nullptr);
    }
    return true;
  }
  // One call with the hero or the camera out of the water refills the breath completely. waterTime
  // is left alone, so a quick dip in and out does not bring the next loss forward.
  st.heroBreath = 100.0f;
  return false;
}

int32_t PickPropertyZone(const D3DXVECTOR3& eye, const D3DXVECTOR3& direction, const CFrustum* view) {
  int32_t picked = -1;
  const D3DXVECTOR3 end = eye + direction * 100.0f;
  // Both ends are taken into the zone's own space, where its box is axis-aligned about z.position.
  // That lets the plain slab test handle turned zones.
  auto meets = [](const PropertyZone& z, const D3DXVECTOR3& from, const D3DXVECTOR3& to) {
    D3DXVECTOR3 a, b;
    D3DXVec3TransformCoord(&a, &from, &z.worldToZone);
    D3DXVec3TransformCoord(&b, &to, &z.worldToZone);
    return SegmentMeetsBox(a, b, z.position - z.halfSize, z.position + z.halfSize);
  };
  for (size_t i = 0; i < PropertyZones.size(); ++i) {
    const PropertyZone& z = PropertyZones[i];
    if (!ActiveZone(z) || (z.kind != ZoneUse && z.kind != ZonePickable && z.kind != ZoneUse2)) continue;
    // BoxInside takes the high corner first, and 0 means wholly outside the view.
    if (view && view->BoxInside(z.boxMax, z.boxMin) == 0) continue;
    if (!meets(z, eye, end)) continue;
    // The level in between (a wall, a floor) hides the zone.
    D3DXVECTOR3 wall;
    // When the level is hit, the segment is cut at the hit point and tested again. With a wall at
    // 40 units, a zone starting at 30 is kept and one starting at 60 is dropped.
    if (CallService(g_App.physics.rayCastClosest, eye, end, 3u, &wall) && !meets(z, eye, wall)) continue;
    // The loop goes on after a match, so among several zones the highest index wins, not the
    // nearest.
    picked = int32_t(i);
  }
  return picked;
}

void UseZone(int32_t zone) {
  if (zone < 0 || size_t(zone) >= PropertyZones.size()) return;
  const PropertyZone& z = PropertyZones[size_t(zone)];
  if (z.kind != ZoneUse && z.kind != ZoneUse2) return;
  // Every tool the zone asks for must be in the hero's inventory (the tools'
  // owner answers; before it is built no tool is asked for).
  for (int32_t tool : z.requiredItems) {
    // Tool 0 marks an unused entry of the list and asks for nothing.
    if (tool == 0 || !EntryWired(g_App.tools.findPersToolSlot)) continue;
    if (g_App.tools.findPersToolSlot(MainHeroIndex, tool) == -1) return;
  }
  // The two triggers are independent: triggerB is tried even when triggerA is unset or its
  // conditions fail.
  UseTrigger(z.triggerA);
  UseTrigger(z.triggerB);
}

void UpdateZoneForces() {
  // The hero is left out of this loop because he is handled below, and only while he is present.
  // Doing both would push him twice.
  for (int32_t i = 0; i < g_Persons.count; ++i) {
    const Person* p = GetPerson(i);
    if (p && p->slotUsed && i != MainHeroIndex) ApplyForceZones(i);
  }
  const float now = TriggerWorldTime();
  if (g_Hero.present) {
    ApplyForceZones(MainHeroIndex);
    CheckPainZoneKind9(MainHeroIndex, now);
    CheckSlowZoneKind15(MainHeroIndex, now);
    ApplyWaterZone(g_Hero.position, g_Camera.eye, now);
  }
  // This comes last and runs without a hero too, since these zones act on placed models and the
  // level.
  ApplyPropertyZoneForces(now);
}

namespace {
D3DXVECTOR3 CameraDirection() {
  D3DXVECTOR3 dir = g_Camera.target - g_Camera.eye;
  // With the eye on the target there is no direction to normalise. The zero vector is kept, and
  // the pick segment shrinks to the eye point.
  if (D3DXVec3LengthSq(&dir) > 0) D3DXVec3Normalize(&dir, &dir);
  return dir;
}
}  // namespace

// The zone view ("debug" 2): the use zones' boxes drawn as their twelve edges.
void DrawUseZoneBoxes() {
  for (const PropertyZone& z : PropertyZones) {
    if (!ActiveZone(z) || (z.kind != ZoneUse && z.kind != ZonePickable && z.kind != ZoneUse2)) continue;
    D3DXMATRIX toWorld;
    // A transform that cannot be inverted has no box to draw in the world, so the zone is skipped.
    if (!D3DXMatrixInverse(&toWorld, nullptr, &z.worldToZone)) continue;
    D3DXVECTOR3 c[8];
    for (int k = 0; k < 8; ++k) {
      // The bits of k choose the corner: bit 0 the x side, bit 1 y and bit 2 z. Corner 5 is +x,
      // -y, +z.
      const D3DXVECTOR3 local(z.position.x + ((k & 1) ? z.halfSize.x : -z.halfSize.x),
                              z.position.y + ((k & 2) ? z.halfSize.y : -z.halfSize.y),
                              z.position.z + ((k & 4) ? z.halfSize.z : -z.halfSize.z));
      D3DXVec3TransformCoord(&c[k], &local, &toWorld);
    }
    const D3DCOLOR colour = z.kind == ZonePickable ? 0xFFFFFF00u : 0xFF00FF00u;
    // Joining each corner to those with one more bit set draws every edge once: corner 0 gives
    // 0-1, 0-2 and 0-4, and corner 7 gives none.
    for (int k = 0; k < 8; ++k)
      for (int bit = 1; bit < 8; bit <<= 1)
        if (!(k & bit)) DrawDebugLine(c[k], c[k | bit], colour);
  }
}

void PickPropertyZoneInView() {
  if (g_ScriptDebugMode == 2) DrawUseZoneBoxes();
  // The pick is overwritten on each call, with -1 for none, so UpdateHeroUse does not act on an
  // older one. It relies on the camera and g_Frustum already being set for this view.
  g_ZoneEffects.pickedZone = PickPropertyZone(g_Camera.eye, CameraDirection(), &g_Frustum);
}

void UpdateHeroUseInView() {
  UpdateHeroUse(g_Camera.eye, CameraDirection(), CallService(g_App.app.actionPressed, kUseAction));
}

int32_t FindPersonInFront(const D3DXVECTOR3& eye, const D3DXVECTOR3& direction) {
  const D3DXVECTOR3 end = eye + direction * 100.0f;
  int32_t found = -1;
  for (int32_t i = 0; i < g_Persons.count; ++i) {
    const Person* p = GetPerson(i);
    if (!p || i == MainHeroIndex || !p->slotUsed || !p->active || p->hidden || p->disabled) continue;
    const D3DXVECTOR3 at(p->position.x, p->position.y, p->position.z);
    // The box corners are offsets from the person's position, used without turning them to its
    // heading.
    const D3DXVECTOR3 lo = at + D3DXVECTOR3(p->boxMin.x, p->boxMin.y, p->boxMin.z);
    const D3DXVECTOR3 hi = at + D3DXVECTOR3(p->boxMax.x, p->boxMax.y, p->boxMax.z);
    if (SegmentMeetsBox(eye, end, lo, hi)) found = i;
  }
  return found;
}

void UpdateHeroUse(const D3DXVECTOR3& eye, const D3DXVECTOR3& direction, bool pressed) {
  const int32_t zone = g_ZoneEffects.pickedZone;
  const bool kind13 = zone >= 0 && size_t(zone) < PropertyZones.size() && PropertyZones[zone].kind == ZonePickable;
  // A picked kind-13 zone blocks the whole action, including persons and vehicles, not just the
  // zone's triggers.
  if (kind13 || !pressed) return;
  Person* hero = GetPerson(MainHeroIndex);
  if (hero && hero->carrying) return;
  const int32_t person = FindPersonInFront(eye, direction);
  if (person == -1) {
    // Nobody in front: the hero gets into the vehicle he looks at, or out of
    // the one he drives when he looks at nothing.
    if (EntryWired(g_App.combat.traceWorld)) {
      // The placed model or body within reach.
      WorldTrace trace;
      trace.start = eye;
      trace.dir = direction;
      trace.end = eye + direction * 200.0f;
      // With no level groups and no persons asked for, the trace looks for models alone.
      trace.levelGroups = 0;
      trace.persons = false;
      const int32_t model = g_App.combat.traceWorld(trace).model.index;
      // Looking at a model of another kind neither enters nor leaves a vehicle: getting out needs
      // a trace that hits nothing.
      if (model == -1) {
        const int32_t driven = EntryWired(g_App.vehicles.currentVehicle) ? g_App.vehicles.currentVehicle() : -1;
        if (driven != -1) CallService(g_App.vehicles.leaveVehicle, driven);
      } else if (model >= 0 && size_t(model) < g_NakModels.models.size()) {
        const Model* m = GetModel(g_NakModels.models[size_t(model)].model);
        if (m && (m->modelKind == 10 || m->modelKind == 13)) CallService(g_App.vehicles.sitInVehicle, model);
      }
    }
  } else {
    UsePerson(person, hero);
  }
  // The zone is used as well after a person or a vehicle has been dealt with, so one key press can
  // do both.
  UseZone(zone);
}

void UsePerson(int32_t person, const Person* hero) {
  Person* used = GetPerson(person);
  if (!used) return;
  // The person's linked trigger runs when its conditions hold.
  const int32_t linked = used->linkedValue;
  // This comes before the relation test, so a hostile person's trigger runs too.
  if (linked >= 0) FireTrigger(linked);
  if (hero && GetGroupRelation(person, MainHeroIndex) >= 0) {
    // A friendly person answers and turns to face the hero unless busy,
    // holding its place or held by its frozen base motion.
    PlayPersonSound(kTalkSoundSet, person, 1, 1);
    Person& p = *used;
    if (GetPersonBusyState(person) == 0 && !p.anchorFlag && !p.altBaseFlag) {
      const D3DXVECTOR3 from(p.position.x, p.position.y, p.position.z);
      const D3DXVECTOR3 to(hero->position.x, hero->position.y, hero->position.z);
      RotatePersonTo(from, to, nullptr, person);
    }
  }
}
