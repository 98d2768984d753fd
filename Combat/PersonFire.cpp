// The main hero's instant shot and the grenade-throw question.
#include "Combat/PersonFire.h"

#include <cmath>

#include "Combat/CombatAssets.h"
#include "Combat/CombatUpdate.h"
#include "Combat/LevelModelDamage.h"
#include "Combat/Traces.h"
#include "Combat/WeaponMuzzle.h"
#include "Effects/Emitters.h"
#include "EffectsWorld/Decals.h"
#include "PersonControllers/PersonControllers.h"
#include "Misc/BehaviourLog.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Platform/MathHelpers.h"
#include "Platform/MsRand.h"
#include "Render/Camera.h"
#include "Render/FrameTiming.h"
#include "Misc/HeroRecords.h"
#include "tools/WeaponSlots.h"
#include "load3d/LevelCollision.h"
#include "load3d/LevelLights.h"
#include "PersonsWorld/PersonMovement.h"
#include "persons/AnimationSet.h"
#include "persons/Bones.h"
#include "persons/Groups.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/PersAnimController.h"
#include "persons/PersonCombatState.h"
#include "persons/PersonMotion.h"
#include "persons/PersonSlide.h"
#include "persons/PersonSounds.h"
#include "persons/PersonWound.h"
#include "persons/Persons.h"
#include "ragdoll/Ragdoll.h"
#include "tools/PlacedTools.h"
#include "tools/ToolTable.h"

int32_t HeroMutantMode = 0;

namespace {

// A person's eye for its shots: its head bone, or without an animated head
// this far below the top of its box.
constexpr const char* kHeadBone = "Bip01 Head";
constexpr float kShotEyeBelowTop = 20.0f;
constexpr float kBodyPartMultipliers[18] = {1.0f, 3.0f,  0.5f,  0.75f, 0.25f, 2.0f,  4.0f,  5.0f,  6.0f,
                                            7.0f, 8.0f,  9.0f,  10.0f, 12.0f, 14.0f, 16.0f, 18.0f, 20.0f};
// Turret persons are hit like a surface.
bool IsTurretKind(int32_t group) { return group == 43 || group == 44; }

float Rand01() { return float(ms_rand()) / 32767.0f; }


void ImpactSound(int32_t set, int32_t material, const D3DXVECTOR3& point) {
  CallService(g_App.combat.impactSound, set, material, point);
}

// The part class of a person's collider (the bone record's damage class).
int32_t PartClassOf(const Person& p, int32_t bone) {
  const Model* m = GetModel(p.modelIndex);
  if (!m || bone < 0 || size_t(bone) >= m->colliders.size()) return 0;
  return m->colliders[size_t(bone)].damageClass;
}

// One impact emitter of the shot at P' with its own speed along `dir`; a
// tinted emitter takes the surface colour and the light at the point.
void FireShotEmitter(int32_t slot, const D3DXVECTOR3& at, const D3DXVECTOR3& dir, uint32_t surfaceColour) {
  EmitterInstance* e = GetEmitter(slot);
  if (!e) return;
  if (e->u8(emt::Tinted)) {
    e->setU32(emt::Tint1, surfaceColour);
    e->setU32(emt::Tint2, GetLightColorAtPoint(at, 25.0f, 0, 0, 0) | 0xFF000000u);
  }
  e->setVec3(emt::Velocity, dir * e->f32(emt::Speed));
  FireEmitterBurst(slot, at);
}

// The victim's reactions and damage; a hit on the main hero names its shooter.
void HitPerson(int32_t shooter, int32_t victim, float damage, uint8_t secondary, int32_t bone,
               const D3DXVECTOR3& aim, const D3DXVECTOR3& hit, float force) {
  Person& l = *GetPerson(victim);
  Person* s = GetPerson(shooter);
  const bool victimIsHero = victim == MainHeroIndex;
  if (!victimIsHero && shooter == MainHeroIndex) {
    l.attitude = l.attitude - 1 < -3 ? -3 : l.attitude - 1;
    SetGroupAttitude(victim);
  } else if (s) {
    WorsenGroupRelation(victim, shooter);
  }
  PersonDeathHit last = ReadDeathHit(l);
  last.bone = bone;
  last.direction = Vec3{aim.x, aim.y, aim.z};
  last.point = Vec3{hit.x, hit.y, hit.z};
  last.kind = 0;
  last.strength = 30.0f;
  if (HeroMutantMode != 0) {
    D3DXVECTOR3 up = aim;
    up.y += 1.0f;
    up = Unit(up);
    if (HeroMutantMode == 98) {
      last.strength *= 3.0f;
      last.kind = 15;
    } else if (HeroMutantMode == 99 || HeroMutantMode == 100) {
      last.strength *= HeroMutantMode == 99 ? 5.0f : 7.0f;
      last.kind = HeroMutantMode == 99 ? 16 : 17;
      last.direction = Vec3{up.x, up.y, up.z};
    }
    if (secondary) last.strength = 0.0f;
  }
  WriteDeathHit(l, last);
  RecordPersonWound(l, hit, aim, BULLET_WOUND_RADIUS);
  l.noAI = 0;
  RaisePersonAlarmFlag(victim);
  const int kind = secondary ? 5 : 4;
  if (victimIsHero) {
    g_Hero.push += aim * (Rand01() * 0.1f);
    // The screen's edge on the shooter's side flashes.
    CallService(g_App.menus.showDamageDirection, shooter, nullptr);
    CallService(g_App.entity.postDamageEvent, victim, shooter, damage, 0.0f, kind, bone, hit, aim, force);
    return;
  }
  l.pushVelocity += aim * Rand01();
  const float amount = BodyPartMultiplier(PartClassOf(l, bone)) * damage;
  const D3DXVECTOR3 away = Unit(D3DXVECTOR3(l.position.x, l.position.y, l.position.z) -
                                (s ? D3DXVECTOR3(s->position.x, s->position.y, s->position.z) : hit));
  // A person without an entity, or one of the shooter's entity group, takes
  // the effects and the last hit but no damage event.
  const int32_t shooterGroup = CallService(g_App.entity.personEntityGroup, shooter);
  const int32_t victimGroup = CallService(g_App.entity.personEntityGroup, victim);
  if (victimGroup != -1 && !(shooterGroup != -1 && shooterGroup == victimGroup))
    CallService(g_App.entity.postDamageEvent, victim, shooter, amount, 0.0f, kind, bone, hit, away, force);
  HurtPersonWithoutEntity(victim, amount);
  PlayPersonSound(l.health <= 0 && !l.dead ? PSND_DEATH : PSND_PAIN, victim, 0, 0);
  // A person a script drives keeps its course: it takes up no enemy and plays
  // no hit motion.
  const bool scripted = ScriptStateOf(victim).scriptControl[0] != 0;
  if (!scripted && (l.motionBase == 0 || l.aiTarget == -1)) {
    l.aiTarget = shooter;
    if (s) RotatePersonTo(l.position, s->position, nullptr, victim);
  }
  if (l.health <= 0) AddRagdollBoneImpulse(victim, bone, 0, Vec3{away.x, away.y, away.z}, force);
  if (!scripted && Rand01() < 0.1f &&
      StartPersMotion(victim, l.motionBase + 61 + uint32_t(RandomInt(3)), 1, 0.5f, 0, 0, 0))
    l.reloadFollowUpA = 0;
}

// The placed model's damage, push and trigger.
void HitModel(int32_t index, float damage, float bulletValue, const D3DXVECTOR3& aim, const D3DXVECTOR3& hit) {
  DamageNakModel(index, damage, 0, bulletValue);
  if (index < 0 || size_t(index) >= g_NakModels.models.size()) return;
  NakModel* m = &g_NakModels.models[size_t(index)];
  if (m->damageState) {
    m->hitImpulse += aim;
    m->hitForce += 5000.0f;
    m->hitPoint = (m->hitPoint + hit) * 0.5f;
  } else {
    m->damageState = 1;
    m->hitImpulse = aim;
    m->hitForce = 5000.0f;
    m->hitPoint = hit;
  }
  FireNakModelTrigger(index);
}

}  // namespace

float PersonShotSpread(int32_t person, int32_t toolId, uint8_t secondary) {
  constexpr uint32_t kLyingBase = 256;
  const Person* p = GetPerson(person);
  const ToolDesc* tool = FindTool(toolId);
  if (!p || !tool) return 0.0f;
  const PersonController* controller = person >= 0 ? FindPersonController(uint32_t(person)) : nullptr;
  const float accuracy = controller ? controller->fireAccuracy : 1.0f;
  const float own = p->motionBase == kLyingBase ? p->shotSpreadFactor * 0.5f : p->shotSpreadFactor;
  const size_t block = secondary ? tool::SecondaryShot : tool::PrimaryShot;
  return float(tool->i32(block + tool::ShotSpread)) / 1000.0f * own * accuracy;
}

void HurtPersonWithoutEntity(int32_t person, float amount) {
  Person* p = GetPerson(person);
  if (!p || person == MainHeroIndex || p->dead || IsTurretKind(p->group) || amount <= 0) return;
  if (!g_App.entity.personEntityGroup || g_App.entity.personEntityGroup(person) != -1) return;
  p->health -= amount;
  if (p->health > 0) return;
  // Dead: what it held falls, and the ragdoll driver lets its body fall
  // from its last pose (the last hit, written before, pushes it).
  p->health = 0;
  p->dead = 1;
  if (p->deathTime <= 0) p->deathTime = g_FrameTiming.gameTime;
  for (int32_t hand : {2, 4}) {
    StopPersWeaponEmitters(person, hand);
    DropPersTool(person, hand);
  }
}

float BodyPartMultiplier(int32_t partClass) {
  return partClass >= 0 && partClass < 18 ? kBodyPartMultipliers[partClass] : 1.0f;
}

int32_t ShotImpactSet(int32_t toolId, bool flesh) {
  switch (toolId) {
    case 1: return 4;
    case 2: return 3;
    case 9900: return flesh ? 3 : 1;
    case 3: case 8: case 9: case 10: case 18: case 9901: case 9903: case 9910: case 9912: case 9918: return 1;
    default: return 2;
  }
}

namespace {

// Shots are fired only while the main view renders (always when no level says).
bool MainPassOn() { return MainViewActive(); }

// Where a shot at the person goes: the middle of the part of its first
// collider inside its box (the person trace first tests the box, then the
// colliders; the main hero's one collider stands above his box's middle), or
// the box's middle when the two do not meet or there are no collider corners.
D3DXVECTOR3 AimPoint(const Person& t) {
  const D3DXVECTOR3 at(t.position.x, t.position.y, t.position.z);
  D3DXVECTOR3 lo = at + t.boxMin, hi = at + t.boxMax;
  const D3DXVECTOR3 middle = (lo + hi) * 0.5f;
  if (!t.colliderCorners || t.colliderCount <= 0) return middle;
  D3DXVECTOR3 cLo = t.colliderCorners[0], cHi = t.colliderCorners[0];
  for (int k = 1; k < 8; ++k) {
    D3DXVec3Minimize(&cLo, &cLo, &t.colliderCorners[k]);
    D3DXVec3Maximize(&cHi, &cHi, &t.colliderCorners[k]);
  }
  D3DXVec3Maximize(&lo, &lo, &cLo);
  D3DXVec3Minimize(&hi, &hi, &cHi);
  if (lo.x > hi.x || lo.y > hi.y || lo.z > hi.z) return middle;
  return (lo + hi) * 0.5f;
}

// A person's shot leaves its aim by its spread, as its bullets do: some of
// its shots miss and strike beside the target.
D3DXVECTOR3 SpreadAim(int32_t person, int32_t toolId, uint8_t secondary, const D3DXVECTOR3& aim) {
  const float spread = PersonShotSpread(person, toolId, secondary);
  if (spread <= 0) return aim;
  return Unit(aim + D3DXVECTOR3(spread * Centred(), spread * Centred(), spread * Centred()));
}

}  // namespace

bool PersonShotLine(int32_t person, D3DXVECTOR3* start, D3DXVECTOR3* aim) {
  const Person* p = GetPerson(person);
  if (!p) return false;
  const D3DXVECTOR3 at(p->position.x, p->position.y, p->position.z);
  const Model* model = GetModel(p->modelIndex);
  if (p->animController && model && FindBoneByName(kHeadBone, model) >= 0)
    *start = getPersoneBonePos(person, kHeadBone);
  else
    *start = at + D3DXVECTOR3(0, p->boxMax.y - kShotEyeBelowTop, 0);
  const Person* t = p->aiTarget != person ? GetPerson(p->aiTarget) : nullptr;
  if (t) {
    *aim = Unit(AimPoint(*t) - *start);
    if (D3DXVec3Length(aim) > 0) return true;
  }
  // The x axis tilted by the aim pitch (negative: upward), then turned about
  // the vertical by the yaw and the aim yaw.
  const float turn = p->yaw + p->aimYaw, pitch = -p->aimPitch;
  *aim = D3DXVECTOR3(std::cos(pitch) * std::cos(turn), std::sin(pitch), -std::cos(pitch) * std::sin(turn));
  return true;
}

uint8_t PersFireWeapon(int32_t person, int32_t toolId, uint8_t secondary) {
  if (person != MainHeroIndex) {
    D3DXVECTOR3 start(0, 0, 0), aim(0, 0, 0);
    if (!PersonShotLine(person, &start, &aim) || !MainPassOn()) return SHOT_NOTHING;
    // Another person's gunshot shows at its weapon: the flash, the muzzle
    // emitters and light and the cases, drawn with the person (the hero's
    // muzzle state is started by his motion's shot mark).
    StartMuzzleFlash(person, secondary != 0, toolId);
    return PersFireWeaponAlong(person, toolId, secondary, start, SpreadAim(person, toolId, secondary, aim));
  }
  // The hero's shot answers the view controls' request.
  const uint8_t shot = PersFireWeaponAlong(person, toolId, secondary, g_Camera.eye, Unit(g_Camera.target - g_Camera.eye));
  if (shot != SHOT_NOTHING) {
    FireAcknowledge = 1;
    // The burst's shots, counted on the selected slot (an auto-fire tool
    // fires on by itself while its burst has shots).
    if (WeaponSlot* slot = CurrentSlot()) ++slot->shotCount;
  }
  return shot;
}

uint8_t PersFireWeaponAlong(int32_t person, int32_t toolId, uint8_t secondary, const D3DXVECTOR3& start,
                            const D3DXVECTOR3& aim) {
  if (!MainPassOn()) return SHOT_NOTHING;
  const ToolDesc* tool = FindTool(toolId);
  if (!tool) return SHOT_NOTHING;
  const size_t block = secondary ? tool::SecondaryShot : tool::PrimaryShot;
  NoteBehaviourStarted("fire type", std::to_string(tool->i32(block + tool::ShotFireType)));
  // The shot block and the damage value are whole numbers in the tool file.
  const float range = float(tool->i32(block + tool::ShotRange));
  float damage = float(tool->i32(block + tool::ShotDamage)) +
                 Centred() * float(tool->i32(block + tool::ShotDamageDeviation)) * 2.0f;
  const float bulletValue = float(tool->i32(block + tool::ShotBulletValue));
  const float force = float(tool->i32(tool::DamageValue));
  D3DXVECTOR3 end = start + aim * range;
  uint8_t result = SHOT_NOTHING;
  D3DXVECTOR3 normal(0, 1, 0), point;
  uint8_t material = OPEN_AIR_MATERIAL;
  // One trace: the level, the placed models and bodies, the persons.
  WorldTrace trace;
  trace.start = start, trace.dir = aim, trace.end = end, trace.shooter = person, trace.shot = 1;
  const WorldTraceHit hit = TraceWorld(trace);
  const uint32_t colour = hit.colour;
  for (const WorldHitPart* part : {&hit.level, &hit.model}) {
    if (!part->hit) continue;
    point = part->point, normal = part->normal, material = part->material;
    result = part == &hit.level ? SHOT_SURFACE : SHOT_MODEL;
  }
  const int32_t model = hit.model.index;
  end = hit.personEnd;
  const int32_t bone = hit.bone;
  const int32_t victim = hit.person.index;
  if (hit.person.hit) point = hit.person.point, normal = hit.person.normal, material = hit.person.material;
  const D3DXVECTOR3 spray = Unit(-aim + D3DXVECTOR3(0, Rand01() * 0.5f, 0));
  bool personHit = false;
  if (victim != -1 && GetPerson(victim)) {
    end = point;
    HitPerson(person, victim, damage, secondary, bone, aim, point, force);
    result = SHOT_PERSON;
    personHit = true;
    if (IsTurretKind(GetPerson(victim)->group))
      result = SHOT_SURFACE;
    else
      ImpactSound(ShotImpactSet(toolId, true), FLESH_MATERIAL, point);
    if (material != 0 && material != FLESH_MATERIAL) {
      result = SHOT_SURFACE;
    } else {
      if (victim == MainHeroIndex) return SHOT_MAIN_HERO;
      if (Rand01() < 0.5f) {
        D3DXVECTOR3 at = point;
        const D3DXVECTOR3 down(0, -1, 0);
        AddDecal(&at, &down, 20.0f + Centred() * 10.0f, 1, 0, 0, 0);
      }
    }
    if (victim == MainHeroIndex) return SHOT_MAIN_HERO;
  }
  if (result == SHOT_NOTHING) return SHOT_NOTHING;
  if (result == SHOT_MODEL) HitModel(model, damage, bulletValue, aim, end);
  // Effects at the point just in front of the hit.
  const D3DXVECTOR3 front = end - aim;
  const bool bloody = result == SHOT_PERSON || material == FLESH_MATERIAL;
  const CombatMaterial& mat = CombatMaterialOf(material);
  const D3DXVECTOR3 along = result == SHOT_PERSON ? -aim : personHit ? spray : normal;
  FireShotEmitter(bloody ? CombatEmitters.blood[0] : mat.emitters[0], front, along, colour);
  if (result == SHOT_PERSON) FireShotEmitter(CombatEmitters.blood[2], front, along, colour);
  FireShotEmitter(bloody ? CombatEmitters.blood[1] : mat.emitters[1], front, along, colour);
  if (result == SHOT_SURFACE || result == SHOT_MODEL) ImpactSound(ShotImpactSet(toolId, false), material, end);
  return result;
}

bool CanPersThrowGrenade(int32_t person) {
  if (PhysicsOn) return false;
  const Person* p = GetPerson(person);
  if (!p) return false;
  const AnimationSet* set = PersonAnimSet(*p);
  const size_t motion = size_t(p->motionBase) + 129;
  return set && motion < set->motions.size() && set->motions[motion].present != 0;
}

void WirePersonFireServices() {
  SetService(g_App.combat.tracePersonShot,
             [](const D3DXVECTOR3& s, const D3DXVECTOR3& d, const D3DXVECTOR3& e, int32_t shooter, D3DXVECTOR3* point,
                uint8_t* material, D3DXVECTOR3* normal, int32_t* bone) {
               const int32_t hit = TraceRayVsPersons(s, d, e, point, material, shooter, normal, 1);
               if (hit >= 0) *bone = PersonLastHitBone[size_t(hit)];
               return hit;
             });
  SetService(g_App.combat.impactSound, PlayImpactSound);
}
