/*
 * Sweeps a melee blade through the world during an animation marker and turns what the rays touch
 * into damage, pushes, sounds and effects. Update finds the marker, builds two blade segments,
 * fills the gap between them, casts them into hits and passes each hit to a handler chosen by the
 * actor's physics group. The order matters because every stage reads members filled before it:
 * segments, hits, bladeDirection and currentMarker. hitList outlives the frame and stops a second
 * hit on the same target under the same marker.
 */
#include "Entity/Brain/MarkerBrain.h"

#include <algorithm>
#include <cmath>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/AnimationMapping/AnimationMapping.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Event.h"
#include "Misc/BehaviourLog.h"
#include "Misc/Console.h"
#include "Misc/MathUtils.h"
#include "Misc/UpwardCall.h"
#include "PhysX/DebugQueues.h"
#include "PhysX/PhysX.h"
#include "PhysX/RayCast.h"
#include "persons/Bones.h"
#include "persons/Model.h"
#include "persons/PersAnimController.h"
#include "persons/Person.h"
#include "ragdoll/Ragdoll.h"

namespace {

constexpr int32_t kMarkerBrainType = 18;
constexpr float kSweepStep = 5.0f;
constexpr float kHalfPi = 1.5707964f;
constexpr int32_t kFleshMaterial = 25;
constexpr int32_t kMeleeDamageKind = 4;
constexpr int32_t kParriedSufferKind = 3;

// Physics positions are scaled by 100 into world units, so an impact at x = 1.5 becomes 150.
// Normals are directions and stay unscaled.
Vec3 WorldPoint(const NxRaycastHit& hit) {
  return Vec3(hit.worldImpact.x * 100.0f, hit.worldImpact.y * 100.0f, hit.worldImpact.z * 100.0f);
}
Vec3 Normal(const NxRaycastHit& hit) { return Vec3(hit.worldNormal.x, hit.worldNormal.y, hit.worldNormal.z); }

Vec3 Unit(const Vec3& v) {
  Vec3 u = v;
  u.Normalize();
  return u;
}

// One of the tool's four melee values.
float ToolHitValue(int32_t toolId, int which) {
  // `which` indexes this array unchecked and must be 0 to 3.
  float values[4] = {0, 0, 0, 0};
  if (!CallUpwardOnce(g_App.tools.toolHitValues, toolId, values)) return 0;
  return values[which];
}

// The attachment transform of a bone of the person's model, with the hold
// adjustments at the bone the person holds its item with; false for a bone
// the model's set does not have.
bool AttachmentTransform(const Person& person, const Model& model, int32_t bone, D3DXMATRIX* out) {
  const auto& tracks = model.ownAnimSet.tracks;
  if (bone < 0 || size_t(bone) >= tracks.size()) return false;
  // For a hold mode outside 0 to 2 the -1 matches no bone, since `bone` is at least 0 here, so no
  // hold adjustments apply.
  const int32_t holdBone = person.holdMode == 0   ? model.rightHandBone
                           : person.holdMode == 1 ? model.leftHandBone
                           : person.holdMode == 2 ? model.rootBone
                                                  : -1;
  BoneAttachmentTransform(&tracks[size_t(bone)], model, bone == holdBone, out);
  return true;
}

// The blade of one bone pose: base and tip along the bone's x axis.
LineSegment Blade(const D3DXMATRIX& pose, float toolStart, float toolEnd) {
  // Subtracting the transformed origin removes the translation, and normalizing removes any scale.
  // toolStart and toolEnd therefore measure world units along the blade: 10 and 90 give a segment
  // 80 long.
  const Vec3 origin = TransformPoint(Vec3(0, 0, 0), pose);
  const Vec3 axis = Unit(TransformPoint(Vec3(1, 0, 0), pose) - origin);
  LineSegment s;
  s.Set(origin + axis * toolStart, origin + axis * toolEnd);
  return s;
}

}  // namespace

// Segments should be changed through here, because writing start or end directly would leave
// direction and length stale for the ray cast.
void LineSegment::Set(const Vec3& from, const Vec3& to) {
  start = from;
  end = to;
  direction = to - from;
  length = direction.Length();
}

void ShowHitImpact(const NxRaycastHit& hit) {
  const Vec3 point = WorldPoint(hit);
  CallUpwardOnce(g_App.combat.restartImpactEmitter, int32_t(hit.materialIndex), point, Normal(hit), uint8_t(0));
  CallUpwardOnce(g_App.combat.playImpactSound, 1, int32_t(hit.materialIndex), point);
}

float GetToolHitDamage(int32_t toolId) { return ToolHitValue(toolId, 0); }
float GetToolHitDamage2(int32_t toolId) { return ToolHitValue(toolId, 1); }
float GetToolHitImpulse(int32_t toolId) { return ToolHitValue(toolId, 2); }
float GetToolPushForce(int32_t toolId) { return ToolHitValue(toolId, 3); }

CMarkerBrain::CMarkerBrain() : CBrain(kMarkerBrainType, "CMarkerBrain") {}

void CMarkerBrain::Update() {
  // Drawn before this frame's segments are added, so the picture shows the trail of earlier frames
  // since the marker began.
  if (TraceDebug)
    for (const LineSegment& s : debugSegments) drawVector2Point(s.start, s.end, 0xFFFFFFFFu);
  if (!owner) return;
  const auto* animation = owner->Ability<CAnimationAb>(SLOT_ANIMATION);
  const AnimationDesc* entry = animation ? animation->GetCurrent() : nullptr;
  const Person* person = owner->GetPers();
  if (!entry || !entry->markers || !person) return;
  const AnimationMarker* marker = AnimationMapping::FindMarker(*entry, "damage", person->trackA.frame);
  if (!marker) {
    // Forgetting the hits lets the next swing through the same marker strike the same target
    // again. Two markers that adjoin without such a gap still count separately, because a record
    // holds the marker's address.
    hitList.clear();
    debugSegments.clear();
    return;
  }
  NoteBehaviourStarted("brain", "marker");
  markerBone = marker->bone;
  currentMarker = marker;
  markerBoneIndex = FindBoneByName(markerBone.c_str(), GetModel(person->modelIndex));
  ComputeBladeSegments(marker->toolStart, marker->toolEnd);
  AddIntermediateSegments();
  if (CastSegments()) ApplyHits(marker->pushMultiplier);
}

// Builds the blade at the previous and the current bone pose. Clearing first matters: after an
// early return segments is empty, CastSegments reports nothing, and the bladeDirection left from
// an earlier frame goes unused.
void CMarkerBrain::ComputeBladeSegments(float toolStart, float toolEnd) {
  segments.clear();
  const Person* person = owner ? owner->GetPers() : nullptr;
  const PersAnimController* controller = person ? person->animController : nullptr;
  if (!controller) return;
  D3DXMATRIX previous, current;
  if (!controller->GetBoneMatrix(markerBone.c_str(), &previous) ||
      !controller->GetBoneState(markerBone.c_str(), &current))
    return;
  const Model* model = GetModel(person->modelIndex);
  D3DXMATRIX attachment;
  if (model && AttachmentTransform(*person, *model, markerBoneIndex, &attachment)) {
    // The poses are copied so that no matrix is both input and output. The attachment stands on
    // the left, so it acts in bone space before the pose.
    const D3DXMATRIX bonePrevious = previous, boneCurrent = current;
    D3DXMatrixMultiply(&previous, &attachment, &bonePrevious);
    D3DXMatrixMultiply(&current, &attachment, &boneCurrent);
  }
  const LineSegment before = Blade(previous, toolStart, toolEnd), now = Blade(current, toolStart, toolEnd);
  AddSegment(before);
  AddSegment(now);
  // Taken from the travel of the tip, not from the blade's axis, so pushes follow the swing.
  bladeDirection = Unit(now.end - before.end);
}

void CMarkerBrain::AddIntermediateSegments() {
  if (segments.size() < 2) return;
  // Copies, not references, because AddSegment may reallocate the vector.
  const LineSegment s0 = segments[0], s1 = segments[1];
  // The spacing is measured at the tip. Tips 23 apart give n = 4 and new segments at 0.25, 0.5 and
  // 0.75; i = 4 would repeat segments[1] and is skipped. Below a distance of 10 nothing is added.
  const int n = int(s0.end.Distance(s1.end) / kSweepStep);
  for (int i = 1; i <= n; ++i) {
    const float f = float(i) / float(n);
    if (f == 0.0f || f == 1.0f) continue;
    LineSegment s;
    s.Set(s0.start + (s1.start - s0.start) * f, s0.end + (s1.end - s0.end) * f);
    AddSegment(s);
  }
}

bool CMarkerBrain::CastSegments() {
  hits.clear();
  for (const LineSegment& s : segments) {
    NxRaycastHit hit;
    NxShape* shape = RayCastClosest(s.start, s.direction, s.length, hit, kMarkerRayGroups, NX_ALL_SHAPES);
    if (!shape) continue;
    const NxActor* actor = &shape->getActor();
    // An actor touched by several rays is kept once, with the impact of the first ray in segment
    // order: previous pose, current pose, then the ones between.
    if (std::any_of(hits.begin(), hits.end(), [&](const NxRaycastHit& h) { return &h.shape->getActor() == actor; }))
      continue;
    hit.shape = shape;
    hits.push_back(hit);
  }
  return !hits.empty();
}

void CMarkerBrain::ApplyHits(float pushMultiplier) {
  const int32_t tool = GetHeldToolId();
  for (const NxRaycastHit& hit : hits) {
    // Level hits leave no record in hitList, so their impact is shown again in each frame that
    // touches them.
    switch (hit.shape->getActor().getGroup()) {
      case PAG_TERRAIN:
      case PAG_STATIC_MODEL: ShowHitImpact(hit); break;
      case PAG_DYNAMIC_BODY: HitModel(hit, tool); break;
      case PAG_RAGDOLL: HitPerson(hit, tool); break;
      case PAG_CONTROLLER: HitPlayer(hit, tool, pushMultiplier); break;
      default: break;
    }
  }
}

void CMarkerBrain::AddSegment(const LineSegment& segment) {
  segments.push_back(segment);
  if (TraceDebug) debugSegments.push_back(segment);
}

int32_t CMarkerBrain::GetHeldToolId() const {
  const Person* person = owner ? owner->GetPers() : nullptr;
  if (!person || person->handSlots[2][1] <= 0) return -1;
  return person->handSlots[2][0];
}

bool CMarkerBrain::Done(const HitRecord& record) const {
  return std::find(hitList.begin(), hitList.end(), record) != hitList.end();
}

void CMarkerBrain::HitModel(const NxRaycastHit& hit, int32_t tool) {
  NxActor& actor = hit.shape->getActor();
  // The physics group tested in ApplyHits decides what userData points to: this header here, a
  // RagdollBodyLink in HitPerson, a CEntity in HitPlayer. Calling a handler for another group
  // would make the cast invalid.
  const auto* header = static_cast<const PhysOwnerHeader*>(actor.userData);
  if (!header || header->kind != 1) return;
  const HitRecord record{currentMarker, HIT_MODEL, header->objectIndex};
  if (Done(record)) return;
  const Vec3 point = WorldPoint(hit);
  // Kinematic bodies get no impulse but still take damage. The force acts at the unscaled physics
  // impact, not at the world point.
  if (actor.isDynamic() && !actor.readBodyFlag(NX_BF_KINEMATIC)) {
    const Vec3 impulse = bladeDirection * GetToolPushForce(tool);
    actor.addForceAtPos(NxVec3(impulse.x, impulse.y, impulse.z), hit.worldImpact, NX_IMPULSE, true);
  }
  CallUpwardOnce(g_App.combat.damageNakModelHit, record.index, GetToolHitDamage(tool), GetToolHitDamage2(tool));
  CallUpwardOnce(g_App.combat.playImpactSound, 1, int32_t(hit.materialIndex), point);
  CallUpwardOnce(g_App.combat.restartImpactEmitter, int32_t(hit.materialIndex), point, Normal(hit), uint8_t(0));
  hitList.push_back(record);
}

void CMarkerBrain::HitPerson(const NxRaycastHit& hit, int32_t tool) {
  const auto* link = static_cast<const RagdollBodyLink*>(hit.shape->getActor().userData);
  if (!link || !owner || !owner->manager) return;
  const int32_t index = link->header.objectIndex;
  const HitRecord record{currentMarker, HIT_ENTITY, index};
  CEntity* target = owner->manager->GetEntity(index);
  // The owner's own ragdoll can lie in the blade's path, so it is ruled out here.
  if (!target || target == owner || Done(record)) return;
  const Vec3 point = WorldPoint(hit);
  CallUpwardOnce(g_App.combat.restartImpactEmitter, int32_t(link->material), point, Normal(hit),
                 uint8_t(link->material == kFleshMaterial));
  DamageDesc desc;
  // The body part's factor scales health and stamina damage but not the impulse: 40 with a factor
  // of 1.5 becomes 60.
  desc.amount = GetToolHitDamage(tool) * link->damageFactor;
  desc.staminaAmount = GetToolHitDamage2(tool) * link->damageFactor;
  desc.kind = kMeleeDamageKind;
  desc.hitBone = link->bodyIndex;
  desc.hitPoint = point;
  desc.direction = bladeDirection;
  desc.impulse = GetToolHitImpulse(tool);
  // GetPers needs no check here, since Update reaches the handlers only with a person present.
  desc.sourcePosition = owner->GetPers()->position;
  auto* event = new CDamageEvent();
  event->sender = owner;
  event->target = target;
  event->SetDesc(desc);
  CEventDispatcher::Get().PostEvent(event);
  CallUpwardOnce(g_App.combat.playImpactSound, 1, int32_t(hit.materialIndex), point);
  hitList.push_back(record);
}

void CMarkerBrain::HitPlayer(const NxRaycastHit& hit, int32_t tool, float pushMultiplier) {
  auto* entity = static_cast<CEntity*>(hit.shape->getActor().userData);
  if (!entity || !entity->player || entity == owner) return;
  const HitRecord record{currentMarker, HIT_PLAYER, entity->GetPersIndex()};
  if (Done(record)) return;
  const Vec3 point = WorldPoint(hit);
  if (CallService(g_App.hero.heroAction22Selected)) {
    // The player takes no damage in this branch; instead the attacker itself receives a suffer
    // event of amount 0. It is delivered by a direct call, so it can live on the stack, while the
    // posted damage events are allocated.
    CSufferEvent parried;
    parried.sender = owner;
    parried.target = entity;
    parried.desc.amount = 0;
    parried.desc.kind = kParriedSufferKind;
    owner->OnEvent(&parried);
  } else if (const Person* player = entity->GetPers()) {
    // Both angles are in the horizontal plane. The quarter turn aligns the stored yaw with the
    // atan2 angle, and the sign of the difference picks the variant; exactly 0 gives variant 0.
    const float toHit = std::atan2(point.x - player->position.x, point.z - player->position.z);
    float difference = 0;
    ShortestAngleDelta(player->yaw + kHalfPi, toHit, &difference);
    CallService(g_App.hero.startHeroActionVariant, difference > 0 ? 1 : 0);
    DamageDesc desc;
    desc.amount = GetToolHitDamage(tool);
    desc.staminaAmount = GetToolHitDamage2(tool);
    desc.kind = kMeleeDamageKind;
    auto* event = new CDamageEvent();
    event->sender = owner;
    event->target = entity;
    event->SetDesc(desc);
    CEventDispatcher::Get().PostEvent(event);
    // A multiplier of 2 and a force of 150 push with 2 x 150 x 0.01 = 3 along the swing.
    if (auto* mover = entity->Ability<CMoverAb>(SLOT_MOVER))
      mover->AddPush(bladeDirection * (pushMultiplier * GetToolPushForce(tool) * 0.01f));
  }
  CallUpwardOnce(g_App.combat.playImpactSound, 1, kFleshMaterial, point);
  // Recorded after a parry too, so the parried swing cannot hurt the player later under the same
  // marker.
  hitList.push_back(record);
}
