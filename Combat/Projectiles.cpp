// Projectiles and grenades: the flight of rockets, launched grenades and bow
// bolts, the fuse of thrown grenades and molotovs, and their explosions.
#include "Combat/Projectiles.h"
#include "Combat/ProjectileSounds.h"

#include <cmath>
#include <string>

#include "Combat/Casings.h"
#include "Combat/CombatAssets.h"
#include "Combat/ExplosionObjects.h"
#include "Combat/ImpactModels.h"
#include "Combat/Traces.h"
#include "Effects/Emitters.h"
#include "EffectsWorld/Decals.h"
#include "EffectsWorld/Water.h"
#include "Render/FrameTiming.h"
#include "file_system/file_system.h"
#include "Misc/FrameTime.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "PersonControllers/PersonControllers.h"
#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysX.h"
#include "PhysX/PhysXActors.h"
#include "PhysicsLevel/PhysXUtils.h"
#include "Platform/MsRand.h"
#include "Render/Lights.h"
#include "Sound/SoundObject.h"
#include "load3d/LevelCollision.h"
#include "load3d/LevelLights.h"
#include "load3d/LevelMap.h"
#include "persons/Groups.h"
#include "persons/Model.h"
#include "persons/PersonCombatState.h"
#include "persons/PersonSlide.h"
#include "persons/NakModel.h"
#include "persons/PersonMotion.h"
#include "persons/PersonSounds.h"
#include "persons/Persons.h"
#include "tools/ToolTable.h"

ShotTable<Projectile> g_Projectiles;

namespace {

ProjectileAssetSet EmptyAssets() {
  ProjectileAssetSet a;
  for (auto& column : a.boomColumns)
    for (int32_t& e : column) e = -1;
  for (auto& column : a.plasmaColumns)
    for (int32_t& e : column) e = -1;
  return a;
}

float EffectTime() { return g_FrameTiming.gameTime; }

const char* const kBoomFiles[4] = {"emitters/boom/boom_01.emt", "emitters/boom/boom_02.emt",
                                   "emitters/boom/boom_03.emt", "emitters/boom/boom_04.emt"};
const char* const kBowBoomFiles[4] = {"emitters/boom/bow_boom_01.emt", "emitters/boom/bow_boom_02.emt",
                                      "emitters/boom/bow_boom_03.emt", "emitters/boom/bow_boom_04.emt"};

// The first free copy of each column from `first` on (eight copies) started at a point.
void StartColumns(const int32_t (*columns)[16], int first, const D3DXVECTOR3& p) {
  for (int c = 0; c < 4; ++c) {
    for (int i = first; i < first + 8; ++i) {
      EmitterInstance* e = GetEmitter(columns[c][i]);
      if (!e || e->u8(emt::Active)) continue;
      e->setU8(emt::LoadKind, 0);
      e->setI32(emt::TextureFrame, -1);
      FireEmitterBurst(columns[c][i], p);
      e->setU8(emt::NoAutoEmission, 1);
      e->setU8(emt::OneShot, 1);
      break;
    }
  }
}

// The surface burst of an explosion: the emitter thrown along the normal,
// tinted by the surface and the level light when the emitter asks for it.
void SurfaceBurst(int32_t emitter, const D3DXVECTOR3& at, const D3DXVECTOR3& normal, uint32_t colour) {
  EmitterInstance* e = GetEmitter(emitter);
  if (!e) return;
  // The tint first: the burst's particles take it as they spawn.
  const bool tint = e->u8(586) != 0;
  e->setVec3(emt::Velocity, normal * e->f32(emt::Speed));
  FireEmitterBurstTinted(emitter, at, tint, colour, tint ? GetLightColorAtPoint(at, 25, 0, 1, 0) : 0);
  e->setU8(emt::Finished, 1);
}

// The explosion object of a projectile: the player's entity owns it when the
// player's person launched it.
int32_t ExplosionOwner(int32_t owner) {
  const Person* p = GetPerson(owner);
  if (!p || !p->playerControlled) return -1;
  return CallService(g_App.entity.playerPersonIndex);
}

// The flying kinds' explosion at the contact H (position: the shot's last one).
void ExplodeFlying(Projectile& s, int hit, D3DXVECTOR3 h, const D3DXVECTOR3& normal, uint8_t material,
                   uint32_t colour) {
  if (s.networkPlayer >= 0) CallService(g_App.network.mpProjectileExplosion, s.networkPlayer, h);
  D3DXVECTOR3 mark = h - s.direction * 5.0f;
  AddDecal(&mark, nullptr, 100.0f, 2, 0, 0, 0);
  // The rigid debris of the blast come from the type's own "physXParticles".
  CreateExplosion("Grenade", h, ExplosionOwner(s.owner), EXPLOSION_SPHERICAL);
  h -= s.direction;
  const CombatMaterial& mat = CombatMaterialOf(material);
  if (mat.impactModel != -1) SpawnImpactModel(mat.impactModel, h, D3DXVECTOR3(0, shots::Unit01() * 6.28f, 0));
  SurfaceBurst(hit == 3 ? CombatEmitters.blood[2] : mat.emitters[3], h, normal, colour);
  if (material == 7 || material == 8) {
    shots::PlayProjectileSound(3, s.position);
    return;
  }
  shots::FireOnce(ProjectileAssets.kindEmitter, h);
  if (s.kind == PK_BOW_BOLT)
    PlayBowExplosionEffects(s.position);
  else
    PlayExplosionEffects(s.position);
}

void StepFlying(int32_t slot) {
  Projectile& s = g_Projectiles.slots[size_t(slot)];
  const float step = FrameStep;
  s.velocity.y += -1.5f * step * s.gravityScale;
  s.direction = shots::Normalised(s.velocity);
  const D3DXVECTOR3 move = s.velocity * step;
  D3DXVECTOR3 t = s.position + move + s.wobbleOffset;
  int hit = 0;
  D3DXVECTOR3 h = t, n(0, 1, 0);
  uint8_t m = 0;
  uint32_t colour = 0xFFFFFFFFu;
  // One trace: the level and water end the move; a person behind a placed
  // model is still met (the model's hit point is kept for the model strike).
  WorldTrace trace;
  trace.start = s.segmentStart, trace.dir = s.direction, trace.end = t, trace.shooter = s.owner;
  trace.water = true, trace.colour = 0;
  trace.modelHides = [](int32_t, uint8_t) { return false; };
  const WorldTraceHit w = TraceWorld(trace);
  if (w.level.hit) {
    t = h = w.level.point, n = w.level.normal, m = w.level.material, hit = 1;
    if (w.water) colour = w.colour;
  }
  const int32_t model = w.model.index;
  if (w.model.hit) h = w.model.point, n = w.model.normal, m = w.model.material, colour = w.colour;
  const int32_t person = w.person.index;
  if (w.person.hit) {
    h = w.person.point, n = w.person.normal, m = w.person.material;
    shots::StrikePerson(person, s.owner, s.direction, h, 1000.0f);
    hit = 3;
  } else if (model != -1) {
    t = h;
    shots::StrikeModel(model, 2, s.velocity, h, 1000.0f);
    hit = 2;
  }
  if (hit) {
    StopSoundSlot(s.flyBySound);
    ExplodeFlying(s, hit, h, n, m, colour);
    if (hit <= 2) s.position = h;
    g_Projectiles.FreeInFlight(slot);
  } else {
    UpdateProjectileFlyBySound(slot);
    s.segmentStart = t;
    s.position = t - s.wobbleOffset;
    if (s.kind == PK_SPIRAL_ROCKET) {
      s.wobbleOffset = s.up * (s.amplitudeUp * std::sin(s.phaseUp)) + s.side * (s.amplitudeSide * std::sin(s.phaseSide));
      s.phaseUp += step * s.rateUp;
      s.phaseSide += step * s.rateSide;
    }
    if (s.kind <= PK_SPIRAL_ROCKET) shots::FireOnce(ProjectileAssets.grenadeTrail, t);
    if (s.kind == PK_ROCKET || s.kind == PK_SPIRAL_ROCKET || s.kind == PK_BOW_BOLT) {
      AddDynamicLight(t, 300.0f, 0xFFF1AA39u, 0, 0, 0, 0, 0, -1, 0);
      shots::FireOnce(s.kind == PK_BOW_BOLT ? ProjectileAssets.bowTrail : ProjectileAssets.rocketTrail, t);
    }
    if (shots::OutsideLevel(s.position)) {
      StopSoundSlot(s.flyBySound);
      g_Projectiles.FreeInFlight(slot);
    }
  }
  if (s.kind < 4 && ProjectileAssets.kindModels[s.kind] != -1) {
    // The model's pitch is the last step's that struck nothing; only the
    // model reads it, so a kind without one leaves it unmeasured.
    if (!hit) s.elevation = shots::StepElevation(move);
    D3DXMATRIX r;
    D3DXMatrixRotationYawPitchRoll(&r, s.yaw, s.roll, s.elevation);
    shots::DrawModel(ProjectileAssets.kindModels[s.kind], hit ? s.position : t, r);
  }
}

void StepThrown(int32_t slot) {
  Projectile& s = g_Projectiles.slots[size_t(slot)];
  const bool physicsOn = PhysicsAvailable && g_Physics && g_Physics->m_scene;
  if (EffectTime() - s.launchTime > s.fuse) {
    s.inUse = 0;
    if (!physicsOn || !s.actor) return;
    const NxVec3 a = s.actor->getGlobalPosition();
    const D3DXVECTOR3 p(a.x * 100.0f, a.y * 100.0f, a.z * 100.0f);
    if (s.kind == PK_THROWN_MOLOTOV) {
      StartMolotovFire(p, 200.0f);
    } else {
      CreateExplosion("Grenade", p, ExplosionOwner(s.owner), EXPLOSION_SPHERICAL);
      D3DXVECTOR3 mark = p;
      AddDecal(&mark, nullptr, 100.0f, 2, 0, 0, 0);
    }
    g_Physics->m_scene->releaseActor(*s.actor);
    s.actor = nullptr;
    return;
  }
  if (!physicsOn || !s.actor) return;
  const NxVec3 a = s.actor->getGlobalPosition();
  const float bounds[6] = {a.x * 100 - 25, a.y * 100 - 25, a.z * 100 - 25, a.x * 100 + 25, a.y * 100 + 25, a.z * 100 + 25};
  DrawModelAtActorPose(s.model, D3DXVECTOR3(1, 1, 1), s.actor->getGlobalPose(), bounds);
}

}  // namespace

ProjectileAssetSet ProjectileAssets = EmptyAssets();

// ---------------------------------------------------------------------------
// Shared pieces of the shot tables
// ---------------------------------------------------------------------------
namespace shots {

float Unit01() { return float(ms_rand()) / 32767.0f; }

D3DXVECTOR3 Normalised(const D3DXVECTOR3& v) {
  // D3DXVec3Normalize's sums in place (the same results to the bit).
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (length == 0.0f) return D3DXVECTOR3(0, 0, 0);
  return D3DXVECTOR3(v.x / length, v.y / length, v.z / length);
}

float StepElevation(const D3DXVECTOR3& step) {
  // The rise over the run: one square root and one arc tangent, where the
  // angle between the step's direction and its horizontal part took two
  // normalisations, a dot product and an arc cosine for the same angle. A
  // step with no horizontal part points straight up, or down when it is none.
  const float run = std::sqrt(step.x * step.x + step.z * step.z);
  if (!(run > 0)) return step.y > 0 ? 1.5707964f : -1.5707964f;
  return std::atan2(step.y, run);
}

bool OutsideLevel(const D3DXVECTOR3& p) {
  const D3DXVECTOR3& mn = MainMap.boundsMin;
  const D3DXVECTOR3& mx = MainMap.boundsMax;
  return p.x > mx.x || p.y > mx.y || p.z > mx.z || p.x < mn.x || p.y < mn.y || p.z < mn.z;
}

void DrawModel(int32_t index, const D3DXVECTOR3& position, const D3DXMATRIX& rotation) {
  D3DXMATRIX translation;
  D3DXMatrixTranslation(&translation, position.x, position.y, position.z);
  DrawModelOnce(index, rotation * translation, position, 1);
}

void StrikeModel(int32_t model, uint8_t state, const D3DXVECTOR3& impulse, const D3DXVECTOR3& point, float force) {
  NakModel& m = g_NakModels.models[size_t(model)];
  m.damageState = state;
  m.hitImpulse = Vec3(impulse);
  m.hitPoint = Vec3(point);
  m.hitForce = force;
  FireNakModelTrigger(model);
}

void FireOnce(int32_t emitter, const D3DXVECTOR3& position) {
  EmitterInstance* e = GetEmitter(emitter);
  if (!e) return;
  FireEmitterBurst(emitter, position);
  e->setU8(emt::Finished, 1);
}

void StrikePerson(int32_t person, int32_t owner, const D3DXVECTOR3& direction, const D3DXVECTOR3& point, float force) {
  Person* p = GetPerson(person);
  if (!p) return;
  PersonDeathHit hit = ReadDeathHit(*p);
  hit.direction = Vec3(direction);
  hit.point = Vec3(point);
  hit.strength = force;
  WriteDeathHit(*p, hit);
  if (person != MainHeroIndex) {
    // The hit hands the person back to its own AI.
    ScriptStateOf(person).scriptControl[0] = 0;
    RaisePersonAlarmFlag(person);
    PlayPersonSound(p->health <= 0 && !p->dead ? PSND_DEATH : PSND_PAIN, person, 1, 0);
    if (owner >= 0 && owner == MainHeroIndex) {
      p->attitude = std::max(p->attitude - 1, -3);
      SetGroupAttitude(person);
    }
  }
  HitReaction(person);
}

void HitReaction(int32_t person) {
  Person* p = GetPerson(person);
  if (p && Unit01() < 0.5f && StartPersMotion(person, p->motionBase + 61 + uint32_t(RandomInt(3)), 1, 0.5f, 0, 0, 0))
    p->aiState = 0;
}

void PlayProjectileSound(int group, const D3DXVECTOR3& position) { ::PlayProjectileSound(group, position); }

}  // namespace shots

// ---------------------------------------------------------------------------
// Projectiles
// ---------------------------------------------------------------------------
int32_t ThrownToolNumber(int which) {
  if (g_App.script.personGrenadeTool) return CallService(g_App.script.personGrenadeTool, which);
  return which == 0 ? 40 : 41;
}

NxActor* CreateGrenadeActor(int32_t model, const D3DXMATRIX& world, const D3DXVECTOR3& velocity) {
  if (model == -1 || !g_Physics || !g_Physics->m_scene) return nullptr;
  NxActorDesc desc;
  NxBodyDesc body;
  if (!CreateShapeDescsFromColliders(model, D3DXVECTOR3(1, 1, 1), desc) || !body.isValid()) return nullptr;
  desc.body = &body;
  desc.density = 0.001f;
  desc.globalPose.t = NxVec3(world._41 * 0.01f, world._42 * 0.01f, world._43 * 0.01f);
  if (!desc.isValid()) return nullptr;
  NxActor* actor = g_Physics->m_scene->createActor(desc);
  if (!actor) return nullptr;
  actor->setName("grenade main hero");
  actor->userData = nullptr;
  const Model* m = GetModel(model);
  actor->updateMassFromShapes(0, m && m->mass > 0 ? m->mass : 1.0f);
  for (NxU32 i = 0; i < actor->getNbShapes(); ++i) actor->getShapes()[i]->setGroup(2);
  actor->addForce(NxVec3(velocity.x, velocity.y, velocity.z) * 4.7f, NX_IMPULSE, true);
  // Continuous collision: a small body moving more than its size in a step
  // would pass through the level's triangles. Every thrown object carries the
  // one skeleton the physics object keeps for them, made from the first
  // thrown object's shapes (released with the physics object's "release CCD").
  if (!g_Physics->m_ccdSkeleton) g_Physics->m_ccdSkeleton = CreateActorCCDSkeleton(actor);
  SetActorCCDSkeleton(actor, g_Physics->m_ccdSkeleton);
  actor->setCCDMotionThreshold(0.01f);
  return actor;
}

int32_t LaunchProjectile(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float speed, float damage,
                         int32_t owner, uint8_t kind, ShotHandle* out) {
  if (!shots::Finite(position) || !shots::Finite(direction) || !std::isfinite(speed) || kind > PK_THROWN_MOLOTOV)
    return -1;
  const int32_t slot = g_Projectiles.FreeSlot();
  if (slot < 0) return -1;
  Projectile& s = g_Projectiles.slots[size_t(slot)];
  const D3DXVECTOR3 d = shots::Normalised(direction);
  s.wobbleOffset = D3DXVECTOR3(0, 0, 0);
  s.kind = kind;
  s.flyBySound = -1;
  s.actor = nullptr;
  s.model = -1;
  switch (kind) {
    case PK_LAUNCHER_GRENADE: s.gravityScale = 1.0f; break;
    case PK_ROCKET: s.gravityScale = 0.01f; break;
    case PK_SPIRAL_ROCKET: {
      s.gravityScale = 0.01f;
      const auto rate = [] { return shots::Centred() < 0 ? shots::Centred() * 0.1f + 0.3f : shots::Centred() * 0.1f - 0.3f; };
      s.amplitudeUp = (shots::Centred() + 1.0f) * 50.0f;
      s.rateUp = rate();
      s.phaseUp = 0;
      s.amplitudeSide = shots::Centred() * 30.0f + 50.0f;
      s.rateSide = rate();
      s.phaseSide = 0;
      const D3DXVECTOR3 a = position + d * 100.0f;
      const D3DXVECTOR3 m(position.x + 50.0f * d.x, std::max(position.y, a.y) + 100.0f, position.z + 50.0f * d.z);
      D3DXVECTOR3 c;
      ClosestPointOnLine(&c, position, a, m);
      s.up = shots::Normalised(m - c);
      D3DXVECTOR3 side;
      D3DXVec3Cross(&side, &s.up, &d);
      s.side = shots::Normalised(side);
      break;
    }
    case PK_BOW_BOLT: s.gravityScale = 0.1f; break;
    default: {
      D3DXMATRIX w;
      D3DXMatrixTranslation(&w, position.x, position.y, position.z);
      // The scripts may name another thrown tool after the level's assets were
      // loaded: it loads now (at once when it already did).
      const int32_t toolNumber = ThrownToolNumber(kind == PK_THROWN_GRENADE ? 0 : 1);
      LoadTool(toolNumber, 0);
      const ToolDesc* tool = FindTool(toolNumber);
      const int32_t model = tool ? tool->modelSlot : -1;
      if (PhysicsAvailable) {
        s.actor = CreateGrenadeActor(model, w, d * speed);
        if (!s.actor) return -1;
        if (kind == PK_THROWN_GRENADE) s.actor->setDominanceGroup(1);
      }
      s.model = model;
      s.launchTime = g_FrameTiming.gameTime;
      s.gravityScale = 0.1f;
      // The owner's controller may lengthen the fuse ("setPersonGrenadeTime").
      const PersonController* controller = owner < 0 ? nullptr : FindPersonController(uint32_t(owner));
      s.fuse = 4.0f + (controller ? controller->grenadeTime : 0.0f);
      break;
    }
  }
  s.damage = damage;
  s.inUse = 1;
  s.position = s.segmentStart = position;
  s.velocity = d * speed;
  s.direction = d;
  s.yaw = std::atan2(d.x, d.z);
  s.roll = 0;
  s.elevation = 0;
  s.owner = owner;
  s.networkPlayer = -1;
  g_Projectiles.Raise(slot);
  // Rockets whistle as they fly.
  if (kind == PK_ROCKET || kind == PK_SPIRAL_ROCKET) StartProjectileFlyBySound(slot);
  if (out) *out = ShotHandle{slot, s.launch};
  return slot;
}

void UpdateProjectiles() {
  for (int32_t i = 0; i < g_Projectiles.count; ++i) {
    if (!g_Projectiles.slots[size_t(i)].inUse) continue;
    if (g_Projectiles.slots[size_t(i)].kind >= PK_THROWN_GRENADE)
      StepThrown(i);
    else
      StepFlying(i);
  }
}

void PlayExplosionEffects(const D3DXVECTOR3& position) {
  shots::PlayProjectileSound(0, position);
  StartColumns(ProjectileAssets.boomColumns, 0, position);
}

void PlayBowExplosionEffects(const D3DXVECTOR3& position) {
  shots::PlayProjectileSound(0, position);
  StartColumns(ProjectileAssets.boomColumns, 8, position);
}

void ClearProjectiles() {
  for (Projectile& s : g_Projectiles.slots) {
    if (s.actor && g_Physics && g_Physics->m_scene) g_Physics->m_scene->releaseActor(*s.actor);
    s.actor = nullptr;
  }
  g_Projectiles.Clear();
}

namespace {
// The shots' models are optional: one the game folder lacks stays -1 without a log row.
int32_t LoadOptionalMesh(const char* file) { return ResFileExists(file) ? LoadMeshSlotEx(file, 0) : -1; }
}  // namespace

void LoadProjectileAssets() {
  LoadExplosionEmitters();
  ClearProjectiles();
  ProjectileAssets = EmptyAssets();
  ProjectileAssetSet& a = ProjectileAssets;
  for (int c = 0; c < 8; ++c)
    for (int col = 0; col < 4; ++col) a.boomColumns[col][c] = LoadEmitter(kBoomFiles[col], 1);
  for (int c = 8; c < 16; ++c)
    for (int col = 0; col < 4; ++col) a.boomColumns[col][c] = LoadEmitter(kBowBoomFiles[col], 1);
  a.kindModels[0] = LoadOptionalMesh("models/predmet/0100_clip/raketa_granatomet.msh");
  for (int k = 1; k < 4; ++k) a.kindModels[k] = LoadOptionalMesh("models/predmet/0100_clip/raketa.msh");
  for (int32_t tool : {ThrownToolNumber(0), ThrownToolNumber(1), 200, 201}) LoadTool(tool, 0);
  static const char* const kShotModels[6] = {
      "models/effect/shotfire/0072_nemezida.msh", "models/effect/shotfire/0070_soulmaster_eff.msh",
      "models/effect/shotfire/0070_soulmaster.msh", "models/predmet/0100_clip/igla.msh",
      "models/effect/shotfire/plasma_sp.msh",      "models/effect/shotfire/plasma.msh"};
  for (int i = 0; i < 6; ++i) a.shotModels[i] = LoadOptionalMesh(kShotModels[i]);
  a.kindEmitter = LoadEmitter("emitters/granata.emt", 0);
  a.bowTrail = LoadEmitter("emitters/bow_smok.emt", 0);
  a.rocketTrail = LoadEmitter("emitters/roket_smok.emt", 0);
  a.grenadeTrail = LoadEmitter("emitters/granata_smok.emt", 0);
  a.spareBoom = LoadEmitter(kBoomFiles[0], 0);
  // The fly-by voices and the one-shot explosion sounds of every shot kind.
  LoadProjectileSoundSets();
}

void LoadShotAssets() {
  LoadProjectileAssets();
  LoadMolotovFires();
  LoadPlasmaAssets();
  LoadNeedleAssets();
}

// A thrown grenade's body touched something: a "ZombieGrenade" blast at the
// grenade, and the body's life ends.
void ThrownGrenadeContact(NxContactPair& pair, uint32_t) {
  for (NxActor* a : pair.actors) {
    if (!a || a->getGroup() != 20) continue;
    const NxVec3 p = a->getGlobalPosition();
    CreateExplosion("ZombieGrenade", D3DXVECTOR3(p.x, p.y, p.z) * 100.0f, -1, EXPLOSION_SPHERICAL);
    const auto* object = static_cast<const GameObject*>(a->userData);
    if (object && object->owner) object->owner->lifetime = -1;
    return;
  }
}
