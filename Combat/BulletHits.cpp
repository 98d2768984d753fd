// The bullet hit handlers.
#include "Combat/BulletHits.h"

#include <cmath>
#include <string>

#include "Combat/BulletSounds.h"
#include "Combat/Bullets.h"
#include "Combat/CombatAssets.h"
#include "Combat/ImpactModels.h"
#include "Combat/LevelModelDamage.h"
#include "Combat/PersonFire.h"
#include "Effects/Emitters.h"
#include "EffectsWorld/Decals.h"
#include "Misc/HeroRecords.h"
#include "Misc/Services.h"
#include "PhysicsLevel/DynamicBody.h"
#include "Platform/MathHelpers.h"
#include "Platform/MsRand.h"
#include "persons/NakModel.h"
#include "persons/PersonWound.h"
#include "persons/Persons.h"
#include "ragdoll/Ragdoll.h"

uint8_t RicochetOn = 0;

namespace {

// ms_rand() gives 0 to 32767, so the result runs from 0 to 1 with both ends included.
float Rand01() { return float(ms_rand()) / 32767.0f; }


// The slot is used as an index without a check; StepBullet has tested it against the table's count
// before it builds the input.
Bullet& BulletOf(const BulletHitInput& in) { return g_Bullets.bullets[size_t(in.slot)]; }
// Physics units to world units: an impact at (2.5, 1, 0) becomes (250, 100, 0). PushActor converts
// the other way.
D3DXVECTOR3 WorldPoint(const BulletHitInput& in) {
  return D3DXVECTOR3(in.hit.worldImpact.x, in.hit.worldImpact.y, in.hit.worldImpact.z) * 100.0f;
}
D3DXVECTOR3 Normal(const BulletHitInput& in) {
  return D3DXVECTOR3(in.hit.worldNormal.x, in.hit.worldNormal.y, in.hit.worldNormal.z);
}

// Puts the bullet 10 units beyond the hit point, so that the repeated trace starts past the
// surface just met and not on it. The true result sends StepBullets round its trace loop again.
bool PassThrough(Bullet& b, const D3DXVECTOR3& p) {
  b.position = p;
  b.position += b.direction * 10.0f;
  return true;
}

// A dangerous event at the point when the main hero fired the bullet.
void Alarm(const Bullet& b, const D3DXVECTOR3& point) {
  // An owner below 0 is ruled out first, so a bullet without an owner can't match a hero index
  // that is itself unset.
  if (b.owner >= 0 && b.owner == MainHeroIndex) CallService(g_App.entity.postDangerousEvent, point, 400.0f);
}
// A dangerous event at the hit point when the player's person fired it.
void FinalAlarm(const Bullet& b, const D3DXVECTOR3& p) {
  if (b.owner >= 0 && g_App.entity.playerPersonIndex && CallService(g_App.entity.playerPersonIndex) == b.owner)
    CallService(g_App.entity.postDangerousEvent, p, 400.0f);
}

// The impact emitter's burst at a point, its particles thrown along a
// direction at the emitter's own speed.
void StartImpactEmitter(int32_t emitter, const D3DXVECTOR3& point, const D3DXVECTOR3& dir) {
  EmitterInstance* e = GetEmitter(emitter);
  if (!e) return;
  // The direction is scaled by the emitter's own speed, so callers pass a direction of about unit
  // length. The velocity has to be set before the burst, whose particles are to use it.
  e->setVec3(emt::Velocity, dir * e->f32(emt::Speed));
  FireEmitterBurst(emitter, point);
}

// The point is a copy because AddDecal takes its address, so the caller's point stays as it was.
// When the first decal call returns 0, a second, smaller mark is tried straight downwards in about
// half of the cases.
void BloodMarks(const Bullet& b, D3DXVECTOR3 q) {
  const D3DXVECTOR3 dir = b.direction;
  if (AddDecal(&q, &dir, 40.0f + Centred() * 30.0f, 1, 0, 0, 0) == 0 && Rand01() < 0.5f) {
    const D3DXVECTOR3 down(0, -1, 0);
    AddDecal(&q, &down, 20.0f + Centred() * 10.0f, 1, 0, 0, 0);
  }
}

// The impulse has the length of the factor whatever the length of the bullet's direction. It acts
// at the hit point, so a hit off the centre also turns the body.
void PushActor(NxActor* actor, const Bullet& b, const D3DXVECTOR3& point, float factor) {
  const D3DXVECTOR3 f = Unit(b.direction) * factor;
  actor->addForceAtPos(NxVec3(f.x, f.y, f.z), NxVec3(point.x * 0.01f, point.y * 0.01f, point.z * 0.01f), NX_IMPULSE,
                       true);
}

}  // namespace

bool IsThinMaterial(int32_t m) { return m == 3 || m == 4 || m == 23; }
// Material 23 is in this list and in the thin one: most bullets go through it, and the one in ten
// that doesn't may still ricochet.
bool IsHardMaterial(int32_t m) { return m == 1 || m == 14 || m == 15 || m == 16 || m == 23; }
float BulletMarkSize(int32_t m) {
  if (m == 0 || m == 21 || m == 22) return 6.0f;
  return m == 13 ? 7.5f : 3.0f;
}

bool BulletHitLevel(const BulletHitInput& in) {
  Bullet& b = BulletOf(in);
  const int32_t m = in.hit.materialIndex;
  const D3DXVECTOR3 p = WorldPoint(in);
  const D3DXVECTOR3 n = Normal(in);
  // The bullet goes on from the hit point without mark, sound or alarm. The remaining tenth of the
  // hits falls through to the full impact below.
  if (IsThinMaterial(m) && Rand01() < 0.9f) {
    b.position = p;
    return true;
  }
  // Effects are placed one step of the direction before the surface, so they don't start inside
  // it.
  const D3DXVECTOR3 front = p - D3DXVECTOR3(b.direction);
  // The position must be set before the sound call, because PlayBulletImpactSound plays at the
  // bullet's stored position.
  b.position = p;
  PlayBulletImpactSound(in.slot, m);
  Alarm(b, front);
  const CombatMaterial& mat = CombatMaterialOf(m);
  if (mat.impactModel != -1) {
    const D3DXVECTOR3 angles(0, Rand01() * 6.28f, 0);
    SpawnImpactModel(mat.impactModel, front, angles);
  }
  // Material 25 takes the blood emitters in place of the ones in its material entry; the object
  // and person handlers make the same choice.
  StartImpactEmitter(m == 25 ? CombatEmitters.blood[0] : mat.emitters[0], front, n);
  StartImpactEmitter(m == 25 ? CombatEmitters.blood[1] : mat.emitters[1], front, n);
  D3DXVECTOR3 mark = p;
  const D3DXVECTOR3 dir = b.direction;
  // The result 4 starts a rigid emitter named after the material number, such as "material13",
  // thrown along the surface normal.
  if (AddDecal(&mark, &dir, BulletMarkSize(m), 0, uint8_t(m), 0, 0) == 4)
    CallService(g_App.effects.startRigidEmitter, "material" + std::to_string(m), p, n * 300.0f);
  if (RicochetOn && b.ricochetsLeft > 0 && IsHardMaterial(m)) {
    // StepBullet has already stopped the old whistle, so the bounce asks for a new one, which
    // starts at the hit point because the position is still there.
    StartBulletFlyBySound(in.slot);
    const D3DXVECTOR3 d = b.direction;
    // Mirrors the direction about the surface normal. With d = (0.6, -0.8, 0) and n = (0, 1, 0)
    // the dot product is -0.8, so r = (0.6, 0.8, 0).
    D3DXVECTOR3 r = d - n * (2.0f * D3DXVec3Dot(&d, &n));
    // Backs the bullet off to 10 units before the effect point, so the next trace doesn't begin on
    // the surface it has just left.
    b.position = front - d * 10.0f;
    r.x += Centred() * 0.25f;
    r.y += Centred() * 0.25f;
    r.z += Centred() * 0.25f;
    // The loss is taken from b.speed, which itself stays unchanged, so a second bounce also starts
    // from nine tenths of the spawn speed and the losses don't multiply.
    b.velocity = r * (b.speed * 0.9f);
    b.direction = r;
    --b.ricochetsLeft;
    return true;
  }
  FreeBullet(in.slot);
  // Reading the bullet after it was freed works because FreeBullet clears only its inUse mark and
  // leaves owner, damage and direction in the slot.
  FinalAlarm(b, p);
  return false;
}

bool BulletHitWater(const BulletHitInput& in) {
  Bullet& b = BulletOf(in);
  const D3DXVECTOR3 p = WorldPoint(in);
  b.position = p;
  // Just a bullet on its way down leaves bubbles: 50 bursts over 300 units along its path, about
  // 6.1 units apart. Dividing by 49 puts the last burst exactly at the end.
  if (b.velocity.y < 0 && GetEmitter(CombatEmitters.bubbles)) {
    const D3DXVECTOR3 path = D3DXVECTOR3(b.direction) * 300.0f;
    for (int i = 0; i < 50; ++i) FireEmitterBurst(CombatEmitters.bubbles, p + path * (float(i) / 49.0f));
    GetEmitter(CombatEmitters.bubbles)->setU8(emt::Finished, 1);
  }
  const CombatMaterial& water = CombatMaterialOf(7);
  StartImpactEmitter(water.emitters[0], p - D3DXVECTOR3(b.direction), Normal(in));
  StartImpactEmitter(water.emitters[1], p - D3DXVECTOR3(b.direction), Normal(in));
  PlayBulletImpactSound(in.slot, 7);
  // Water ends the flight in every case; no bullet is traced on below the surface.
  FreeBullet(in.slot);
  return false;
}

bool BulletHitObject(const BulletHitInput& in, const int32_t* link) {
  Bullet& b = BulletOf(in);
  const D3DXVECTOR3 p = WorldPoint(in);
  const D3DXVECTOR3 n = Normal(in);
  const auto* object = static_cast<const GameObject*>(in.actor ? in.actor->userData : nullptr);
  if (!link && !object) return false;  // no owner link: the bullet flies on
  // A given link takes the place of the actor's own object. BulletHitObjectPart uses this for
  // parts whose userData is a PhysOwnerHeader, which must not be read as a GameObject.
  const int32_t kind = link ? link[0] : object->kind();
  const int32_t index = link ? link[1] : object->objIndex();
  const int32_t m = in.hit.materialIndex;
  // These models are pushed and always show the effects of material 5; the material that was hit
  // is not looked at.
  if (kind == GOK_MODEL) {
    PushActor(in.actor, b, p, in.factor);
    const CombatMaterial& free = CombatMaterialOf(5);
    StartImpactEmitter(free.emitters[0], p, n);
    StartImpactEmitter(free.emitters[1], p, n);
    b.position = p;
    if (b.kind <= 1) PlayBulletImpactSound(in.slot, 5);
  } else if ((kind == GOK_NAK_MODEL || kind == GOK_MOVABLE) && index >= 0 &&
             size_t(index) < g_NakModels.models.size()) {
    NakModel& model = g_NakModels.models[size_t(index)];
    // A model that lets bullets through still stops them when it is the
    // vehicle the hero drives.
    const int32_t heroVehicle = g_App.vehicles.currentVehicle ? g_App.vehicles.currentVehicle() : -1;
    // Both flags must be set for a model to stop bullets. Without a current vehicle heroVehicle is
    // -1, which can't equal the index, already known to be 0 or more.
    if ((!model.stopsBullets[0] || !model.stopsBullets[1]) && index != heroVehicle) return PassThrough(b, p);
    if (IsThinMaterial(m) && Rand01() < 0.9f) return PassThrough(b, p);
    const Person* shooter = GetPerson(b.owner);
    // A shooter of the model's own group, other than a hero body, does it no harm: the bullet ends
    // here without damage, push, mark or impact sound.
    if (model.friendlyGroup != -1 && shooter && !shooter->heroBody && shooter->group == model.friendlyGroup) {
      Alarm(b, p);
      FreeBullet(in.slot);
      return false;
    }
    if (m == 25) BloodMarks(b, p);
    DamageNakModel(index, b.damage, 0, b.value);
    if (in.actor && in.actor->isDynamic()) PushActor(in.actor, b, p, in.factor);
    const D3DXVECTOR3 front = p - D3DXVECTOR3(b.direction);
    const CombatMaterial& mat = CombatMaterialOf(m);
    StartImpactEmitter(m == 25 ? CombatEmitters.blood[0] : mat.emitters[0], front, n);
    StartImpactEmitter(m == 25 ? CombatEmitters.blood[1] : mat.emitters[1], front, n);
    b.position = front;
    if (b.kind <= 1) PlayBulletImpactSound(in.slot, m);
    Alarm(b, front);
  }
  // Kinds handled by neither branch, and model indexes out of range, also end here: the bullet is
  // freed without an effect.
  FinalAlarm(b, p);
  FreeBullet(in.slot);
  return false;
}

bool BulletHitObjectPart(const BulletHitInput& in) {
  const auto* header = static_cast<const PhysOwnerHeader*>(in.actor ? in.actor->userData : nullptr);
  if (!header) return false;
  const int32_t link[2] = {GOK_NAK_MODEL, header->modelIndex};
  return BulletHitObject(in, link);
}

bool BulletHitPersonBody(const BulletHitInput& in) {
  Bullet& b = BulletOf(in);
  const D3DXVECTOR3 p = WorldPoint(in);
  const D3DXVECTOR3 n = Normal(in);
  const auto* body = static_cast<const RagdollBodyLink*>(in.actor ? in.actor->userData : nullptr);
  if (!body) return false;
  const int32_t target = body->header.objectIndex;
  Person* t = GetPerson(target);
  if (!t) return false;
  // Normalizes the direction first, so that PassThrough's step is 10 units long.
  const auto through = [&] {
    b.direction = Unit(b.direction);
    return PassThrough(b, p);
  };
  // A bullet passes through its own shooter, as it may start inside that person's body, and
  // through members of the shooter's group. Group -1 means no group and never matches.
  if (target == b.owner) return through();
  const int32_t shooterGroup = CallService(g_App.entity.personEntityGroup, b.owner);
  const int32_t targetGroup = CallService(g_App.entity.personEntityGroup, target);
  if (g_App.entity.personEntityGroup && shooterGroup != -1 && shooterGroup == targetGroup) return through();
  // The whistle stops only now, after the pass-through cases, so a bullet flying through a
  // teammate keeps its sound. StepBullet leaves this to the handler for person bodies alone.
  StopBulletSound(in.slot);
  const bool dead = CallService(g_App.entity.personEntityDead, target);
  // In a match a player that is not alive takes no bullet: it flies on silently.
  if (!dead && CallService(g_App.network.multiplayerRunning)) {
    const int state = CallService(g_App.network.mpAvatarState, target);
    if (state != -1 && state != 1) return false;
  }
  if (dead) {
    // A dead person gets no damage event, only a push, and that just when physics moves the body;
    // a kinematic body is left alone.
    if (in.actor->isDynamic() && !in.actor->readBodyFlag(NX_BF_KINEMATIC)) PushActor(in.actor, b, p, in.factor);
  } else {
    // A person without an entity takes the hit on its own health.
    CallService(g_App.entity.postDamageEvent, target, b.owner, body->damageFactor * b.damage, b.value, 0,
                body->bodyIndex, p, D3DXVECTOR3(b.direction), in.factor);
    HurtPersonWithoutEntity(target, body->damageFactor * b.damage);
  }
  const int32_t m = body->material;
  if (m == 25) BloodMarks(b, p);
  // Reads the stored hit, replaces three of its values and writes it back, so whatever else the
  // record holds is kept.
  PersonDeathHit hit = ReadDeathHit(*t);
  hit.point = p - D3DXVECTOR3(b.direction) * 2.0f;
  hit.direction = -n;
  hit.strength = 10.0f;
  WriteDeathHit(*t, hit);
  RecordPersonWound(*t, p, D3DXVECTOR3(b.direction), BULLET_WOUND_RADIUS);
  const CombatMaterial& mat = CombatMaterialOf(m);
  StartImpactEmitter(m == 25 ? CombatEmitters.blood[0] : mat.emitters[0], p, n);
  StartImpactEmitter(m == 25 ? CombatEmitters.blood[1] : mat.emitters[1], p, n);
  if (m == 25) StartImpactEmitter(CombatEmitters.blood[2], p, -D3DXVECTOR3(b.direction));
  b.position = p;
  PlayBulletImpactSound(in.slot, m);
  Alarm(b, p);
  FreeBullet(in.slot);
  FinalAlarm(b, p);
  return false;
}

bool BulletHitHero(int32_t slot, const D3DXVECTOR3& point, NxActor* actor) {
  Bullet& b = g_Bullets.bullets[size_t(slot)];
  const D3DXVECTOR3 p = point * 100.0f;
  const int32_t player = CallService(g_App.entity.playerPersonIndex);
  const int32_t ownerGroup = CallService(g_App.entity.personEntityGroup, b.owner);
  const bool friendly = ownerGroup != -1 && ownerGroup == CallService(g_App.entity.personEntityGroup, player);
  // In a match the hero is hit only while the local player is alive.
  const bool notInPlay = CallService(g_App.network.multiplayerRunning) &&
                         CallService(g_App.network.mpAvatarState, MainHeroIndex) != 1;
  // Nor while the player entity is missing or switched off.
  const bool noEntity = CallService(g_App.entity.playerEntityInactive);
  // Moves 10 units past the hit point and asks for another trace. A start still inside the capsule
  // meets its far wall and comes here again, until the bullet is outside.
  if (!actor || noEntity || b.owner == MainHeroIndex || friendly || notInPlay) {
    b.position = p;
    b.position += Unit(b.direction) * 10.0f;
    return true;
  }
  // The hit knocks the hero back along the bullet's flight.
  g_Hero.push += D3DXVECTOR3(b.direction) * (Rand01() * 0.2f);
  CallService(g_App.menus.showDamageDirection, b.owner, nullptr);
  FreeBullet(slot);
  // Posted after the slot was freed; the arguments are still the bullet's, since freeing doesn't
  // wipe them.
  CallService(g_App.entity.postDamageEvent, MainHeroIndex, b.owner, b.damage, b.value, 8, 0, p,
              D3DXVECTOR3(b.direction), 0.0f);
  return false;
}
