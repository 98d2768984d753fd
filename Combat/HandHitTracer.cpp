// The hand-hit tracer of game mode 4's strikes.
#include "Combat/HandHitTracer.h"

#include <algorithm>
#include <cmath>

#include "Combat/CombatAssets.h"
#include "Combat/LevelModelDamage.h"
#include "Combat/PersonFire.h"
#include "Effects/Emitters.h"
#include "Misc/Console.h"
#include "Misc/Services.h"
#include "Platform/MsRand.h"
#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysX.h"
#include "PhysX/PhysXDebugRender.h"
#include "PhysX/RayCast.h"
#include "persons/AnimationSets.h"
#include "persons/Bones.h"
#include "persons/Model.h"
#include "persons/PersAnimController.h"
#include "PersonsWorld/ModelRender.h"
#include "persons/Persons.h"
#include "ragdoll/Ragdoll.h"
#include "tools/ToolTable.h"

namespace {

// A strike step turns two poses of the hero's right hand into a fan of segments, casts them into
// the physics scene and passes the hits on by actor group. The rays and hits are rebuilt in each
// step, while the done list lives on between steps, so a model or person is struck once until
// Clear ends the strike. The service table at the end is how other code starts and ends strikes,
// and it also lends out the impact effects.
constexpr const char* kHandBone = "Bip01 R Hand";
// The segment starts 30 units behind the bone's origin and ends 70 in front, 100 in all, so a
// target very close to the hand is still crossed.
constexpr float kNearLimit = -30.0f, kFarLimit = 70.0f;
constexpr float kSweepStep = 5.0f;
constexpr int kStrikeDamageKind = 4;

// Physics coordinates are a hundredth of world units: an impact at 0.5 becomes 50.
D3DXVECTOR3 WorldPoint(const NxRaycastHit& hit) {
  return D3DXVECTOR3(hit.worldImpact.x, hit.worldImpact.y, hit.worldImpact.z) * 100.0f;
}
D3DXVECTOR3 Normal(const NxRaycastHit& hit) {
  return D3DXVECTOR3(hit.worldNormal.x, hit.worldNormal.y, hit.worldNormal.z);
}

void StartEmitterAlong(int32_t emitter, const D3DXVECTOR3& point, const D3DXVECTOR3& dir) {
  EmitterInstance* e = GetEmitter(emitter);
  if (!e) return;
  // The velocity has to be set before the burst that uses it; the emitter's own speed gives its
  // length.
  e->setVec3(emt::Velocity, dir * e->f32(emt::Speed));
  FireEmitterBurst(emitter, point);
}

// The segment of one pose: 'near' to 'far' along the bone's x axis.
LineSegment BoneSegment(const D3DXMATRIX& pose, float nearLimit, float farLimit) {
  const D3DXVECTOR3 zero(0, 0, 0), x(1, 0, 0);
  D3DXVECTOR3 o, tip;
  D3DXVec3TransformCoord(&o, &zero, &pose);
  D3DXVec3TransformCoord(&tip, &x, &pose);
  // Normalising removes any scale in the pose, so the limits stay in world units. If the pose
  // collapses the axis, u is zero and the segment has no length.
  const D3DXVECTOR3 u = UnitOrZero(tip - o);
  return LineSegment::Between(o + u * nearLimit, o + u * farLimit);
}

}  // namespace

bool HandAttachmentTransform(const Person& person, const char* bone, D3DXMATRIX* out) {
  const Model* m = GetModel(person.modelIndex);
  if (!m) return false;
  const int32_t index = FindBoneByName(bone, m);
  const AnimTrack* track = nullptr;
  if (m->useSharedAnimSet) {
    // The item drawn as a model of its own: its sub-mesh of the bone's name.
    const AnimationSet* set = GetAnimationSet(m->sharedAnimSet);
    const int32_t k = set ? FindMeshByName(bone, set) : -1;
    if (k >= 0 && size_t(k) < set->tracks.size()) track = &set->tracks[size_t(k)];
  } else if (index >= 0 && size_t(index) < m->ownAnimSet.tracks.size()) {
    track = &m->ownAnimSet.tracks[size_t(index)];
  }
  if (!track) return false;
  // The check for a found bone keeps an index of -1 from matching a hold bone that is also -1. On
  // a false return, out is left unwritten.
  BoneAttachmentTransform(track, *m, index >= 0 && index == GetPersonHoldBone(m), out);
  return true;
}

D3DXVECTOR3 UnitOrZero(const D3DXVECTOR3& v) {
  D3DXVECTOR3 u(0, 0, 0);
  if (D3DXVec3Length(&v) > 0) D3DXVec3Normalize(&u, &v);
  return u;
}

LineSegment LineSegment::Between(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  LineSegment s;
  s.start = a;
  s.end = b;
  // The delta keeps its full length and is not a unit vector; the length is stored beside it for
  // the ray cast.
  s.delta = b - a;
  s.length = D3DXVec3Length(&s.delta);
  return s;
}

HandHitTracer* GetHandHitTracer() {
  static HandHitTracer* tracer = new HandHitTracer();
  return tracer;
}

void HandHitTracer::Fire(float damage, float damageValue) {
  // Drawn before the new rays are built, so these are the segments gathered by the earlier steps
  // of the strike.
  if (TraceDebug)
    for (const LineSegment& s : debugRays) DebugDrawLine(Vec3(s.start), Vec3(s.end), 0xFFFFFFFFu);
  boneName = kHandBone;
  person = MainHeroIndex;
  const Person* p = GetPerson(person);
  if (!p || !p->animController) return;
  D3DXMATRIX a, b;
  // Both poses are needed for a sweep; if either is missing, the step ends and the done list stays
  // as it is.
  if (!p->animController->GetBoneMatrix(boneName.c_str(), &a) || !p->animController->GetBoneState(boneName.c_str(), &b))
    return;
  // Both poses carry the hand's attachment: the sweep follows what the hand
  // holds, as it is drawn.
  D3DXMATRIX x;
  if (HandAttachmentTransform(*p, boneName.c_str(), &x)) {
    // D3DX multiplies row vectors from the left, so the attachment is applied first and the bone's
    // pose after it.
    a = x * a;
    b = x * b;
  }
  FireBetween(a, b, damage, damageValue);
}

// Can be called without Fire, hence the bone name and person are set here as well. The order is
// fixed: FillSweep needs the two rays of BuildRays, and DispatchHits reads what CastRays found.
void HandHitTracer::FireBetween(const D3DXMATRIX& poseA, const D3DXMATRIX& poseB, float damage, float damageValue) {
  if (boneName.empty()) boneName = kHandBone;
  person = MainHeroIndex;
  BuildRays(poseA, poseB, kNearLimit, kFarLimit);
  FillSweep();
  if (CastRays()) DispatchHits(damage, damageValue);
}

void HandHitTracer::Clear() {
  // Swapping with an empty vector also gives the memory back, which clear() need not do.
  std::vector<DoneTarget>().swap(doneList);
  std::vector<LineSegment>().swap(debugRays);
}

void HandHitTracer::BuildRays(const D3DXMATRIX& poseA, const D3DXMATRIX& poseB, float nearLimit, float farLimit) {
  rays.clear();
  const LineSegment a = BoneSegment(poseA, nearLimit, farLimit);
  const LineSegment b = BoneSegment(poseB, nearLimit, farLimit);
  // FillSweep takes rays 0 and 1 as the two poses, so these must be the first ones added.
  AddRay(a);
  AddRay(b);
  // Zero when both tips coincide, and then a struck body gets no push.
  swingDirection = UnitOrZero(b.end - a.end);
}

void HandHitTracer::AddRay(const LineSegment& segment) {
  rays.push_back(segment);
  if (TraceDebug) debugRays.push_back(segment);
}

void HandHitTracer::FillSweep() {
  if (rays.size() < 2) return;
  // Copies, because AddRay below may reallocate the vector and leave references dangling.
  const LineSegment s0 = rays[0], s1 = rays[1];
  const D3DXVECTOR3 tips = s0.end - s1.end;
  // Tips 23 units apart give n = 4 and three segments between, at 0.25, 0.5 and 0.75. Below 10
  // units nothing is added.
  const int n = int(D3DXVec3Length(&tips) / kSweepStep);
  for (int i = 1; i < n; ++i) {
    const float t = float(i) / float(n);
    AddRay(LineSegment::Between(s0.start + (s1.start - s0.start) * t, s0.end + (s1.end - s0.end) * t));
  }
}

bool HandHitTracer::HasHitActor(const NxActor* actor) const {
  return std::any_of(hits.begin(), hits.end(), [&](const NxRaycastHit& h) { return h.shape && &h.shape->getActor() == actor; });
}

bool HandHitTracer::IsDone(const DoneTarget& t) const {
  return std::find(doneList.begin(), doneList.end(), t) != doneList.end();
}

bool HandHitTracer::CastRays() {
  hits.clear();
  for (const LineSegment& s : rays) {
    NxRaycastHit hit;
    NxShape* shape = RayCastClosest(Vec3(s.start), Vec3(s.delta), s.length, hit, kHandHitGroups, NX_ALL_SHAPES);
    // The first ray to meet an actor supplies its hit point: first pose, second pose, then the
    // segments between.
    if (!shape || HasHitActor(&shape->getActor())) continue;
    hit.shape = shape;
    hits.push_back(hit);
  }
  return !hits.empty();
}

void HandHitTracer::DispatchHits(float damage, float damageValue) {
  for (const NxRaycastHit& hit : hits) {
    switch (hit.shape->getActor().getGroup()) {
      case PAG_TERRAIN:
      case PAG_STATIC_MODEL: HitStaticShape(hit); break;
      case PAG_DYNAMIC_BODY: HitBody(hit, damage, damageValue); break;
      case PAG_RAGDOLL: HitPerson(hit, damage, damageValue); break;
      default: break;
    }
  }
}

// The done list is not asked here, so a surface shows an impact on each step that touches it.
void HandHitTracer::HitStaticShape(const NxRaycastHit& hit) {
  const D3DXVECTOR3 p = WorldPoint(hit);
  StartEmitterAlong(CombatMaterialOf(hit.materialIndex).emitters[0], p, Normal(hit));
  PlayImpactSound(1, hit.materialIndex, p);
}

void HandHitTracer::HitBody(const NxRaycastHit& hit, float damage, float damageValue) {
  NxActor& actor = hit.shape->getActor();
  const auto* object = static_cast<const GameObject*>(actor.userData);
  if (!object || object->kind() != GOK_NAK_MODEL) return;
  // The kind in the key keeps model 5 and entity 5 apart.
  const DoneTarget target{person, 1, object->objIndex()};
  if (IsDone(target)) return;
  const D3DXVECTOR3 p = WorldPoint(hit);
  // Impulses are meant for bodies the simulation moves, so static and kinematic ones are damaged
  // without a push. Applied at the hit point, the impulse can also turn the body.
  if (actor.isDynamic() && !actor.readBodyFlag(NX_BF_KINEMATIC)) {
    const D3DXVECTOR3 f = swingDirection * damageValue;
    actor.addForceAtPos(NxVec3(f.x, f.y, f.z), hit.worldImpact, NX_IMPULSE, true);
  }
  DamageNakModel(target.index, damage, 0, 0);
  PlayImpactSound(1, hit.materialIndex, p);
  StartEmitterAlong(CombatMaterialOf(hit.materialIndex).emitters[0], p, Normal(hit));
  doneList.push_back(target);
}

void HandHitTracer::HitPerson(const NxRaycastHit& hit, float damage, float damageValue) {
  const auto* link = static_cast<const RagdollBodyLink*>(hit.shape->getActor().userData);
  if (!link) return;
  const int32_t entity = link->header.objectIndex;
  const DoneTarget target{person, 0, entity};
  if (IsDone(target)) return;
  const D3DXVECTOR3 p = WorldPoint(hit), n = Normal(hit);
  if (hit.materialIndex == FLESH_MATERIAL) {
    for (int32_t emitter : CombatEmitters.blood) StartEmitterAlong(emitter, p, n);
  } else {
    StartEmitterAlong(CombatMaterialOf(hit.materialIndex).emitters[0], p, n);
  }
  PlayImpactSound(1, link->material, p);
  // Noted before the block is checked, so a parried strike cannot land on the same target in a
  // later step.
  doneList.push_back(target);
  float block = 0;
  // The blood or spark and the sound have already been shown; a block only holds back the damage
  // event. The flag outlasts Clear.
  if (CallService(g_App.entity.entityParamByIndex, entity, std::string("block"), &block) && block != 0) {
    blockedHit = 1;
    return;
  }
  // The entity side takes the striker's position as the hit's origin.
  CallService(g_App.entity.postDamageEvent, entity, person, link->damageFactor * damage, link->damageFactor,
              kStrikeDamageKind, link->bodyIndex, p, swingDirection, damageValue);
}

void HandHitDamage(int32_t toolId, bool secondary, float* damage, float* damageValue) {
  *damage = *damageValue = 0;
  const ToolDesc* tool = FindTool(toolId);
  if (!tool) return;
  const size_t block = secondary ? tool::SecondaryShot : tool::PrimaryShot;
  // ms_rand gives 0 to 32767, so this lies between -0.5 and 0.5, with values near 0 the likeliest.
  // Doubled below, it spans the full deviation: damage 40 with deviation 10 gives 30 to 50.
  const float centred = float(ms_rand() - ms_rand()) / 65534.0f;
  // Whole numbers in the tool file.
  *damage = float(tool->i32(block + tool::ShotDamage)) +
            centred * float(tool->i32(block + tool::ShotDamageDeviation)) * 2.0f;
  *damageValue = float(tool->i32(tool::DamageValue));
}

void WireHandHitServices() {
  // An unknown tool still sweeps and shows impacts, but with zero damage and push.
  SetService(g_App.combat.handHitFire, [](int32_t toolId, uint8_t secondary) {
    float damage = 0, damageValue = 0;
    HandHitDamage(toolId, secondary != 0, &damage, &damageValue);
    GetHandHitTracer()->Fire(damage, damageValue);
  });
  SetService(g_App.combat.handHitClear, [] { GetHandHitTracer()->Clear(); });
  // The entities' blades and guns show the same impacts.
  SetService(g_App.combat.playImpactSound, PlayImpactSound);
  SetService(g_App.combat.restartImpactEmitter,
             [](int32_t material, const D3DXVECTOR3& point, const D3DXVECTOR3& dir, uint8_t blood) {
               if (!blood) return StartEmitterAlong(CombatMaterialOf(material).emitters[0], point, dir);
               for (int32_t emitter : CombatEmitters.blood) StartEmitterAlong(emitter, point, dir);
             });
  SetService(g_App.combat.damageNakModelHit,
             [](int32_t model, float damage, float second) { DamageNakModel(model, damage, 0, second); });
}
