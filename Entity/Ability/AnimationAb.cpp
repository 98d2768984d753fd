/*
 * Drives one person's animation. Starting a clip records its descriptor in current_, and later
 * updates fire that descriptor's timed commands for the frames that the person's track A has
 * passed since. Clips find their descriptors only after Load has built the mapping, and root
 * motion has an effect only after Init has found the root bone. Root motion compares that bone's
 * poses at the previous and the current frame and turns the difference into a yaw change and a
 * movement. Stepped turns work on the direction angle, which is yaw plus a quarter turn, and pick
 * their side through ShortestAngleDelta.
 */
#include "Entity/Ability/AnimationAb.h"

#include <algorithm>
#include <cmath>

#include "Entity/EntityManager.h"
#include "Control/GameMgr.h"
#include "Misc/ConfigNode.h"
#include "Misc/Console.h"
#include "Misc/DebugQueue.h"
#include "Misc/LogMgr.h"
#include "Misc/StringUtils.h"
#include "persons/AnimationSet.h"
#include "persons/Bones.h"
#include "persons/Model.h"
#include "persons/Person.h"
#include "persons/PersonMotion.h"

namespace {

// The log texts are the game's own, in code page 1251.
constexpr const char* kNoDescriptor =
    "\xf3 \xe0\xed\xe8\xec\xe0\xf6\xe8\xe8 \xee\xf2\xf1\xf3\xf2\xf1\xf2\xe2\xf3\xe5\xf2 "
    "\xe4\xe5\xf1\xea\xf0\xe8\xef\xf2\xee\xf0 ( %i | %s )";
constexpr const char* kCannotPlay =
    "\xed\xe5 \xe2\xee\xe7\xec\xee\xe6\xed\xee \xef\xf0\xee\xe8\xe3\xf0\xe0\xf2\xfc "
    "\xe0\xed\xe8\xec\xe0\xf6\xe8\xfe ( %i | %s )";
constexpr const char* kReplaced = "\xef\xee\xe4\xec\xe5\xed\xe0 \xe0\xed\xe8\xec\xe0\xf6\xe8\xe8 ( %i | %i )";

constexpr float kFrameEpsilon = 2.3841858e-7f;

// x reduced by whole turns toward zero; it keeps its sign.
float ReduceTurn(float x) {
  // Truncation, unlike floor, keeps the sign: 7.0 becomes about 0.717 and -7.0 about -0.717.
  const float k = std::trunc(x / TWO_PI_F);
  return std::fabs(k) >= 1.0f ? x - k * TWO_PI_F : x;
}

float ClockStep() { return GetGameClock()->frameDelta; }

// The pose at frame g expressed in the space of the pose at frame f. D3DX multiplies row vectors
// from the left, so the inverse of f stands on the right.
D3DXMATRIX Delta(const AnimationSet& set, const AnimTrack& t, float g, float f, float last) {
  D3DXMATRIX mg = RootBoneMatrix(set, t, g, last), mf = RootBoneMatrix(set, t, f, last), inv, out;
  D3DXMatrixInverse(&inv, nullptr, &mf);
  D3DXMatrixMultiply(&out, &mg, &inv);
  return out;
}

}  // namespace

// Differences beyond half a turn go the other way round. From 0.1 to 6.2 the plain difference is
// 6.1, so `out` gets about -0.183 and the result is -1. Equal angles give a difference of 0 and
// the direction -1, not 0.
float ShortestAngleDelta(float a, float b, float* out) {
  a = ReduceTurn(a);
  b = ReduceTurn(b);
  const float d = ReduceTurn(b - a);
  const float dir = d > 0 ? 1.0f : -1.0f;
  if (!out) return std::fabs(d) > float(M_PI) ? -dir : dir;
  if (d > float(M_PI)) {
    *out = -std::fabs(TWO_PI_F - d);
    return -dir;
  }
  if (d < -float(M_PI)) {
    *out = std::fabs(d + TWO_PI_F);
    return -dir;
  }
  *out = d;
  return dir;
}

void NormalizeAngle(float& angle) {
  angle = ReduceTurn(angle);
  // The reduced value lies within one turn of zero, so a single added turn is enough: -0.5 becomes
  // about 5.783.
  if (angle < 0) angle += TWO_PI_F;
}

bool IsPersonInBlockMarker(int32_t personIndex) {
  const CEntityManager* m = GetEntityManager();
  const CEntity* e = m ? m->GetEntity(personIndex) : nullptr;
  const CAnimationAb* a = e ? e->Ability<CAnimationAb>(SLOT_ANIMATION) : nullptr;
  return a && a->IsInMarker("block", 0.0f);
}

const AnimTrack* RootBoneTrack(const Person& p, int32_t bone, const AnimationSet** setOut) {
  const AnimationSet* set = PersonAnimSet(p);
  *setOut = set;
  if (!set || bone < 0) return nullptr;
  // Bones inside the slot table go through the map of the person's detail level. With a bone or
  // level outside the tables, the bone index itself serves as the track index. The range test
  // below rejects a negative or too large result.
  int32_t track = bone;
  if (bone < PERSON_BONE_SLOTS && p.lodLevel >= 0 && p.lodLevel < PERSON_LOD_SLOTS)
    track = p.boneTrackMaps[p.lodLevel][bone];
  return track >= 0 && size_t(track) < set->tracks.size() ? &set->tracks[size_t(track)] : nullptr;
}

D3DXMATRIX RootBoneMatrix(const AnimationSet& set, const AnimTrack& t, float frame, float lastFrame) {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  const int32_t k = int32_t(frame);
  int32_t k2 = k + 1;
  float fraction = frame - float(k);
  // Past the last frame there is no upper key to blend with. Frame 10.25 with last frame 10 gives
  // k = 10 and k2 = 11, which falls back to 10 with fraction 0.
  if (float(k2) > lastFrame) k2 = k, fraction = 0;
  // Frame -0.5 truncates to k = 0 with a fraction of -0.5, so the fraction test catches what k < 0
  // misses.
  if (!(fraction >= 0 && fraction <= 1) || k < 0) return m;
  // Turns a whole frame into a checked key index. A frame outside the list, or an index outside
  // the keys, gives -1, and one such result makes the whole matrix identity.
  auto key = [](const std::vector<int32_t>& list, int32_t f, size_t count) {
    const int32_t i = size_t(f) < list.size() ? list[size_t(f)] : -1;
    return i >= 0 && size_t(i) < count ? i : -1;
  };
  const int32_t r0 = key(t.rotationKeyIndex, k, set.rotationKeys.size());
  const int32_t r1 = key(t.rotationKeyIndex, k2, set.rotationKeys.size());
  const int32_t p0 = key(t.positionKeyIndex, k, set.positionKeys.size());
  const int32_t p1 = key(t.positionKeyIndex, k2, set.positionKeys.size());
  if (r0 < 0 || r1 < 0 || p0 < 0 || p1 < 0) return m;
  D3DXQUATERNION q;
  D3DXVECTOR3 at;
  D3DXQuaternionSlerp(&q, &set.rotationKeys[size_t(r0)], &set.rotationKeys[size_t(r1)], fraction);
  D3DXVec3Lerp(&at, &set.positionKeys[size_t(p0)], &set.positionKeys[size_t(p1)], fraction);
  D3DXMatrixRotationQuaternion(&m, &q);
  // The translation is written last because building the rotation fills the whole matrix.
  m._41 = at.x, m._42 = at.y, m._43 = at.z;
  return m;
}

CAnimationAb::~CAnimationAb() {
  if (palette_) delete[] palette_->matrices;
}

void CAnimationAb::Init() {
  Person* p = GetPers();
  const Model* model = p ? GetModel(p->modelIndex) : nullptr;
  rootBone = FindBoneByName("tag_origin", model);
  hipBone = FindBoneByName("Bip01", model);
  // An existing palette is kept when Init runs again; only the bone indices are looked up anew.
  if (palette_ || !model) return;
  palette_ = std::make_unique<BonePalette>();
  palette_->count = model->boneCount;
  palette_->matrices = new D3DXMATRIX[model->boneCount];
  for (uint32_t i = 0; i < model->boneCount; ++i) D3DXMatrixIdentity(&palette_->matrices[i]);
}

void CAnimationAb::Load(const ConfigNode* root) {
  const ConfigNode* ab = root ? root->GetChild("AnimationAb") : nullptr;
  const ConfigNode* node = ab ? ab->GetChild("mapping") : nullptr;
  // A description without a mapping (a level's overlay) keeps the one there.
  if (!node) return;
  // current_ points into the old mapping's descriptors, so it is cleared before reset destroys
  // them.
  current_ = nullptr;
  mapping_.reset(new AnimationMapping(node, entity));
  if (mapping_ && entity)
    LOG_MSG(2, FormatTempString("Animation mapping of %s: %i descriptors", entity->name.c_str(),
                                int(mapping_->Descriptors().size())),
            LogSource::Hidden);
}

void CAnimationAb::Update() {
  Person* p = GetPers();
  if (!p || !current_ || !current_->commands) return;
  AnimCommandList& commands = *current_->commands;
  commands.entity = entity;
  const MotionEntry* e = FindMotion(PersonAnimSet(*p), p->trackA.motion);
  const float last = e ? e->lastFrame : 0.0f;
  // A negative loopFrame means that the motion restarts at its first frame.
  const float restart = e ? (e->loopFrame < 0 ? e->firstFrame : e->loopFrame) : 0.0f;
  const float cur = p->trackA.frame, prev = p->trackA.lastFrame;
  if (std::fabs(cur - prev) <= kFrameEpsilon) return;
  if (cur > prev) {
    commands.Run(prev, cur);
  } else {
    // The frame went backwards, so the clip wrapped. With previous frame 39, last 40, restart 10
    // and current 12, the windows are 39 to 40 and 10 to 12.
    commands.Run(prev, last);
    commands.Run(restart, cur);
  }
}

void CAnimationAb::StartCoolDown(AnimationDesc* desc) { desc->coolDownTimer.Start(desc->coolDown); }

bool CAnimationAb::PlayAnimationById(int32_t id, bool reset) {
  const int32_t index = entity ? entity->GetPersIndex() : -1;
  if (reset) ResetPersMotion(index);
  // A motion without a descriptor is still started below, but current_ is then null and Update has
  // no commands to run.
  current_ = mapping_ ? mapping_->FindDescById(id) : nullptr;
  if (current_)
    StartCoolDown(current_);
  else
    LOG_MSG(3, FormatTempString(kNoDescriptor, id, entity ? entity->xmlPath.c_str() : ""));
  return StartPersMotionDirect(index, uint32_t(id), 0.2f);
}

void CAnimationAb::PlayAnimationDesc(AnimationDesc* desc, bool reset) {
  if (!desc || desc->id == -1) return;
  const int32_t index = entity ? entity->GetPersIndex() : -1;
  current_ = desc;
  StartCoolDown(desc);
  if (reset) ResetPersMotion(index);
  StartPersMotionDirect(index, uint32_t(desc->id), 0.2f);
  const Person* p = GetPers();
  // The person may end up in another motion than the one asked for. Both outcomes are only logged;
  // current_ and the started cool-down stay as set above.
  if (!p || p->trackA.motion == uint32_t(desc->id)) return;
  if (p->trackA.motion == NO_MOTION)
    LOG_MSG(3, FormatTempString(kCannotPlay, desc->id, entity->xmlPath.c_str()));
  else
    LOG_MSG(3, FormatTempString(kReplaced, desc->id, int32_t(p->trackA.motion)));
}

bool CAnimationAb::IsAnimationFinished() const {
  const Person* p = GetPers();
  return p && p->trackA.endState == 1;
}

bool CAnimationAb::IsInMarker(const std::string& name, float frame) const {
  const Person* p = GetPers();
  if (!mapping_ || !p) return false;
  // The lookup goes by the motion on track A, not by current_, so it also covers motions that were
  // started without this ability.
  const AnimationDesc* d = mapping_->FindDescById(int32_t(p->trackA.motion));
  if (!d) return false;
  return AnimationMapping::FindMarker(*d, name, frame == 0.0f ? p->trackA.frame : frame) != nullptr;
}

void CAnimationAb::SetHeading(float angle) {
  if (Person* p = GetPers()) p->yaw = angle - HALF_PI_F;
}

void CAnimationAb::FacePoint(const Vec3& point) {
  if (Person* p = GetPers()) p->yaw = std::atan2(point.x - p->position.x, point.z - p->position.z) - HALF_PI_F;
}

void CAnimationAb::TurnToAngle(float target, float speed) {
  Person* p = GetPers();
  if (!p) return;
  NormalizeAngle(target);
  const float h = p->yaw + HALF_PI_F;
  float scratch;
  const float dir = ShortestAngleDelta(h, target, &scratch);
  const float stepped = h + ClockStep() * dir * speed * DEGREE_F;
  const float dir2 = ShortestAngleDelta(stepped, target, nullptr);
  // Opposite directions before and after the step sum to 0, which means the target was passed.
  // From 1.0 toward 1.05, a step of 0.1 lands on 1.1, the direction flips from +1 to -1 and the
  // heading becomes exactly 1.05. A heading already on the target comes out unchanged the same
  // way.
  float heading = (std::fabs(dir + dir2) < 1.1920929e-7f ? target : stepped) - HALF_PI_F;
  NormalizeAngle(heading);
  p->yaw = heading;
}

void CAnimationAb::TurnToPoint(const Vec3& point, float speed) {
  const Person* p = GetPers();
  if (p) TurnToAngle(std::atan2(point.x - p->position.x, point.z - p->position.z), speed);
}

float CAnimationAb::GetTurnToPoint(const Vec3& point, float* out) const {
  const Person* p = GetPers();
  if (!p) return 0;
  return ShortestAngleDelta(p->yaw + HALF_PI_F, std::atan2(point.x - p->position.x, point.z - p->position.z), out);
}

void CAnimationAb::ApplyRootMotion() {
  Person* p = GetPers();
  if (rootBone < 0 || !p) return;
  const AnimationSet* set = nullptr;
  const AnimTrack* track = RootBoneTrack(*p, rootBone, &set);
  const MotionEntry* e = FindMotion(set, p->trackA.motion);
  // A bone without a track keeps its rest pose: no motion.
  if (!e || !track) return;
  const float first = e->firstFrame, last = e->lastFrame;
  // A frame outside the motion, on either side, counts as the first frame.
  auto inside = [&](float f) { return f < first || f > last ? first : f; };
  const float prev = inside(p->trackA.lastFrame), cur = inside(p->trackA.frame);
  D3DXMATRIX delta;
  if (prev <= cur) {
    delta = Delta(*set, *track, cur, prev, last);
  } else {
    const float restart = e->loopFrame < 0 ? first : e->loopFrame;
    // A current frame before the loop start cannot be reached by this wrap, so yaw, position and
    // rootMotion stay untouched.
    if (restart > cur) return;
    const D3DXMATRIX head = Delta(*set, *track, cur, restart, last), tail = Delta(*set, *track, last, prev, last);
    // The path over the wrap is prev to last, then restart to cur. The later part stands on the
    // left because row vectors pass through it first.
    D3DXMatrixMultiply(&delta, &head, &tail);
  }
  D3DXVECTOR3 axis(1, 0, 0), turned, move(delta._41, delta._42, delta._43), world;
  D3DXVec3TransformNormal(&turned, &axis, &delta);
  // A turn by t about y takes (1, 0, 0) to (cos t, 0, -sin t), so the minus sign gives t back.
  float change = -std::atan2(turned.z, turned.x);
  // About 170 degrees. A larger change leaves the heading alone, while the movement still counts.
  if (std::fabs(change) > 2.9670596f) change = 0;
  D3DXMATRIX heading;
  // The movement is relative to the previous pose, so it is rotated by the yaw from before the
  // change is added.
  D3DXMatrixRotationY(&heading, p->yaw);
  D3DXVec3TransformNormal(&world, &move, &heading);
  p->yaw += change;
  // With a mover the displacement is only left in rootMotion; without one it goes straight into
  // the position. The yaw changes in both cases.
  if (entity && entity->GetAbility(SLOT_MOVER)) {
    rootMotion = world;
  } else {
    rootMotion = Vec3(0, 0, 0);
    p->position = Vec3(p->position) + Vec3(world);
  }
  NormalizeAngle(p->yaw);
  if (AiDebug) {
    const Vec3 from(p->position.x, p->position.y + 80.0f, p->position.z);
    const float a = p->yaw + HALF_PI_F;
    QueueDebugLine({{from.x, from.y, from.z},
                    {from.x + 50.0f * std::sin(a), from.y, from.z + 50.0f * std::cos(a)},
                    0xFFFFFFFFu});
  }
}

void CAnimationAb::TakeBoneMatrices(const D3DXMATRIX* matrices, uint32_t count, const D3DXVECTOR3* offset) {
  if (!palette_ || !matrices) return;
  // The smaller count keeps the copy inside both arrays. Palette entries beyond it keep their
  // earlier values.
  const uint32_t n = std::min(count, palette_->count);
  for (uint32_t i = 0; i < n; ++i) palette_->matrices[i] = matrices[i];
  if (offset)
    for (uint32_t i = 0; i < n; ++i) {
      palette_->matrices[i]._41 += offset->x;
      palette_->matrices[i]._42 += offset->y;
      palette_->matrices[i]._43 += offset->z;
    }
}
