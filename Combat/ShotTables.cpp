// Molotov fires, plasma shots and needle shots.
#include <cmath>
#include <cstdio>
#include <string>

#include "Combat/LevelModelDamage.h"
#include "Combat/Explosions.h"
#include "Combat/Projectiles.h"
#include "Combat/ProjectileSounds.h"
#include "Combat/Traces.h"
#include "Effects/Emitters.h"
#include "Effects/Streaks.h"
#include "EffectsWorld/Decals.h"
#include "EffectsWorld/Ignition.h"
#include "Misc/FrameTime.h"
#include "Misc/HeroRecords.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Platform/MathHelpers.h"
#include "Render/FrameTiming.h"
#include "Render/Lights.h"
#include "load3d/LevelCollision.h"
#include "load3d/LevelMap.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/PersonMotion.h"
#include "persons/Persons.h"

// Moves plasma and needle shots along traced segments and lets molotov fires shrink until their
// time is up. A launch fills the first free slot and raises the table's count; the update
// functions walk the slots below that count and step the live ones. A step traces from the end of
// the last segment to the next position, applies what it met, then either ends the flight or
// stores the new segment start. The load functions empty the plasma and needle tables and give
// each fire its emitters, so they have to run before a level's first launches.
ShotTable<PlasmaShot> g_PlasmaShots;
ShotTable<NeedleShot> g_NeedleShots;

namespace {
// The needles launched since the level load that the log has told of.
int NeedleLaunchesLogged = 0;
}  // namespace

// Each fire keeps its own pair of emitters from load to load; starting and ending a fire only
// switches them, so the number of fires shown at once is bounded by this array.
std::array<MolotovFire, MOLOTOV_FIRES> g_MolotovFires;

namespace {

// The clock for burning fires and resting needles, in seconds. Flight does not use it: shots move
// by FrameStep.
float EffectTime() { return g_FrameTiming.gameTime; }

// A person hit directly by a plasma ball takes the shot's damage as one event
// (kind 4) from the shooter.
void DamageStruckPerson(int32_t person, int32_t owner, float damage, const D3DXVECTOR3& point,
                        const D3DXVECTOR3& direction) {
  // A shot without damage posts no event here, though StrikePerson has already recorded the hit.
  // The burst's own explosion is added separately in StepPlasma.
  if (damage > 0)
    CallService(g_App.entity.postDamageEvent, person, owner, damage, 0.0f, 4, 0, point, direction, 0.0f);
}

}  // namespace

// ---------------------------------------------------------------------------
// Molotov fires
// ---------------------------------------------------------------------------
void LoadMolotovFires() {
  for (MolotovFire& f : g_MolotovFires) {
    f = MolotovFire();
    f.smokeEmitter = LoadEmitter("emitters/molotov_smoke.emt", 1);
    // The loaded sizes are remembered because UpdateMolotovFires overwrites them in the emitter.
    // Scaling from the emitter's current value instead would compound the shrinking and leave a
    // reused fire small.
    if (const EmitterInstance* e = GetEmitter(f.smokeEmitter)) f.smokeSize = e->f32(emt::SizeBase);
    f.fireEmitter = LoadEmitter("emitters/molotov.emt", 1);
    if (const EmitterInstance* e = GetEmitter(f.fireEmitter)) {
      f.fireSize = e->f32(emt::SizeBase);
      f.fireLightRadius = e->u32(emt::LightRadiusBase);
      f.fireLightRadiusSpread = e->u32(emt::LightRadiusSpread);
    }
  }
}

// Puts every fire out at once but keeps the handles and remembered sizes, so the fires can be
// started again without another load.
void ClearMolotovFires() {
  for (MolotovFire& f : g_MolotovFires) {
    f.active = 0;
    for (int32_t h : {f.fireEmitter, f.smokeEmitter})
      if (EmitterInstance* e = GetEmitter(h)) e->setU8(emt::Active, 0);
  }
}

void StartMolotovFire(const D3DXVECTOR3& position, float radius) {
  // The fire lights the persons and the burnable level objects within its
  // radius, whether or not the table has a free fire to show.
  IgnitePersonsAround(position, radius, g_FrameTiming.gameTime);
  IgniteLevelObjects(MainMap, position, radius, g_FrameTiming.gameTime);
  for (MolotovFire& f : g_MolotovFires) {
    // A slot without a fire emitter is passed over, while a missing smoke emitter only leaves the
    // smoke out.
    if (f.active || f.fireEmitter == -1) continue;
    char row[96];
    std::snprintf(row, sizeof row, "Molotov fire [%d] at [%.0f %.0f %.0f]", int(&f - g_MolotovFires.data()),
                  double(position.x), double(position.y), double(position.z));
    LOG_MSG(2, row);
    f.startTime = EffectTime();
    f.active = 1;
    f.duration = 10.0f;
    for (int32_t h : {f.fireEmitter, f.smokeEmitter}) {
      EmitterInstance* e = GetEmitter(h);
      if (!e) continue;
      e->setU8(emt::LoadKind, 0);
      e->setI32(emt::TextureFrame, -1);
      FireEmitterBurst(h, position);
    }
    CallService(g_App.effects.startRigidEmitter, "molotov_explosion", position, D3DXVECTOR3(0, 1, 0));
    // One call starts one fire; without this return every free slot would light up at the same
    // point.
    return;
  }
}

void UpdateMolotovFires() {
  for (MolotovFire& f : g_MolotovFires) {
    if (!f.active || f.fireEmitter == -1) continue;
    EmitterInstance* fire = GetEmitter(f.fireEmitter);
    EmitterInstance* smoke = GetEmitter(f.smokeEmitter);
    const float e = EffectTime() - f.startTime;
    // Testing the end first keeps k above zero below. A negative k could not be converted to the
    // unsigned light radii.
    if (e >= f.duration) {
      f.active = 0;
      if (fire) fire->setU8(emt::Finished, 1);
      if (smoke) smoke->setU8(emt::Finished, 1);
      continue;
    }
    // The fire shrinks linearly: 5 s into a 10 s fire k is 0.5, so a light radius of 301 becomes
    // 150, the fraction being cut off.
    const float k = 1.0f - e / f.duration;
    if (fire) {
      fire->setF32(emt::SizeBase, k * f.fireSize);
      fire->setU32(emt::LightRadiusBase, uint32_t(k * float(f.fireLightRadius)));
      fire->setU32(emt::LightRadiusSpread, uint32_t(k * float(f.fireLightRadiusSpread)));
    }
    if (smoke) smoke->setF32(emt::SizeBase, k * f.smokeSize);
  }
}

// ---------------------------------------------------------------------------
// Plasma shots
// ---------------------------------------------------------------------------
int32_t LaunchPlasmaShot(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float speed, float damage,
                         int32_t owner, uint32_t colour, ShotHandle* out) {
  // Bad values are refused before a slot is taken, so a failed launch leaves the table and the
  // caller's handle untouched.
  if (!shots::Finite(position) || !shots::Finite(direction) || !std::isfinite(speed)) return -1;
  const int32_t slot = g_PlasmaShots.FreeSlot();
  if (slot < 0) return -1;
  PlasmaShot& s = g_PlasmaShots.slots[size_t(slot)];
  s.colour = colour;
  s.damage = damage;
  s.owner = owner;
  s.flyBySound = -1;
  const D3DXVECTOR3 d = shots::Normalised(direction);
  s.velocity = d * speed;
  s.direction = d;
  s.position = s.segmentStart = position;
  s.inUse = 1;
  const auto angles = [] { return D3DXVECTOR3(shots::Centred() * 6.28f, shots::Centred() * 6.28f, shots::Centred() * 6.28f); };
  const auto spin = [] { return D3DXVECTOR3(shots::Centred() * 0.2f, shots::Centred() * 0.2f, shots::Centred() * 0.2f); };
  for (D3DXVECTOR3& a : s.angles) a = angles();
  s.coreSpin = spin();
  for (D3DXVECTOR3& l : s.layerSpins) l = spin();
  // Raise extends the count so that UpdatePlasmaShots reaches the slot, and writes s.launch. The
  // handle below must be made after it, or it would carry the launch number of the slot's previous
  // shot.
  g_PlasmaShots.Raise(slot);
  StartPlasmaFlyBySound(slot);
  // The slot may still hold the arcs of an earlier shot, which would be drawn to their old end
  // points if they stayed active. Random cooldowns keep the four arcs from starting together.
  for (PlasmaArc& arc : s.arcs) arc.active = 0, arc.cooldown = shots::Unit01() * 10.0f;
  if (out) *out = ShotHandle{slot, s.launch};
  return slot;
}

void PlayPlasmaExplosionEffects(const D3DXVECTOR3& position, uint32_t colour) {
  shots::PlayProjectileSound(2, position);
  for (auto& column : ProjectileAssets.plasmaColumns) {
    for (int32_t h : column) {
      EmitterInstance* e = GetEmitter(h);
      // Each column plays its first idle emitter: with copies 0 and 1 still active, copy 2 is
      // fired. When all eight are busy the column adds nothing to this explosion.
      if (!e || e->u8(emt::Active)) continue;
      e->setU32(emt::StartColour, colour);
      e->setU32(emt::EndColour, colour);
      e->setU8(emt::LoadKind, 0);
      e->setI32(emt::TextureFrame, -1);
      FireEmitterBurst(h, position);
      e->setU8(emt::NoAutoEmission, 1);
      e->setU8(emt::OneShot, 1);
      break;
    }
  }
}

namespace {

void DrawPlasma(const PlasmaShot& s, const D3DXVECTOR3& at) {
  const int32_t core = ProjectileAssets.shotModels[4], layer = ProjectileAssets.shotModels[5];
  if (core == -1) return;
  D3DXMATRIX r;
  D3DXMatrixRotationYawPitchRoll(&r, s.angles[0].y, s.angles[0].x, s.angles[0].z);
  shots::DrawModel(core, at, r);
  // The core has been drawn by now, so a missing layer model costs only the three double-sized
  // shells; a missing core hides the whole ball.
  if (layer == -1) return;
  for (int k = 1; k <= 3; ++k) {
    D3DXMATRIX scale, rot;
    D3DXMatrixScaling(&scale, 2, 2, 2);
    D3DXMatrixRotationYawPitchRoll(&rot, s.angles[k].y, s.angles[k].x, s.angles[k].z);
    shots::DrawModel(layer, at, scale * rot);
  }
}

// Moves one ball and settles its contact. The code in hit is 1 for the level, 2 for a placed model
// and 3 for a person; a person takes precedence over a model, and a model over the level.
void StepPlasma(int32_t slot) {
  PlasmaShot& s = g_PlasmaShots.slots[size_t(slot)];
  const float step = FrameStep;
  D3DXVECTOR3 t = s.position + s.velocity * step;
  int hit = 0;
  D3DXVECTOR3 h = t, point;
  // One trace: the level ends the move; a person behind a placed model is still met.
  WorldTrace trace;
  trace.start = s.segmentStart, trace.dir = s.direction, trace.end = t, trace.shooter = s.owner;
  trace.modelHides = [](int32_t, uint8_t) { return false; };
  const WorldTraceHit w = TraceWorld(trace);
  if (w.level.hit) t = h = w.level.point, hit = 1;
  const int32_t model = w.model.index;
  // Overrides the level's point; a person hit below overrides this one in turn, so h ends as the
  // point of the contact that counts.
  if (w.model.hit) h = w.model.point;
  const int32_t person = w.person.index;
  if (w.person.hit) {
    h = w.person.point;
    shots::StrikePerson(person, s.owner, s.direction, h, 10000.0f);
    DamageStruckPerson(person, s.owner, s.damage, h, s.direction);
    hit = 3;
  } else if (model != -1) {
    t = h;
    shots::StrikeModel(model, 1, s.velocity, h, 10000.0f);
    hit = 2;
  }
  if (hit) {
    // Decal and explosion are set one unit back along the flight, on the near side of what was
    // struck: a ball flying along +x that hits at x = 100 bursts at x = 99.
    D3DXVECTOR3 front = h - s.direction;
    AddDecal(&front, nullptr, 100.0f, 2, 0, 0, 0);
    AddExplosion(front, 4.0f * s.damage, SaturatingInt32(s.damage), 0.25f, s.owner, s.colour, 0, 0, 0);
    // Played before s.position is moved, so the effects appear where the ball stood at the start
    // of this step, not at the contact point.
    PlayPlasmaExplosionEffects(s.position, s.colour);
    if (hit <= 2) s.position = h;
    StopSoundSlot(s.flyBySound);
    g_PlasmaShots.FreeInFlight(slot);
    // Freeing only clears the slot's flag and perhaps lowers the count, so the shot's fields are
    // still there for this last draw.
    DrawPlasma(s, s.position);
    return;
  }
  // An arc alternates between two states: while active it is redrawn from the moving ball to a
  // fixed end point until timeLeft runs out, and while idle it counts its cooldown down.
  for (PlasmaArc& arc : s.arcs) {
    if (arc.active) {
      SpawnTracer(t, arc.endPoint, s.colour, 1.0f, step, 1, 10.0f, 0, 150.0f, 1, 150.0f, 0, 30.0f, 500.0f, -1);
      arc.timeLeft -= step;
      if (arc.timeLeft <= 0) arc.active = 0, arc.cooldown = shots::Unit01() * 10.0f;
      continue;
    }
    arc.cooldown -= step;
    if (arc.cooldown > 0) continue;
    D3DXMATRIX r;
    D3DXMatrixRotationYawPitchRoll(&r, shots::Centred() * 6.28f, shots::Centred() * 6.28f, shots::Centred() * 6.28f);
    D3DXVECTOR3 dir;
    const D3DXVECTOR3 up(0, 1, 0);
    D3DXVec3TransformNormal(&dir, &up, &r);
    const D3DXVECTOR3 end = t + dir * 1000.0f;
    // The arc needs a surface within 1000 units in its random direction. If the ray meets none,
    // the cooldown stays at or below zero and a new direction is tried on the next step.
    if (RayCastClosestSegment(&t, &end, &point, 135, nullptr, nullptr, nullptr))
      arc.endPoint = point, arc.active = 1, arc.timeLeft = shots::Unit01() * 30.0f + 1.0f;
  }
  AddDynamicLight(t, 200.0f, s.colour, 0, 0, 0, 0, 0, -1, 0);
  // The next trace starts exactly where this one ended, so no gap is left between segments for a
  // wall or person to slip through.
  s.segmentStart = t;
  UpdatePlasmaFlyBySound(slot);
  s.position = t;
  if (EmitterInstance* e = GetEmitter(ProjectileAssets.plasmaTrail)) {
    e->setU32(emt::StartColour, s.colour);
    shots::FireOnce(ProjectileAssets.plasmaTrail, t);
  }
  // Entry 0 of angles belongs to the core and 1 to 3 to the layers, hence the shift by one below.
  s.angles[0] += s.coreSpin;
  for (int k = 0; k < 3; ++k) s.angles[k + 1] += s.layerSpins[k];
  // A ball that leaves the level ends without an explosion.
  if (shots::OutsideLevel(s.position)) {
    StopSoundSlot(s.flyBySound);
    g_PlasmaShots.FreeInFlight(slot);
  }
  DrawPlasma(s, t);
}

}  // namespace

void UpdatePlasmaShots() {
  // The count falls only when the top slot is freed, so free slots can lie below it and each slot
  // is tested. With slots 0 to 2 live, freeing 1 keeps the count at 3; freeing 2 then makes it 2
  // with slot 1 still empty.
  for (int32_t i = 0; i < g_PlasmaShots.count; ++i)
    if (g_PlasmaShots.slots[size_t(i)].inUse) StepPlasma(i);
}

void LoadPlasmaAssets() {
  // Clear leaves the launch counter running, so a handle kept from before the load does not match
  // a later shot in the same slot.
  g_PlasmaShots.Clear();
  static const char* const kFiles[4] = {"emitters/boom/boom_plazma_01.emt", "emitters/boom/boom_plazma_02.emt",
                                        "emitters/boom/boom_plazma_03.emt", "emitters/boom/boom_plazma_04.emt"};
  // Eight copies of each of the four emitters let explosions overlap; PlayPlasmaExplosionEffects
  // picks an idle copy from each column.
  for (int c = 0; c < 8; ++c)
    for (int col = 0; col < 4; ++col) ProjectileAssets.plasmaColumns[col][c] = LoadEmitter(kFiles[col], 1);
  ProjectileAssets.plasmaTrail = LoadEmitter("emitters/plazma_smok.emt", 0);
}

// ---------------------------------------------------------------------------
// Needle shots
// ---------------------------------------------------------------------------
int32_t LaunchNeedleShot(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float speed, float damage,
                         int32_t owner, uint8_t kind, ShotHandle* out) {
  if (!shots::Finite(position) || !shots::Finite(direction) || !std::isfinite(speed)) return -1;
  const int32_t slot = g_NeedleShots.FreeSlot();
  if (slot < 0) return -1;
  NeedleShot& s = g_NeedleShots.slots[size_t(slot)];
  const D3DXVECTOR3 d = shots::Normalised(direction);
  s.kind = kind;
  // The slot may have held a needle stuck in a wall; without this reset the new one would be
  // treated as resting and never fly.
  s.resting = 0;
  s.flyBySound = -1;
  s.gravityScale = 0.05f;
  s.restDuration = 30.0f;
  s.inUse = 1;
  s.position = s.segmentStart = position;
  s.velocity = d * speed;
  s.direction = d;
  s.elevation = 0;
  const Person* p = GetPerson(owner);
  // The drawn heading comes from the shooter's yaw, not from the flight direction, and is 0 when
  // the owner is no person.
  s.heading = p ? p->yaw : 0.0f;
  s.owner = owner;
  s.damage = damage;
  g_NeedleShots.Raise(slot);
  // A needle flies silently: it takes no fly-by voice. The log tells of a
  // level's first needles.
  if (++NeedleLaunchesLogged <= 8)
    LOG_MSG(1, "Needle shot [" + std::to_string(slot) + "] by person " + std::to_string(owner));
  if (out) *out = ShotHandle{slot, s.launch};
  return slot;
}

namespace {

// Thin surfaces stop a needle only one time in ten.
bool NeedleStops(uint8_t material) {
  // Materials 3, 4 and 23 draw a new random number on every call, so two calls for the same
  // surface can disagree. Other materials stop the needle without using one.
  return !(material == 3 || material == 4 || material == 23) || shots::Unit01() < 0.1f;
}

void DrawNeedle(const NeedleShot& s) {
  D3DXMATRIX r;
  // The elevation is passed as roll, which D3DX applies about z before the yaw about y: the needle
  // is tilted first, then turned to its heading.
  D3DXMatrixRotationYawPitchRoll(&r, s.heading, 0, s.elevation);
  shots::DrawModel(ProjectileAssets.shotModels[3], s.position, r);
}

void StepNeedle(int32_t slot) {
  NeedleShot& s = g_NeedleShots.slots[size_t(slot)];
  const float now = EffectTime();
  if (s.resting) {
    // If the clock has gone back since the needle came to rest, the rest starts over from now;
    // otherwise the needle would outstay its duration by the size of the jump.
    if (s.restStart > now) s.restStart = now;
    // A rested needle clears its flag directly instead of through FreeInFlight, so the count stays
    // as it is and UpdateNeedleShots skips the empty slot.
    if (now - s.restStart > s.restDuration) s.inUse = 0;
    DrawNeedle(s);
    return;
  }
  const float step = FrameStep;
  // Gravity acts before the move: with a scale of 0.05 and a step of 1 the vertical speed falls by
  // 0.075. The direction is then taken again from the bent velocity so that the trace follows the
  // real path.
  s.velocity.y += -1.5f * step * s.gravityScale;
  s.direction = shots::Normalised(s.velocity);
  const D3DXVECTOR3 move = s.velocity * step;
  D3DXVECTOR3 t = s.position + move;
  int hit = 0;
  D3DXVECTOR3 h = t, point;
  // A placed model of the owner's friendly group lets it pass; a destructible
  // one (kinds 27 and 28) is damaged and lets it fly on.
  auto friendlyModel = [&s](int32_t index) {
    // A model with group 2 lets through needles of owners in group 2. An owner under player
    // control, or one that no longer exists, gets no such pass.
    const NakModel& nm = g_NakModels.models[size_t(index)];
    const Person* owner = GetPerson(s.owner);
    return nm.friendlyGroup != -1 && owner && !owner->playerControlled && owner->group == nm.friendlyGroup;
  };
  auto destructible = [](int32_t index) {
    const Model* model = GetModel(g_NakModels.models[size_t(index)].model);
    return model && (model->modelKind == 27 || model->modelKind == 28);
  };
  // One trace: the level and the placed models the needle stops on end it.
  WorldTrace trace;
  trace.start = s.segmentStart, trace.dir = s.direction, trace.end = t, trace.shooter = s.owner;
  trace.levelStops = NeedleStops;
  // Only a model that ends the flight may hide what lies behind it; persons behind a friendly or
  // destructible model are still met. These conditions have to agree with the branches after the
  // trace.
  trace.modelHides = [&](int32_t index, uint8_t material) {
    return NeedleStops(material) && !friendlyModel(index) && !destructible(index);
  };
  const WorldTraceHit w = TraceWorld(trace);
  if (w.level.hit) t = h = w.level.point, hit = 1;
  const int32_t n = w.model.index;
  const uint8_t material = w.model.material;
  if (w.model.hit && NeedleStops(material)) {
    point = w.model.point;
    NakModel& nm = g_NakModels.models[size_t(n)];
    if (friendlyModel(n)) {
      // the needle passes its owner's group's model
    } else if (destructible(n)) {
      DamageNakModel(n, s.damage, 0, 0.0f);
      if (nm.damageState) {
        nm.hitImpulse = Vec3(D3DXVECTOR3(nm.hitImpulse) + s.velocity);
        nm.hitForce += 300.0f * s.damage;
        // While the model already carries a hit, impulses and forces add up and the point moves
        // halfway to the new one: hits at x = 0, 10 and 20 give 5 and then 12.5, so later hits
        // weigh more.
        nm.hitPoint = Vec3((D3DXVECTOR3(nm.hitPoint) + point) * 0.5f);
      } else {
        nm.damageState = 1;
        nm.hitImpulse = Vec3(s.velocity);
        nm.hitForce = 300.0f * s.damage;
        nm.hitPoint = Vec3(point);
      }
      FireNakModelTrigger(n);
    } else {
      t = h = point;
      hit = 2;
      if (material == 25) {
        // AddDecal takes the point by pointer, so it gets a copy; h is still needed for the
        // needle's final position.
        D3DXVECTOR3 q = h;
        if (AddDecal(&q, &s.direction, shots::Centred() * 30.0f + 40.0f, 1, 0, 0, 0) == 0 && shots::Unit01() < 0.5f) {
          const D3DXVECTOR3 down(0, -1, 0);
          AddDecal(&q, &down, shots::Centred() * 10.0f + 20.0f, 1, 0, 0, 0);
        }
      }
    }
  }
  const int32_t person = w.person.index;
  if (w.person.hit) {
    point = w.person.point;
    Person* p = GetPerson(person);
    // The record is read, changed and written back so that the fields not set here keep their
    // values.
    PersonDeathHit record = ReadDeathHit(*p);
    record.direction = Vec3(s.direction);
    record.point = Vec3(point);
    record.strength = 2000.0f;
    WriteDeathHit(*p, record);
    // The hero's push is kept in g_Hero rather than in the person, and the hero gets no AI target
    // and is not turned.
    if (person != MainHeroIndex) {
      p->pushVelocity = Vec3(D3DXVECTOR3(p->pushVelocity) + s.direction * shots::Unit01());
      // The pinned person takes up its shooter and faces it, unless it is
      // already set on another enemy.
      if (p->motionBase == 0 || p->aiTarget == -1) {
        p->aiTarget = s.owner;
        if (const Person* owner = GetPerson(s.owner)) RotatePersonTo(p->position, owner->position, nullptr, person);
      }
    } else {
      g_Hero.push += s.direction * shots::Unit01();
    }
    shots::HitReaction(person);
    // A needle pins the person without hurting: its damage goes to breakable
    // models only.
    hit = 3;
  }
  // Set before the outcomes are told apart, so a needle that sticks keeps the angle of its last
  // move while it rests.
  s.elevation = shots::StepElevation(move);
  if (hit) StopSoundSlot(s.flyBySound);
  // After a person hit the position is not moved to the contact, so the last draw shows the needle
  // where this step began.
  if (hit == 3) {
    g_NeedleShots.FreeInFlight(slot);
  } else if (hit) {
    s.position = h;
    // Only a level hit leaves the needle stuck; one stopped by a placed model frees its slot after
    // one last draw at the contact point.
    if (hit == 1) {
      s.resting = 1, s.restStart = now, s.restDuration = 30.0f;
    } else {
      g_NeedleShots.FreeInFlight(slot);
    }
  } else {
    UpdateNeedleFlyBySound(slot);
    s.segmentStart = t;
    s.position = t;
    if (shots::OutsideLevel(s.position)) {
      StopSoundSlot(s.flyBySound);
      g_NeedleShots.FreeInFlight(slot);
    }
  }
  DrawNeedle(s);
}

}  // namespace

void UpdateNeedleShots() {
  for (int32_t i = 0; i < g_NeedleShots.count; ++i)
    if (g_NeedleShots.slots[size_t(i)].inUse) StepNeedle(i);
}

void LoadNeedleAssets() {
  g_NeedleShots.Clear();
  // The counter goes on past eight during a level, so it has to start again here for the next
  // level's first needles to be logged.
  NeedleLaunchesLogged = 0;
}
