// Explosion objects, their settings and the manager that steps them.
#include "Combat/ExplosionObjects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Boxes/Profiler/profilerManager.h"
#include "Combat/LevelModelDamage.h"
#include "Effects/Emitters.h"
#include "Platform/MathHelpers.h"
#include "file_system/file_system.h"
#include "Control/GameMgr.h"
#include "Misc/ConfigNode.h"
#include "Misc/SettingsNumber.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "PhysicsLevel/DynamicBody.h"
#include "Misc/HeroRecords.h"
#include "PhysX/Nx/NxController.h"
#include "PhysX/PhysX.h"
#include "PhysX/RayCast.h"
#include "Platform/MsRand.h"
#include "Render/Camera.h"
#include "Sound/SoundObject.h"
#include "load3d/LevelLights.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"
#include "ragdoll/Ragdoll.h"

namespace {

// Made by the first GetExplosionManager call and nulled by DestroyExplosionManager, so a later
// call builds a new manager and reads the settings again.
ExplosionManager* g_Manager = nullptr;

// The groups the front query and the sight rays see.
constexpr uint32_t kFrontGroups = (1u << 2) | (1u << 13) | (1u << 15) | (1u << 18) | (1u << 25);
// Groups 18 and 25 are in the front's mask but not in this one: shapes there can be caught by the
// front, yet they never stop a sight ray.
constexpr uint32_t kSightGroups = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 4) | (1u << 7) | (1u << 9) |
                                  (1u << 13) | (1u << 15) | (1u << 16) | (1u << 22);

// Gives -1 up to just below 1: a draw of 0 yields -1, 16384 yields 0 and 32767 about 0.99994.
float RandomSigned() { return float(ms_rand()) / 32768.0f * 2.0f - 1.0f; }
// Physics lengths are a hundredth of world lengths, so a physics position of 2.5 becomes 250.
D3DXVECTOR3 World(const NxVec3& v) { return D3DXVECTOR3(v.x, v.y, v.z) * 100.0f; }
// Copies without scaling, which suits directions and forces; a world position has to be multiplied
// by 0.01 first, as OverlapFront does.
NxVec3 Nx(const D3DXVECTOR3& v) { return NxVec3(v.x, v.y, v.z); }

// The eight corners of a box in the order the sight tests walk them.
void BoxCorners(const NxBounds3& b, D3DXVECTOR3 out[8]) {
  NxVec3 c, e;
  b.getCenter(c);
  b.getExtents(e);
  static const int kSigns[8][3] = {{-1, -1, -1}, {-1, -1, 1}, {1, -1, -1}, {1, -1, 1},
                                   {-1, 1, -1},  {-1, 1, 1},  {1, 1, -1},  {1, 1, 1}};
  for (int i = 0; i < 8; ++i)
    out[i] = World(NxVec3(c.x + kSigns[i][0] * e.x, c.y + kSigns[i][1] * e.y, c.z + kSigns[i][2] * e.z));
}

// The front query: shapes of the sphere, at most the array's size.
int OverlapFront(const D3DXVECTOR3& center, float radius, NxShape** shapes) {
  if (!g_Physics || !g_Physics->m_scene) return 0;
  NxSphere s;
  s.center = Nx(center * 0.01f);
  s.radius = radius / 100.0f;
  const NxU32 n = g_Physics->m_scene->overlapSphereShapes(s, NX_ALL_SHAPES, EXPLOSION_QUERY_SHAPES, shapes, nullptr,
                                                          kFrontGroups);
  // Callers use the count as a range in their arrays, so it must never exceed the array size.
  return int(std::min<NxU32>(n, EXPLOSION_QUERY_SHAPES));
}

}  // namespace

// ---------------------------------------------------------------------------
// CExplosion
// ---------------------------------------------------------------------------
CExplosion::CExplosion(const D3DXVECTOR3& c, const std::string& n) : center(c), name(n) {
  // A type name without settings leaves the members at their defaults; it is not an error.
  if (const ExplosionSettings* s = GetExplosionManager()->FindSettings(n)) {
    maxHpDamage = s->maxHpDamage;
    maxImpulse = s->maxImpulse;
    scaleSpeed = s->scaleSpeed;
    frontSize = s->frontSize;
    lifeTime = s->lifeTime;
    timeLeft = lifeTime;
    sounds = s->sounds;
    physXParticles = s->physXParticles;
    emitters = s->emitters;
  }
  // The danger radius is the distance the front covers in its whole life: a lifeTime of 0.5 at a
  // scaleSpeed of 1000 gives 500. It is posted at construction, before the first step.
  CallService(g_App.entity.postDangerousEvent, center, lifeTime * scaleSpeed);
}

// ---------------------------------------------------------------------------
// CSphericalExplosion
// ---------------------------------------------------------------------------
CSphericalExplosion::CSphericalExplosion(const D3DXVECTOR3& c, const std::string& n, int32_t o)
    : CExplosion(c, n), owner(o) {
  static const char* const kSphere = "MODELS/EFFECT/sphere/sphere.msh";
  // One attempt per run: a missing sphere mesh is not looked for again.
  static int32_t sphere = -2;
  // -2 means not tried yet, -1 means no mesh, and anything from 0 up is a model slot. A slot whose
  // model has since gone is loaded again, while -1 stays for good.
  if (sphere == -2 || (sphere >= 0 && !GetModel(sphere))) sphere = ResFileExists(kSphere) ? LoadMeshSlot(kSphere, 1, 0) : -1;
  sphereModel = sphere;
}

// Damage falls off linearly from the centre to the reach. With maxHpDamage 100 and a reach of 500,
// a point 250 away gets 50 per second, and a step of 0.02 applies 1. A zero reach returns early to
// avoid the division.
float CSphericalExplosion::DamageAt(const D3DXVECTOR3& p, float dt) const {
  const float reach = lifeTime * scaleSpeed;
  if (reach == 0) return 0;
  const D3DXVECTOR3 d = p - center;
  return std::fabs(maxHpDamage - maxHpDamage * D3DXVec3Length(&d) / reach) * dt;
}

// Same falloff as DamageAt, with maxImpulse as the peak; the factor dt spreads the impulse over
// the steps in which the front touches the target.
float CSphericalExplosion::ImpulseAt(const D3DXVECTOR3& p, float dt) const {
  const float reach = lifeTime * scaleSpeed;
  if (reach == 0) return 0;
  const D3DXVECTOR3 d = p - center;
  return std::fabs(maxImpulse - maxImpulse * D3DXVec3Length(&d) / reach) * dt;
}

// A point exactly at the centre has no direction; the zero vector then makes the resulting push
// zero and avoids a division by zero.
D3DXVECTOR3 CSphericalExplosion::DirectionTo(const D3DXVECTOR3& p) const {
  D3DXVECTOR3 d = p - center;
  const float l = D3DXVec3Length(&d);
  return l > 0 ? d / l : D3DXVECTOR3(0, 0, 0);
}

// Casts a ray parallel to the line from the centre to q, with its start shifted by up to 10 units
// on each axis. The shift is drawn anew for each call, so a partly covered target may be seen in
// one step and missed in the next.
NxShape* CSphericalExplosion::SightRay(const D3DXVECTOR3& q, D3DXVECTOR3* hitPoint) const {
  const D3DXVECTOR3 origin(center.x + RandomSigned() * 10.0f, center.y + RandomSigned() * 10.0f,
                           center.z + RandomSigned() * 10.0f);
  const D3DXVECTOR3 d = q - center;
  const float length = D3DXVec3Length(&d);
  // Null is what callers read as an unobstructed view, so a target at the centre counts as
  // visible, and so does every target when there is no scene.
  if (length <= 0 || !g_Physics || !g_Physics->m_scene) return nullptr;
  NxRaycastHit hit;
  NxShape* s = RayCastClosest(Vec3(origin), Vec3(DirectionTo(q)), length, hit, kSightGroups, NX_ALL_SHAPES);
  if (s && hitPoint) *hitPoint = World(hit.worldImpact);
  return s;
}

// Tries the corners of each shape's bounding box until one ray is unobstructed or meets the actor
// itself. `point` is then that corner or the impact, the place where damage and push are worked
// out. It is the first match, not the nearest, and stays unset when the result is false.
bool CSphericalExplosion::ActorExposed(NxActor* actor, D3DXVECTOR3* point) const {
  if (!actor) return false;
  for (NxU32 i = 0; i < actor->getNbShapes(); ++i) {
    NxBounds3 b;
    actor->getShapes()[i]->getWorldBounds(b);
    D3DXVECTOR3 corners[8];
    BoxCorners(b, corners);
    for (const D3DXVECTOR3& q : corners) {
      D3DXVECTOR3 hit;
      NxShape* s = SightRay(q, &hit);
      if (!s) {
        *point = q;
        return true;
      }
      // A ray stopped by another shape of the same actor still counts, because the actors are
      // compared and not the shapes.
      if (&s->getActor() == actor) {
        *point = hit;
        return true;
      }
    }
  }
  return false;
}

// `test` also turns away kinematic bodies. Level objects and crack pieces pass true, vehicles pass
// false; static actors are turned away either way.
void CSphericalExplosion::Push(NxActor& actor, const D3DXVECTOR3& p, float dt, bool test) const {
  if (test && (!actor.isDynamic() || actor.readBodyFlag(NX_BF_KINEMATIC))) return;
  if (!actor.isDynamic()) return;  // a static actor takes no force
  const D3DXVECTOR3 f = DirectionTo(p) * ImpulseAt(p, dt);
  // The force acts at a random point near the body's local origin, up to one physics unit off on
  // each axis, so that bodies tumble as well as fly away.
  actor.addForceAtLocalPos(Nx(f), NxVec3(RandomSigned(), RandomSigned(), RandomSigned()), NX_IMPULSE, true);
}

void CSphericalExplosion::HitLevelObject(int32_t index, NxActor& actor, const D3DXVECTOR3& point, float dt) {
  if (index < 0 || size_t(index) >= g_NakModels.models.size()) return;
  const NakModel& m = g_NakModels.models[size_t(index)];
  // A level object needs both flags set to be hit, whereas HitVehicle is content with either one.
  if (!m.stopsBullets[0] || !m.stopsBullets[1]) return;
  DamageNakModel(index, DamageAt(point, dt), 0, 0.0f);
  Push(actor, point, dt, true);
}

void CSphericalExplosion::HitVehicle(int32_t index, NxActor& actor, const D3DXVECTOR3& point, float dt) {
  if (index < 0 || size_t(index) >= g_NakModels.models.size()) return;
  const NakModel& m = g_NakModels.models[size_t(index)];
  if (!m.stopsBullets[0] && !m.stopsBullets[1]) return;
  DamageNakModel(index, DamageAt(point, dt), 0, 0.0f);
  Push(actor, point, dt, false);
}

// Collects the bones whose position a sight ray reaches. `total` sums the damage factors of hidden
// bones too, so cover lowers the damage: with factors 1, 1 and 2 and the last one hidden, the
// visible bones carry only 2/4 of it.
bool CSphericalExplosion::FindVisibleBones(int32_t person, std::vector<NxActor*>& bones, float& total) const {
  bones.clear();
  total = 0;
  if (person < 0 || person >= RAGDOLL_SLOTS) return false;
  for (const RagdollBody& body : g_PersonRagdolls[size_t(person)].bodies) {
    if (!body.actor) continue;
    if (body.link) total += body.link->damageFactor;
    const D3DXVECTOR3 q = World(body.actor->getGlobalPosition());
    NxShape* s = SightRay(q, nullptr);
    if (!s || &s->getActor() == body.actor) bones.push_back(body.actor);
  }
  return !bones.empty();
}

// The push comes before the group and death checks, so dead persons and the owner's own group are
// still thrown about, but take no damage.
void CSphericalExplosion::HitRagdollPerson(int32_t person, const std::vector<NxActor*>& bones, float total, float dt) {
  const Person* p = GetPerson(person);
  if (!p || !p->active || !CallService(g_App.entity.entityOfPerson, person)) return;
  for (NxActor* bone : bones) {
    if (!bone->isDynamic() || bone->readBodyFlag(NX_BF_KINEMATIC)) continue;
    const D3DXVECTOR3 q = World(bone->getGlobalPosition());
    // The force goes through the bone's centre of mass, so unlike Push it adds no spin of its own.
    bone->addForceAtPos(Nx(DirectionTo(q) * ImpulseAt(q, dt)), bone->getCMassGlobalPosition(), NX_IMPULSE, true);
  }
  // An owner of -1 spares nobody, and the owner is not spared from his own blast.
  if (owner != -1 && owner != person &&
      CallService(g_App.entity.personEntityGroup, owner) == CallService(g_App.entity.personEntityGroup, person))
    return;
  if (CallService(g_App.entity.personEntityDead, person)) return;
  // Guards the division below when no bone carries a damage factor. Otherwise the bones share the
  // damage by weight: 10 at a bone of factor 2 with a total of 4 posts 5.
  const float w = total > 0 ? total : 1.0f;
  for (NxActor* bone : bones) {
    const auto* link = static_cast<const RagdollBodyLink*>(bone->userData);
    const D3DXVECTOR3 q = World(bone->getGlobalPosition());
    const float factor = link ? link->damageFactor : 1.0f;
    CallService(g_App.entity.postDamageEvent, person, owner, DamageAt(q, dt) * factor / w, 0.0f, 3,
                link ? link->bodyIndex : 0, q, DirectionTo(q), ImpulseAt(q, dt) / float(bones.size()));
  }
}

// The player is not taken from the front query, so the band test is repeated here on the hero's
// capsule: first the distance of its box centre, then sight rays to the eight corners.
bool CSphericalExplosion::IsPlayerExposed() const {
  if (!g_App.entity.playerPersonIndex || CallService(g_App.entity.playerPersonIndex) < 0) return false;
  // The hero's capsule where he stands, in its bounding box.
  HeroCapsuleShape capsule;
  if (!g_Physics || !CallService(g_App.hero.heroCapsule, *g_Physics, &capsule)) return false;
  const NxActor* actor = capsule.actor;
  const D3DXVECTOR3 reach(capsule.radius, capsule.radius, capsule.radius);
  NxBounds3 b;
  b.setEmpty();
  // Adding and subtracting the radius at both ends encloses the capsule whichever way it leans.
  for (const D3DXVECTOR3& end : {capsule.top - reach, capsule.top + reach, capsule.bottom - reach, capsule.bottom + reach})
    b.include(NxVec3(end.x, end.y, end.z));
  NxVec3 c;
  b.getCenter(c);
  const D3DXVECTOR3 d = World(c) - center;
  const float dist = D3DXVec3Length(&d);
  // With radius 300 and frontSize 100, only a distance from 200 to 300 passes, so the player is
  // hurt while the front sweeps over him and not after it.
  if (dist > radius || dist < radius - frontSize) return false;
  D3DXVECTOR3 corners[8];
  BoxCorners(b, corners);
  for (const D3DXVECTOR3& q : corners) {
    NxShape* s = SightRay(q, nullptr);
    if (!s || &s->getActor() == actor) return true;
  }
  return false;
}

// Posts one event for the whole body, measured at the person's position, with no impulse. The
// group rule is the same as in HitRagdollPerson.
void CSphericalExplosion::DamagePlayer(float dt) {
  const int32_t player = CallService(g_App.entity.playerPersonIndex);
  const Person* p = GetPerson(player);
  if (!p) return;
  if (owner != -1 && owner != player &&
      CallService(g_App.entity.personEntityGroup, owner) == CallService(g_App.entity.personEntityGroup, player))
    return;
  const D3DXVECTOR3 at(p->position);
  CallService(g_App.entity.postDamageEvent, player, owner, DamageAt(at, dt), 0.0f, 3, 0, at, DirectionTo(at), 0.0f);
}

void CSphericalExplosion::PlaySounds() {
  if (!GameConfig.soundOn || soundsPlayed) return;
  for (const std::string& s : sounds) {
    if (s.empty()) continue;
    // Set before the lookup, so a sound that can't be obtained is not asked for again in every
    // step. While sound is off the flag stays 0, and the sounds can still start if it is switched
    // on during the explosion's life.
    soundsPlayed = 1;
    if (SoundObject* o = GetSoundObject(s, true)) {
      o->SetPosition(Vec3(center), 0.0f, 5000.0f, 1.0f);
      o->Play(0, true);
    }
  }
}

void CSphericalExplosion::StartEffects() {
  // Update calls this in each step; the flag limits the effects to the first one.
  if (effectsStarted) return;
  effectsStarted = 1;
  for (const std::string& n : physXParticles)
    CallService(g_App.effects.startRigidEmitter, n, center, D3DXVECTOR3(0, 300, 0));
  for (const std::string& file : emitters) {
    const int32_t index = LoadEmitter(file.c_str(), 0);
    EmitterInstance* e = GetEmitter(index);
    if (!e) continue;
    // The tint first: the burst's particles take it as they spawn.
    const bool tint = e->u8(586) != 0;
    FireEmitterBurstTinted(index, center, tint, 0xFFFFFFFFu,
                           tint ? GetLightColorAtPoint(center, 25, 0, 1, 0) | 0xFF000000u : 0);
    e->setU8(emt::Finished, 1);
  }
}

// One step of the blast: the radius grows, the shapes touched by the front are gathered and
// reduced to actors, and these are sorted by kind before anything is hit. Damage and pushes are
// scaled by dt, so a target receives them in portions for as long as it stays in the front.
void CSphericalExplosion::Update(float dt) {
  PlaySounds();
  StartEffects();
  timeLeft -= dt;
  radius += dt * scaleSpeed;

  if (drawSphere && sphereModel != -1) {
    ModelDrawRequest r;
    r.modelIndex = sphereModel;
    D3DXMatrixScaling(&r.world, radius * 0.02f, radius * 0.02f, radius * 0.02f);
    r.world._41 = center.x, r.world._42 = center.y, r.world._43 = center.z;
    r.late = 1, r.tint = 1;
    ModelDrawQueue().push_back(r);
  }
  // These buffers are shared by all explosions, so one Update must not run inside another. An
  // explosion created by a hit is only added to the manager and leaves them alone.
  static NxShape* shapes[EXPLOSION_QUERY_SHAPES];
  static NxShape* inner[EXPLOSION_QUERY_SHAPES];
  std::fill(std::begin(shapes), std::end(shapes), nullptr);
  const int n = OverlapFront(center, radius, shapes);
  // Shapes that the inner sphere also touches are dropped. With radius 300 and frontSize 100, a
  // wall reaching from 150 to 350 is out because the sphere of 200 touches it. Until the radius
  // reaches frontSize, the whole sphere counts as front.
  if (radius - frontSize >= 0) {
    std::fill(std::begin(inner), std::end(inner), nullptr);
    const int m = OverlapFront(center, radius - frontSize, inner);
    for (int i = 0; i < n; ++i)
      if (shapes[i] && std::find(inner, inner + m, shapes[i]) != inner + m) shapes[i] = nullptr;
  }
  // Filtering writes nulls and leaves gaps, which is why the loop below walks the whole array and
  // not just the first n entries.
  FilterShapes(shapes);

  std::vector<NxActor*> actors;
  // An actor may have several shapes in the front; listing it once keeps it from being hit once
  // per shape in the same step.
  for (NxShape* s : shapes)
    if (s && std::find(actors.begin(), actors.end(), &s->getActor()) == actors.end()) actors.push_back(&s->getActor());

  std::vector<int32_t> persons;
  std::vector<std::pair<int32_t, NxActor*>> objects, vehicles;
  std::vector<NxActor*> pieces;
  // The actor's group decides which type userData is cast to: ragdoll link for 3, game object for
  // 2, owner header for 6. An actor placed in one of these groups must carry the matching
  // structure.
  for (NxActor* a : actors) {
    const int group = a->getGroup();
    if (group == 3) {
      // Each bone is an actor of its own, so the person index is listed once however many bones
      // are in the front.
      const auto* link = static_cast<const RagdollBodyLink*>(a->userData);
      if (link && std::find(persons.begin(), persons.end(), link->header.objectIndex) == persons.end())
        persons.push_back(link->header.objectIndex);
    } else if (group == 2) {
      const auto* object = static_cast<const GameObject*>(a->userData);
      if (object && object->kind() == GOK_NAK_MODEL) objects.push_back({object->objIndex(), a});
      if (object && object->kind() == GOK_MODEL) pieces.push_back(a);
    } else if (group == 6) {
      const auto* header = static_cast<const PhysOwnerHeader*>(a->userData);
      if (header) vehicles.push_back({header->modelIndex, a});
    }
  }
  // Filled by ActorExposed and read only after it has returned true.
  D3DXVECTOR3 point;
  if (affectsLevelObjects)
    for (auto& [index, actor] : objects)
      if (ActorExposed(actor, &point)) HitLevelObject(index, *actor, point, dt);
  if (affectsRagdollPersons) {
    // Reused from person to person; FindVisibleBones resets both at its start.
    std::vector<NxActor*> bones;
    float total = 0;
    for (int32_t person : persons)
      if (FindVisibleBones(person, bones, total)) HitRagdollPerson(person, bones, total, dt);
  }
  if (affectsVehicles)
    for (auto& [index, actor] : vehicles)
      if (ActorExposed(actor, &point)) HitVehicle(index, *actor, point, dt);
  // Pieces get a push alone, without damage or a sight test, so cover does not shield them.
  if (affectsCrackPieces)
    for (NxActor* a : pieces)
      if (a->getNbShapes()) Push(*a, World(a->getShapes()[0]->getGlobalPosition()), dt, true);
  if (affectsPlayer && IsPlayerExposed()) DamagePlayer(dt);
}

// ---------------------------------------------------------------------------
// CMadWaveExplosion
// ---------------------------------------------------------------------------
CMadWaveExplosion::CMadWaveExplosion(const D3DXVECTOR3& c, const std::string& n, int32_t o)
    : CSphericalExplosion(c, n, o) {
  // Switches off every target but ragdoll persons, whose flag is left as the base set it.
  affectsPlayer = affectsLevelObjects = affectsCrackPieces = affectsVehicles = 0;
}

// Builds five planes around the camera's view: four sides through the eye and one far plane. Their
// normals point out of the volume, since the inward vectors are negated below.
void CMadWaveExplosion::BuildViewVolume() {
  const D3DXVECTOR3 eye = g_Camera.eye * 0.01f;
  D3DXVECTOR3 forward = g_Camera.target - g_Camera.eye;
  D3DXVec3Normalize(&forward, &forward);
  const D3DXVECTOR3 target = eye + forward * 100.0f;
  D3DXVECTOR3 up(0, 1, 0);
  // When the view is straight up or down, the usual up vector is parallel to it and the look-at
  // matrix would degenerate, so the z axis takes its place.
  if (eye.x == target.x && eye.z == target.z) up = eye.y > target.y ? D3DXVECTOR3(0, 0, 1) : D3DXVECTOR3(0, 0, -1);
  D3DXMATRIX view, proj, inv;
  D3DXMatrixLookAtLH(&view, &eye, &target, &up);
  const float far = radius + lifeTime * scaleSpeed;
  D3DXMatrixPerspectiveFovLH(&proj, 1.2217305f, 1.0f, 0.0f, far);
  D3DXMatrixInverse(&inv, nullptr, &view);
  // _11 is the cotangent of half the view angle, so its arctangent is the complement of that half:
  // 70 degrees in all gives 35 and an angle of 55. The vector (sin 55, 0, cos 55) is then
  // perpendicular to the view's edge at 35 degrees.
  const float a = std::atan(proj._11), b = std::atan(proj._22);
  // Uses just the rotation part of the inverse view matrix, so directions turn into world space
  // without picking up the eye's position.
  const auto rotate = [&](const D3DXVECTOR3& v) {
    return D3DXVECTOR3(v.x * inv._11 + v.y * inv._21 + v.z * inv._31, v.x * inv._12 + v.y * inv._22 + v.z * inv._32,
                       v.x * inv._13 + v.y * inv._23 + v.z * inv._33);
  };
  const D3DXVECTOR3 farPoint = eye + rotate(D3DXVECTOR3(0, 0, far));
  const D3DXVECTOR3 v[5] = {{std::sin(a), 0, std::cos(a)},  {-std::sin(a), 0, std::cos(a)}, {0, 0, -1},
                            {0, std::sin(b), std::cos(b)},   {0, -std::sin(b), std::cos(b)}};
  for (int i = 0; i < 5; ++i) {
    const D3DXVECTOR3 n = -rotate(v[i]);
    const D3DXVECTOR3& point = i == 2 ? farPoint : eye;
    viewPlanes[i].normal = Nx(n);
    // Makes the dot product of the normal with a point, plus d, zero for points on the plane.
    viewPlanes[i].d = -D3DXVec3Dot(&n, &point);
  }
}

void CMadWaveExplosion::Update(float dt) {
  // The volume is taken once, at the first step; turning the camera afterwards does not change
  // whom the wave can reach.
  if (!volumeBuilt) {
    BuildViewVolume();
    volumeBuilt = 1;
  }
  CSphericalExplosion::Update(dt);
}

// Keeps just the front shapes that also lie in the view volume. Without a scene n stays 0 and
// every shape is dropped.
void CMadWaveExplosion::FilterShapes(NxShape** shapes) {
  static NxShape* seen[EXPLOSION_QUERY_SHAPES];
  std::fill(std::begin(seen), std::end(seen), nullptr);
  int n = 0;
  if (g_Physics && g_Physics->m_scene)
    n = int(g_Physics->m_scene->cullShapes(5, viewPlanes, NX_ALL_SHAPES, EXPLOSION_QUERY_SHAPES, seen, nullptr,
                                           kFrontGroups));
  for (int i = 0; i < EXPLOSION_QUERY_SHAPES; ++i)
    if (shapes[i] && std::find(seen, seen + n, shapes[i]) == seen + n) shapes[i] = nullptr;
}

// ---------------------------------------------------------------------------
// ExplosionManager
// ---------------------------------------------------------------------------
ExplosionManager::~ExplosionManager() = default;

// Each child of the root is one explosion type, keyed by its element name. If the file can't be
// loaded the map stays empty, and explosions run on their default values.
void ExplosionManager::LoadSettings() {
  std::unique_ptr<ConfigNode> root(LoadXmlConfig(EXPLOSION_SETTINGS_FILE));
  if (!root) {
    LOG_MSG(0, std::string("file ") + EXPLOSION_SETTINGS_FILE + " not found ");
    return;
  }
  for (const ConfigNode* type : root->children) {
    ExplosionSettings s;
    for (const ConfigAttribute* a : type->attributes) {
      const std::string& n = a->name;
      const auto number = [&](float& field, float hi) {
        field = SettingsNumber(a->value, field, 0.0f, hi, EXPLOSION_SETTINGS_FILE, type->name + "." + n);
      };
      // Numbers are matched by their exact names, lists by a part of the name: `sound1` and
      // `sound2` each add an entry, which lets one element hold several despite XML's ban on
      // repeated attribute names.
      if (n == "maxHpDamage") number(s.maxHpDamage, 1.0e6f);
      else if (n == "frontSize") number(s.frontSize, 1.0e6f);
      else if (n == "maxImpulse") number(s.maxImpulse, 1.0e7f);
      else if (n == "scaleSpeed") number(s.scaleSpeed, 1.0e6f);
      else if (n == "lifeTime") number(s.lifeTime, 3600.0f);
      else if (n.find("sound") != std::string::npos) s.sounds.push_back(a->value);
      else if (n.find("physXParticles") != std::string::npos) s.physXParticles.push_back(a->value);
      else if (n.find("emitter") != std::string::npos) s.emitters.push_back(a->value);
    }
    // A type that occurs twice keeps the later entry whole; the two are not merged.
    settings_[type->name] = s;
  }
}

// The manager owns the explosion from here on, so the caller must not delete it.
void ExplosionManager::Add(CExplosion* explosion) {
  if (explosion) explosions_.emplace_back(explosion);
}

// The pointer leads into the manager's own map and is valid only as long as the manager lives.
const ExplosionSettings* ExplosionManager::FindSettings(const std::string& n) const {
  const auto it = settings_.find(n);
  return it == settings_.end() ? nullptr : &it->second;
}

void ExplosionManager::Update() {
  ProfileSample sample("explosionManager", 0);
  const float dt = GetGameClock()->frameDelta;
  // An explosion made during this step waits for the next one.
  const size_t count = explosions_.size();
  // Explosions may be appended while this loop runs, so the container has to keep its iterators
  // valid on insertion at the end. With three at the start and a fourth added, both loops stop
  // after three, and the new one is neither stepped nor tested.
  auto it = explosions_.begin();
  for (size_t i = 0; i < count; ++i, ++it) (*it)->Update(dt);
  // Removal waits until all have been stepped, so nothing is erased under the first loop's
  // iterator.
  it = explosions_.begin();
  for (size_t i = 0; i < count; ++i) it = (*it)->IsFinished() ? explosions_.erase(it) : std::next(it);
}

ExplosionManager* GetExplosionManager() {
  if (!g_Manager) {
    g_Manager = new ExplosionManager();
    g_Manager->LoadSettings();
  }
  return g_Manager;
}

// Takes the running explosions and their settings with it, so it must not be called from within an
// explosion's step.
void DestroyExplosionManager() {
  delete g_Manager;
  g_Manager = nullptr;
}

// Returns null for a position that is not finite. Otherwise the pointer stays the manager's
// property and goes stale when the explosion finishes, so it should not be kept.
CSphericalExplosion* CreateExplosion(const std::string& type, const D3DXVECTOR3& position, int32_t owner, int kind) {
  if (!Finite(position)) return nullptr;
  CSphericalExplosion* e = kind == EXPLOSION_MAD_WAVE ? new CMadWaveExplosion(position, type, owner)
                                                      : new CSphericalExplosion(position, type, owner);
  if (type == "ZombieGrenade") e->affectsRagdollPersons = 0;
  // Both kinds show the sphere, but the local one spares the player while the remote one leaves
  // that flag alone.
  if (kind == EXPLOSION_MP_LOCAL) e->drawSphere = 1, e->affectsPlayer = 0;
  if (kind == EXPLOSION_MP_REMOTE) e->drawSphere = 1;
  GetExplosionManager()->Add(e);
  return e;
}
