// The bone build of a person: key sampling with blends, cross-fades and the
// overlay pose, the role rotations, the world and skinning matrices, the box,
// the centre and the key bone positions, and the hand-offs to and from the
// ragdoll. Matrices are row-vector matrices: a point is multiplied from the
// left and A x B applies A first.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "Misc/Console.h"
#include "Misc/FrameTime.h"
#include "Misc/Services.h"
#include "persons/AnimationSets.h"
#include "persons/HeldWeaponPlacement.h"
#include "persons/Bones.h"
#include "persons/Model.h"
#include "persons/PersAnimController.h"
#include "persons/PersonMotion.h"
#include "persons/Persons.h"
#include "persons/TurretPose.h"

namespace {

constexpr float DEG = 0.017453292f;
// The spine's aim: measured from the chest; its largest turn and bend.
constexpr float SPINE_AIM_HEIGHT = 120.0f;
constexpr float SPINE_MAX_TURN = 1.2217305f, SPINE_MAX_BEND = 0.7853982f;

D3DXVECTOR3 Translation(const D3DXMATRIX& m) { return D3DXVECTOR3(m._41, m._42, m._43); }
void SetTranslation(D3DXMATRIX& m, const D3DXVECTOR3& t) { m._41 = t.x, m._42 = t.y, m._43 = t.z; }

void Grow(D3DXVECTOR3& mn, D3DXVECTOR3& mx, const D3DXVECTOR3& p) {
  mn.x = std::min(mn.x, p.x), mn.y = std::min(mn.y, p.y), mn.z = std::min(mn.z, p.z);
  mx.x = std::max(mx.x, p.x), mx.y = std::max(mx.y, p.y), mx.z = std::max(mx.z, p.z);
}

// A ragdoll pose of a model's bones: the bones with a body take its matrix
// (`bodyMatrix` gives it, false for a bone without one); the first bone of the
// order, when it has no body of its own (a figure's root usually has none),
// is carried along by the nearest body below it through the bind matrices;
// every other bone chains its bind matrix from its parent. `out` keeps the
// first bone's matrix for a model whose bones have no body at all.
template <class BodyMatrix>
void RagdollPose(const Model& m, uint32_t n, std::vector<D3DXMATRIX>& out, const BodyMatrix& bodyMatrix,
                 D3DXVECTOR3& boxMin, D3DXVECTOR3& boxMax) {
  static std::vector<uint8_t> hasBody;  // main thread only; kept to spare the allocation
  hasBody.assign(n, 0);
  const size_t count = std::min(m.boneOrder.size(), size_t(n));
  for (size_t i = 0; i < count; ++i) {
    const int32_t b = m.boneOrder[i];
    if (b >= 0 && uint32_t(b) < n && bodyMatrix(b, out[size_t(b)])) hasBody[size_t(b)] = 1;
  }
  const int32_t root = count > 0 ? m.boneOrder[0] : -1;
  if (root >= 0 && uint32_t(root) < n && !hasBody[size_t(root)]) {
    for (size_t i = 1; i < count; ++i) {
      const int32_t b = m.boneOrder[i];
      if (b < 0 || uint32_t(b) >= n || !hasBody[size_t(b)]) continue;
      // The bind chain from the root down to this body: body = chain x root.
      D3DXMATRIX chain = m.bones[size_t(b)].bindMatrix;
      int32_t up = m.bones[size_t(b)].parentIndex;
      for (uint32_t guard = 0; up >= 0 && uint32_t(up) < n && up != root && guard < n; ++guard) {
        D3DXMatrixMultiply(&chain, &chain, &m.bones[size_t(up)].bindMatrix);
        up = m.bones[size_t(up)].parentIndex;
      }
      if (up != root) continue;  // not below the root
      D3DXMATRIX undo;
      if (!D3DXMatrixInverse(&undo, nullptr, &chain)) continue;
      D3DXMatrixMultiply(&out[size_t(root)], &undo, &out[size_t(b)]);
      break;
    }
  }
  for (size_t i = 0; i < count; ++i) {
    const int32_t b = m.boneOrder[i];
    if (b < 0 || uint32_t(b) >= n) continue;
    // The order's unfilled tail repeats the root: it keeps its place.
    if (i > 0 && b != root && !hasBody[size_t(b)]) {
      const int32_t parent = m.bones[size_t(b)].parentIndex;
      if (parent >= 0 && uint32_t(parent) < n)
        D3DXMatrixMultiply(&out[size_t(b)], &m.bones[size_t(b)].bindMatrix, &out[size_t(parent)]);
      else
        out[size_t(b)] = m.bones[size_t(b)].bindMatrix;
    }
    Grow(boxMin, boxMax, Translation(out[size_t(b)]));
  }
}

struct KeyPose {
  D3DXQUATERNION q{0, 0, 0, 1};
  D3DXVECTOR3 p{0, 0, 0};
};

bool KeyIndex(const std::vector<int32_t>& list, int frame, uint32_t count, int32_t& out) {
  if (frame < 0 || size_t(frame) >= list.size()) return false;
  out = list[size_t(frame)];
  return out >= 0 && uint32_t(out) < count;
}

// The keys of a track at a frame, mixed between the two whole frames around it.
// False when the track has no valid keys there.
bool Sample(const AnimationSet& s, const AnimTrack& t, float f, KeyPose& out) {
  if (!t.present || s.frameCount == 0) return false;
  const float n = float(s.frameCount);
  if (!(f >= 0)) f = 0;
  if (std::ceil(f) >= n) f = n - 1;
  const int f0 = int(std::floor(f)), f1 = int(std::ceil(f));
  int32_t r0, r1, p0, p1;
  if (!KeyIndex(t.rotationKeyIndex, f0, uint32_t(s.rotationKeys.size()), r0) ||
      !KeyIndex(t.positionKeyIndex, f0, uint32_t(s.positionKeys.size()), p0))
    return false;
  if (f1 == f0) {  // a whole frame: its keys alone
    out.q = s.rotationKeys[size_t(r0)];
    out.p = s.positionKeys[size_t(p0)];
    return true;
  }
  if (!KeyIndex(t.rotationKeyIndex, f1, uint32_t(s.rotationKeys.size()), r1) ||
      !KeyIndex(t.positionKeyIndex, f1, uint32_t(s.positionKeys.size()), p1))
    return false;
  const float frac = f - float(f0);
  D3DXQuaternionSlerp(&out.q, &s.rotationKeys[size_t(r0)], &s.rotationKeys[size_t(r1)], frac);
  D3DXVec3Lerp(&out.p, &s.positionKeys[size_t(p0)], &s.positionKeys[size_t(p1)], frac);
  return true;
}

// A blend frame as a whole frame inside the set.
float ClampFrame(float f, uint32_t frames) {
  f = std::floor(f);
  if (f >= float(frames)) f = float(frames) - 1;
  if (f < 0) f = 0;
  return f;
}

// The animation track of bone `b` in the set; null when the bone keeps its
// bind pose (beyond the 128-entry maps, no track, or a track without keys).
const AnimTrack* BoneTrack(const PoseInput& pose, const AnimationSet* set, int32_t b) {
  int32_t trackIndex = -1;
  if (b < PERSON_BONE_SLOTS) {
    trackIndex = b;
    if (pose.boneTrackMap && pose.lod >= 0 && pose.lod < PERSON_LOD_SLOTS) trackIndex = pose.boneTrackMap[pose.lod][b];
  }
  if (!set || trackIndex < 0 || size_t(trackIndex) >= set->tracks.size()) return nullptr;
  const AnimTrack* at = &set->tracks[size_t(trackIndex)];
  if (at->rotationKeyIndex.empty() || at->positionKeyIndex.empty() || at->rotationKeyIndex[0] == -1 ||
      at->positionKeyIndex[0] == -1)
    return nullptr;
  return at;
}

// The key of a bone's track as its motion track plays it: fading from the
// fade track's frame, blending between two frames, or at the track's frame.
bool TrackKey(const AnimationSet& set, const AnimTrack& at, const MotionTrack& t, const MotionTrack* fade,
              KeyPose& k) {
  if (t.fading && fade && fade->motion != NO_MOTION) {
    KeyPose from, to;
    const bool hasFrom = Sample(set, at, fade->frame, from);
    const bool valid = Sample(set, at, t.frame, to);
    if (valid && hasFrom) {
      D3DXQuaternionSlerp(&k.q, &from.q, &to.q, t.fadeFraction);
      k.p = from.p + (to.p - from.p) * t.fadeFraction;
    } else {
      k = to;
    }
    return valid;
  }
  if (t.blending) {
    KeyPose a, c;
    const bool valid = Sample(set, at, ClampFrame(t.blendFrom, set.frameCount), a) &&
                       Sample(set, at, ClampFrame(t.blendTo, set.frameCount), c);
    if (valid) {
      D3DXQuaternionSlerp(&k.q, &a.q, &c.q, t.blendFraction);
      D3DXVec3Lerp(&k.p, &a.p, &c.p, t.blendFraction);
    }
    return valid;
  }
  return Sample(set, at, t.frame, k);
}

// An overlay motion mixed into the key by weight `w`: rotation from the frame
// above the overlay frame, position from the frame below.
// A bone the overlay does not weigh keeps its key as it is; a whole overlay
// frame (as the game sets it) is sampled once for both.
void MixOverlay(const AnimationSet& set, const AnimTrack& at, float overlayFrame, float w, KeyPose& k) {
  if (w == 0.0f) return;
  KeyPose rot, pos;
  const float f = std::max(0.0f, overlayFrame);
  const float above = std::ceil(f), below = std::floor(f);
  if (!Sample(set, at, above, rot)) return;
  if (below == above)
    pos = rot;
  else if (!Sample(set, at, below, pos))
    return;
  D3DXQUATERNION q;
  D3DXQuaternionSlerp(&q, &k.q, &rot.q, w);
  k.q = q;
  k.p += (pos.p - k.p) * w;
}

// The aim rotation of a neck or spine bone: pitch, then a turn about the
// aim axis carried into the bone's frame.
void AimRotation(const PoseInput& pose, const D3DXMATRIX& parentWorld, D3DXMATRIX& local) {
  D3DXVECTOR3 axis(0, 0, -1), carried;
  D3DXMATRIX invParent, invLocal, toBone, yawTurn, m1;
  if (!D3DXMatrixInverse(&invParent, nullptr, &parentWorld)) D3DXMatrixIdentity(&invParent);
  if (!D3DXMatrixInverse(&invLocal, nullptr, &local)) D3DXMatrixIdentity(&invLocal);
  D3DXMatrixMultiply(&m1, &invParent, &invLocal);
  D3DXMatrixRotationY(&yawTurn, pose.yaw);
  D3DXMatrixMultiply(&toBone, &m1, &yawTurn);
  D3DXVec3TransformNormal(&carried, &axis, &toBone);
  D3DXMATRIX pitch, out, around;
  D3DXMatrixRotationX(&pitch, pose.aimAngles.x);
  D3DXMatrixMultiply(&out, &local, &pitch);
  local = out;
  if (D3DXVec3LengthSq(&carried) > 0) {
    D3DXMatrixRotationAxis(&around, &carried, pose.aimAxisAngle);
    D3DXMatrixMultiply(&out, &around, &local);
    local = out;
  }
}

// The spine's own aim on top of the person's aim: the bone, and the upper
// body with it, turns about the vertical through the bone by the twist and
// then bends up or down toward the aim point (world turns, carried into the
// bone's frame, so they hold whatever way the bone's axes lie).
void SpineAimRotation(const PoseInput& pose, const D3DXMATRIX& parentWorld, D3DXMATRIX& local) {
  if (pose.spineTwist == 0 && pose.spineBend == 0) return;
  D3DXMATRIX frame, unframe, twist, bend, turn, m1, m2;
  D3DXMatrixMultiply(&frame, &local, &parentWorld);
  frame._41 = frame._42 = frame._43 = 0;
  if (!D3DXMatrixInverse(&unframe, nullptr, &frame)) return;
  const D3DXVECTOR3 up(0, 1, 0);
  D3DXVECTOR3 side;
  D3DXVec3Cross(&side, &pose.spineHeading, &up);
  D3DXMatrixRotationAxis(&twist, &up, pose.spineTwist);
  D3DXMatrixRotationAxis(&bend, &side, pose.spineBend);
  D3DXMatrixMultiply(&turn, &twist, &bend);
  D3DXMatrixMultiply(&m1, &frame, &turn);
  D3DXMatrixMultiply(&m2, &m1, &unframe);
  D3DXMatrixMultiply(&m1, &m2, &local);
  local = m1;
}

// The rotation a bone's role adds before its local matrix (M x local applies
// M first). The head bone is noted in the model.
void ApplyRoleRotation(Model& m, int32_t b, const PoseInput& pose, bool main, const D3DXMATRIX& parentWorld,
                       D3DXMATRIX& local) {
  auto before = [&local](const D3DXMATRIX& r) {
    D3DXMATRIX out;
    D3DXMatrixMultiply(&out, &r, &local);
    local = out;
  };
  D3DXMATRIX r;
  switch (m.bones[size_t(b)].role) {
    case ROLE_HEAD:
      before(*D3DXMatrixRotationX(&r, pose.headPitch));
      m.headBone = b;
      break;
    case ROLE_NECK:
      if (main)
        AimRotation(pose, parentWorld, local);
      else
        before(*D3DXMatrixRotationYawPitchRoll(&r, pose.aimAngles.y, pose.aimAngles.x, pose.aimAngles.z));
      break;
    case ROLE_GUN:
      before(*D3DXMatrixRotationY(&r, pose.aimAngles.y));
      break;
    case ROLE_SPINE1:
      if (!main) {
        AimRotation(pose, parentWorld, local);
        SpineAimRotation(pose, parentWorld, local);
      }
      break;
    case ROLE_MAIN_ROTOR:
      before(*D3DXMatrixRotationYawPitchRoll(&r, 0, pose.aimAngles.x, 0));
      break;
    case ROLE_TAIL_ROTOR:
      before(*D3DXMatrixRotationYawPitchRoll(&r, 0, pose.aimAngles.y, 0));
      break;
    case ROLE_SPINE3:
      before(*D3DXMatrixRotationYawPitchRoll(&r, pose.spine3Angles.y, pose.spine3Angles.x, pose.spine3Angles.z));
      break;
    default:
      break;
  }
}

// Blend progress, trackB first; each track ends on its own target.
void AdvanceBlends(MotionTrack* const* tracks) {
  for (int role : {1, 0}) {
    MotionTrack* t = tracks[role];
    if (!t || !t->blending) continue;
    t->blendFraction += FrameStep * t->blendRate;
    if (t->blendFraction >= 1.0f) {
      t->blending = 0;
      t->frame = t->blendTo;
    }
  }
}

// Fade progress, trackB first; a finished fade clears the person's previous AI state.
void AdvanceFades(MotionTrack* const* tracks, Person& p) {
  for (int role : {1, 0}) {
    MotionTrack* t = tracks[role];
    if (!t || !t->fadeRunning) continue;
    t->fadeFraction += FrameStep * t->fadeRate;
    if (t->fadeFraction >= 1.0f) {
      t->fading = t->fadeRunning = 0;
      p.prevAiState = 0;
    }
  }
}

// The person's fixed bounds, made once from its first posed box.
void BuildPersonBounds(Person& p) {
  const D3DXVECTOR3 h = (p.boxMax - p.boxMin) * 0.5f;
  const float radius = std::max(h.x, h.z);
  p.boundsMax = Vec3(radius, h.y, radius);
  p.boundsMin = Vec3(-radius, 0, -radius);
  p.colliderHeight = p.boxMax.y - p.boxMin.y;
  p.boundsCentre = (p.boundsMin + p.boundsMax) * 0.5f;
  p.boundsHalfSize = (p.boundsMax - p.boundsMin) * 0.5f;
  p.boundsBuilt = 1;
}

}  // namespace

// ---- pose input ----------------------------------------------------------------------


// The spine's aim: how far the upper body turns from the person's heading
// toward the point its spine brain aims at (about the vertical, then up or
// down from the chest), while the spine-aim flag is on; at most 70 degrees
// round and 45 up or down.
static void SpineAimTurn(const Person& p, float* twist, float* bend, D3DXVECTOR3* heading) {
  *twist = *bend = 0;
  if (!p.spineAim || p.dead) return;
  const Vec3 d = p.spineAimPoint - (p.position + Vec3(0, SPINE_AIM_HEIGHT, 0));
  const float flat = std::sqrt(d.x * d.x + d.z * d.z);
  if (flat < 1.0f) return;
  float turn = std::atan2(-d.z, d.x) - p.yaw;  // heading (cos yaw, 0, -sin yaw)
  turn = std::remainder(turn, 2.0f * float(M_PI));
  *twist = std::clamp(turn, -SPINE_MAX_TURN, SPINE_MAX_TURN);
  *bend = std::clamp(std::atan2(d.y, flat), -SPINE_MAX_BEND, SPINE_MAX_BEND);
  *heading = D3DXVECTOR3(std::cos(p.yaw + *twist), 0, -std::sin(p.yaw + *twist));
}

void PersAnimController::FillPoseInput(PoseInput& in, const Model& posed) const {
  const Person& p = *person;
  in.animSet = &posed.ownAnimSet;
  if (!p.usesSharedAnimSet)
    if (const Model* base = GetModel(baseModel)) in.animSet = &base->ownAnimSet;
  in.usesSharedSet = p.usesSharedAnimSet;
  in.sharedSetIndex = p.sharedAnimSet;
  in.boneTrackMap = p.boneTrackMaps;
  in.lod = p.lodLevel;
  if (!(personIndex == MainHeroIndex && SlowMo)) in.yaw = p.yaw;
  in.pitch = in.roll = 0;
  in.headPitch = p.headPitchLook;
  in.aimAngles = D3DXVECTOR3(0, 0, 0);
  // A turret person is posed with its bone angles (its gun, neck and spine turn with its aim).
  TurretPoseAngles(personIndex, p, &in.aimAngles);
  in.boxMin = p.boxMin;
  in.boxMax = p.boxMax;
  in.attachmentFrame = person->attachmentFrame;
  in.attachmentMotion = person->attachmentMotion;
  in.attachedModels = person->attachedModels;
  in.dead = p.dead;
  in.deathTime = p.deathTime;
  in.ragdollMode = p.ragdollMode;
  in.ragdollBuilt = p.ragdollBuilt;
  in.personIndex = personIndex;
  in.tracks[0] = &person->trackA;
  in.tracks[1] = &person->trackB;
  in.tracks[2] = &person->fadeTrackA;
  in.tracks[3] = &person->fadeTrackB;
  in.aimAxis = D3DXVECTOR3(0, -1, 0);
  person->aimAxis = Vec3(0, -1, 0);
  in.aimAxisAngle = p.aimAxisAngle;
  SpineAimTurn(p, &in.spineTwist, &in.spineBend, &in.spineHeading);
  in.rootMatrix = p.personMatrix;
  in.drawDistance = 40000.0f;
  in.keepLocal = 0;
}

void PersAnimController::PrepareModel() {
  if (!model || !person) return;
  FillPoseInput(pose, *model);
}

// ---- the bone build ------------------------------------------------------------------

void PersAnimController::BuildBoneMatrices() {
  if (!model || !person) return;
  Person& p = *person;
  Model& m = *model;
  const uint32_t n = std::min(m.boneCount, boneCapacity);
  const D3DXVECTOR3 position = p.position;

  for (uint32_t i = 0; i < n; ++i) {
    previousWorldMatrices[i] = worldMatrices[i];
    previousWorldMatrices[i]._41 += position.x;
    previousWorldMatrices[i]._42 += position.y;
    previousWorldMatrices[i]._43 += position.z;
  }
  D3DXVECTOR3 boxMin(1e8f, 1e8f, 1e8f), boxMax(-1e8f, -1e8f, -1e8f);
  if (pose.ragdollMode != 2) PoseBonesFromTracks(n, boxMin, boxMax);
  ComputeSkinMatrices();
  pose.boxMin = boxMin;
  pose.boxMax = boxMax;
  AdvanceBlends(pose.tracks);

  if (pose.keepLocal == 0 && pose.ragdollBuilt && g_App.entity.entityBonePalette) {
    const D3DXVECTOR3* offset = pose.ragdollMode == 1 ? &position : nullptr;
    g_App.entity.entityBonePalette(personIndex, worldMatrices.data(), n, offset);
  }
  if (pose.ragdollMode == 2) PoseFromRagdoll(boxMin, boxMax);
  PlaceCentreAndBounds(n, boxMin, boxMax);
  MoveKeyBonesAndEmitters();
  AdvanceFades(pose.tracks, p);
  // A body put somewhere new at once has no build before this one there.
  if (p.poseChanged) {
    for (uint32_t i = 0; i < n; ++i) {
      previousWorldMatrices[i] = worldMatrices[i];
      previousWorldMatrices[i]._41 += position.x;
      previousWorldMatrices[i]._42 += position.y;
      previousWorldMatrices[i]._43 += position.z;
    }
    p.poseChanged = 0;
  }
  if (recoverThisFrame) {
    for (uint32_t i = 0; i < n; ++i) {
      D3DXQuaternionRotationMatrix(&poseRotations[i], &worldMatrices[i]);
      posePositions[i] = Translation(worldMatrices[i]);
    }
  }
}

void PersAnimController::PoseBonesFromTracks(uint32_t n, D3DXVECTOR3& boxMin, D3DXVECTOR3& boxMax) {
  Model& m = *model;
  const AnimationSet* set = pose.animSet;
  if (pose.usesSharedSet)
    if (const AnimationSet* shared = GetAnimationSet(pose.sharedSetIndex)) set = shared;
  D3DXMATRIX turn, root;
  D3DXMatrixRotationY(&turn, m.baseYaw + pose.yaw);
  D3DXMatrixMultiply(&root, &pose.rootMatrix, &turn);
  const bool main = personIndex == MainHeroIndex;
  MotionTrack* const* tracks = pose.tracks;

  const size_t orderCount = std::min(m.boneOrder.size(), size_t(n));
  for (size_t i = 0; i < orderCount; ++i) {
    const int32_t b = m.boneOrder[i];
    if (b < 0 || uint32_t(b) >= n) continue;
    ModelBone& bone = m.bones[size_t(b)];
    D3DXMATRIX local = bone.bindMatrix;
    const AnimTrack* at = BoneTrack(pose, set, b);
    if (at && tracks[0] && tracks[1]) {
      const bool followsB = bone.trackFlag != 0;
      KeyPose k;
      bool valid = TrackKey(*set, *at, *tracks[followsB ? 1 : 0], tracks[followsB ? 3 : 2], k);
      if (valid && overlayActive)
        MixOverlay(*set, *at, overlayFrame, bone.overlayWeights[overlayWeightSet % 16] * overlayWeight, k);
      if (valid) {
        D3DXMatrixRotationQuaternion(&local, &k.q);
        SetTranslation(local, k.p);
      }
    }
    const D3DXMATRIX* parentWorld = (i == 0 || bone.parentIndex < 0 || uint32_t(bone.parentIndex) >= n)
                                        ? &root
                                        : &worldMatrices[size_t(bone.parentIndex)];
    ApplyRoleRotation(m, b, pose, main, *parentWorld, local);
    if (pose.dead || pose.keepLocal == 1) bone.currentMatrix = local;
    localMatrices[size_t(b)] = local;
    D3DXMatrixMultiply(&worldMatrices[size_t(b)], &local, parentWorld);
    Grow(boxMin, boxMax, Translation(worldMatrices[size_t(b)]));
  }
}

void PersAnimController::PlaceCentreAndBounds(uint32_t n, const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax) {
  Person& p = *person;
  const Model& m = *model;
  const D3DXVECTOR3 here = p.position;
  if (m.rootBone >= 0 && uint32_t(m.rootBone) < n)
    centre = Translation(worldMatrices[size_t(m.rootBone)]) + here;
  else
    centre = (boxMin + boxMax) * 0.5f + here;
  p.centre = centre;
  if (personIndex != MainHeroIndex) {
    p.boxMin = boxMin;
    p.boxMax = boxMax;
    p.boxMax.y += 15;
    p.boxMin.y -= 15;
    UpdateColliderBounds();
  }
  if (!p.boundsBuilt) BuildPersonBounds(p);
}

void PersAnimController::MoveKeyBonesAndEmitters() {
  Person& p = *person;
  const Model& m = *model;
  const int32_t keyBones[11] = {m.rightHandBone, m.leftHandBone,  m.headBone, m.rightForearmBone,
                                m.leftForearmBone, m.rightFootBone, m.leftFootBone, m.rootBone,
                                m.spineBone,       m.spine1Bone,    m.pelvisBone};
  for (int k = 0; k < 11; ++k) p.keyBonePositions[k] = GetBoneWorldPos(keyBones[k]);
  if (!g_App.effects.moveEmitter) return;
  const D3DXVECTOR3 here = p.position;
  for (const int32_t* list : {p.emitterSlots, p.emitterSlots2})
    for (int k = 0; k < 16; ++k)
      if (list[k] >= 0) g_App.effects.moveEmitter(list[k], k < 11 ? D3DXVECTOR3(p.keyBonePositions[k]) : here);
}

void PersAnimController::ComputeSkinMatrices() {
  if (!model) return;
  const uint32_t n = std::min(model->boneCount, boneCapacity);
  for (uint32_t i = 0; i < n; ++i) D3DXMatrixMultiply(&skinMatrices[i], &model->bones[i].offsetMatrix, &worldMatrices[i]);
}

void PersAnimController::BuildSkinMatrices() {
  if (!model || !person) return;
  Model& m = *model;
  const uint32_t n = std::min(m.boneCount, boneCapacity);
  for (size_t i = 1; i < m.boneOrder.size() && i < n; ++i) {
    const int32_t b = m.boneOrder[i];
    if (b < 0 || uint32_t(b) >= n) continue;
    const int32_t parent = m.bones[size_t(b)].parentIndex;
    if (parent >= 0 && uint32_t(parent) < n)
      D3DXMatrixMultiply(&worldMatrices[size_t(b)], &localMatrices[size_t(b)], &worldMatrices[size_t(parent)]);
    if (person->dead || pose.keepLocal == 1) m.bones[size_t(b)].currentMatrix = localMatrices[size_t(b)];
  }
  ComputeSkinMatrices();
  const int32_t keyBones[11] = {m.rightHandBone, m.leftHandBone,  m.headBone, m.rightForearmBone,
                                m.leftForearmBone, m.rightFootBone, m.leftFootBone, m.rootBone,
                                m.spineBone,       m.spine1Bone,    m.pelvisBone};
  for (int k = 0; k < 11; ++k) person->keyBonePositions[k] = GetBoneWorldPos(keyBones[k]);
}

D3DXVECTOR3 PersAnimController::GetBoneWorldPos(int32_t bone) const {
  const D3DXVECTOR3 here = person ? D3DXVECTOR3(person->position) : D3DXVECTOR3(0, 0, 0);
  if (bone < 0 || size_t(bone) >= worldMatrices.size()) return here;
  return Translation(worldMatrices[size_t(bone)]) + here;
}

bool PersAnimController::GetBoneState(const char* boneName, D3DXMATRIX* out) const {
  const Model* base = GetModel(baseModel);
  if (!base || !person || !out) return false;
  const int32_t b = GetBoneIndex(boneName, *base);
  if (b < 0 || size_t(b) >= worldMatrices.size()) return false;
  *out = worldMatrices[size_t(b)];
  out->_41 += person->position.x, out->_42 += person->position.y, out->_43 += person->position.z;
  return true;
}

bool PersAnimController::GetBoneMatrix(const char* boneName, D3DXMATRIX* out) const {
  const Model* base = GetModel(baseModel);
  if (!base || !out) return false;
  const int32_t b = GetBoneIndex(boneName, *base);
  if (b < 0 || size_t(b) >= previousWorldMatrices.size()) return false;
  *out = previousWorldMatrices[size_t(b)];
  return true;
}

D3DXVECTOR3 getPersoneBonePos(int32_t index, const char* boneName) {
  const Person* p = GetPerson(index);
  if (!p) return D3DXVECTOR3(0, 0, 0);
  D3DXMATRIX m;
  if (p->animController && p->animController->GetBoneState(boneName, &m)) return Translation(m);
  return p->position;
}

void PersAnimController::UpdateBones(float frame) {
  if (!model || !person) return;
  const AnimationSet* set = PersonAnimSet(*person);
  if (!set || !(frame < float(set->frameCount))) return;
  MotionTrack copy = person->trackA;
  copy.blending = copy.fading = copy.fadeRunning = 0;
  copy.frame = frame;
  FillPoseInput(pose, *model);
  for (MotionTrack*& t : pose.tracks) t = &copy;
  // The frame's pose from the animation, also for a body its ragdoll drives
  // (and handed to no ragdoll: its caller places the bodies).
  pose.ragdollMode = pose.ragdollBuilt = 0;
  BuildBoneMatrices();
  FillPoseInput(pose, *model);
}

void CopyBoneMatrices(BonePalette& palette, const D3DXMATRIX* source) {
  if (!palette.matrices || !source) return;
  std::memcpy(static_cast<void*>(palette.matrices), source, sizeof(D3DXMATRIX) * palette.count);
}

void OffsetBoneMatrices(BonePalette& palette, const D3DXVECTOR3& offset) {
  if (!palette.matrices) return;
  for (uint32_t i = 0; i < palette.count; ++i) {
    palette.matrices[i]._41 += offset.x;
    palette.matrices[i]._42 += offset.y;
    palette.matrices[i]._43 += offset.z;
  }
}

// ---- colliders -----------------------------------------------------------------------

const D3DXMATRIX& BoneCollider::Placement() const {
  if (!placed || std::memcmp(&placedOffset, &offset, sizeof offset) != 0 ||
      std::memcmp(&placedAngles, &angles, sizeof angles) != 0) {
    D3DXMATRIX turn, shift;
    D3DXMatrixRotationYawPitchRoll(&turn, angles.y * DEG, angles.x * DEG, angles.z * DEG);
    D3DXMatrixTranslation(&shift, offset.x, offset.y, offset.z);
    D3DXMatrixMultiply(&placement, &turn, &shift);
    placedOffset = offset;
    placedAngles = angles;
    placed = true;
  }
  return placement;
}

void PersAnimController::UpdateColliderBounds() {
  const Model* base = GetModel(baseModel);
  if (!base || !model || !person) return;
  Person& p = *person;
  const uint32_t n = std::min(model->boneCount, boneCapacity);
  D3DXVECTOR3 mn(3.4028235e38f, 3.4028235e38f, 3.4028235e38f), mx(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f);
  bool any = false;
  D3DXMATRIX place;
  D3DXMatrixTranslation(&place, p.position.x, p.position.y, p.position.z);
  for (size_t i = 0; i < base->colliders.size(); ++i) {
    const BoneCollider& c = base->colliders[i];
    if (!c.enabled) continue;
    int32_t bone = int32_t(i);
    if (p.usesSharedAnimSet && i < size_t(PERSON_BONE_SLOTS) && p.lodLevel >= 0 && p.lodLevel < PERSON_LOD_SLOTS)
      bone = p.lodBoneMaps[p.lodLevel][i];
    if (bone < 0) bone = 0;
    if (uint32_t(bone) >= n) continue;
    D3DXMATRIX m2, m3;
    D3DXMatrixMultiply(&m2, &c.Placement(), &skinMatrices[size_t(bone)]);
    D3DXMatrixMultiply(&m3, &m2, &place);
    for (int k = 0; k < 8; ++k) {
      D3DXVECTOR3 w;
      D3DXVec3TransformCoord(&w, &c.corners[size_t(k)], &m3);
      if (p.colliderCorners && int32_t(i) < p.colliderCount) p.colliderCorners[i * 8 + size_t(k)] = w;
      Grow(mn, mx, w);
      any = true;
    }
  }
  if (any && p.ragdollMode != 2) {
    p.boxMin = mn - p.position;
    p.boxMax = mx - p.position;
  }
}

// ---- ragdoll hand-offs ---------------------------------------------------------------

void PersAnimController::CaptureRagdollPose() {
  if (!person) return;
  Person& p = *person;
  if (p.dead && p.ragdollMode == 2) p.position = Vec3(0, 0, 0);
  if (!(p.dead && p.ragdollBuilt && p.ragdollMode == 0 && p.boundsBuilt)) return;
  Model* base = GetModel(baseModel);
  if (!base) return;
  Model* current = model;
  const int32_t savedLod = p.lodLevel;
  p.lodLevel = 0;
  model = base;
  FillPoseInput(pose, *base);
  pose.keepLocal = 3;
  const uint8_t fade = p.fadeTrackB.fading;
  p.fadeTrackB.fading = 0;
  BuildBoneMatrices();
  p.fadeTrackB.fading = fade;
  FillPoseInput(pose, *base);
  pose.keepLocal = 3;
  BuildBoneMatrices();
  p.lodLevel = savedLod;
  model = current;
  PrepareModel();
}

void PersAnimController::PoseFromRagdoll(D3DXVECTOR3& boxMin, D3DXVECTOR3& boxMax) {
  Model& m = *model;
  const uint32_t n = std::min(m.boneCount, boneCapacity);
  boxMin = D3DXVECTOR3(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
  boxMax = D3DXVECTOR3(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f);
  const int32_t index = personIndex;
  RagdollPose(m, n, worldMatrices,
              [index](int32_t b, D3DXMATRIX& out) {
                return CallService(g_App.ragdoll.ragdollBoneMatrix, index, b, &out);
              },
              boxMin, boxMax);
  ComputeSkinMatrices();
  pose.boxMin = boxMin;
  pose.boxMax = boxMax;
  if (person) person->position = Vec3(0, 0, 0);
}

void PersAnimController::PlaceFromRagdoll(float depth) {
  Person& p = *person;
  const Model& m = *model;
  if (m.boneOrder.empty()) return;
  // The body lies where its first bone with a ragdoll body is (the hips of a
  // figure whose root has none: a root carried along by them may lie under
  // the floor, where no ray down finds the floor).
  int32_t first = m.boneOrder[0];
  for (const int32_t b : m.boneOrder) {
    D3DXMATRIX body;
    if (b >= 0 && size_t(b) < worldMatrices.size() && g_App.ragdoll.ragdollBoneMatrix &&
        g_App.ragdoll.ragdollBoneMatrix(personIndex, b, &body)) {
      first = b;
      break;
    }
  }
  if (first < 0 || size_t(first) >= worldMatrices.size()) return;
  const D3DXVECTOR3 firstPos = Translation(worldMatrices[size_t(first)]);
  if (m.headBone >= 0 && size_t(m.headBone) < worldMatrices.size())
    p.yaw = DirToYaw(Translation(worldMatrices[size_t(m.headBone)]) - firstPos) + 3.1415927f;
  for (int attempt = 0; attempt < 2; ++attempt) {
    D3DXVECTOR3 hit;
    const D3DXVECTOR3 from = firstPos + D3DXVECTOR3(0, 10, 0), to = firstPos - D3DXVECTOR3(0, depth, 0);
    if (CallService(g_App.physics.rayCastClosest, from, to, 131, &hit)) {
      p.position = hit;
      CallService(g_App.entity.setEntityPositionByIndex, personIndex, hit);
      return;
    }
  }
}

void PersAnimController::RecoverFromRagdoll() {
  if (!person || !model || !recoverActive) return;
  Person& p = *person;
  if (p.dead || !p.ragdollBuilt || p.ragdollMode != 1) return;
  Model& m = *model;
  const uint32_t n = std::min(m.boneCount, boneCapacity);
  D3DXVECTOR3 mn(1e8f, 1e8f, 1e8f), mx(-1e8f, -1e8f, -1e8f);
  std::vector<D3DXMATRIX>& ragdoll = ragdollMatrices;
  // The bodies relative to the person's position.
  const int32_t index = personIndex;
  const D3DXVECTOR3 at = p.position;
  const int32_t root = m.boneOrder.empty() ? -1 : m.boneOrder[0];
  if (root >= 0 && uint32_t(root) < n) ragdoll[size_t(root)] = m.bones[size_t(root)].bindMatrix;
  RagdollPose(m, n, ragdoll,
              [index, at](int32_t b, D3DXMATRIX& out) {
                if (!g_App.ragdoll.ragdollBoneMatrix || !g_App.ragdoll.ragdollBoneMatrix(index, b, &out)) return false;
                out._41 -= at.x, out._42 -= at.y, out._43 -= at.z;
                return true;
              },
              mn, mx);
  const bool atOrigin = p.position.x == 0 && p.position.y == 0 && p.position.z == 0;
  if (recoverFraction == 0 && atOrigin) {
    // The placement reads the ragdoll's pose from the world matrices.
    worldMatrices.swap(ragdoll);
    PlaceFromRagdoll(200);
    worldMatrices.swap(ragdoll);
  }
  if (recoverFraction < 1.0f) {
    for (uint32_t i = 0; i < n; ++i) {
      D3DXQUATERNION q, mixed;
      D3DXQuaternionRotationMatrix(&q, &ragdoll[i]);
      D3DXQuaternionNormalize(&q, &q);
      D3DXQuaternionSlerp(&mixed, &q, &poseRotations[i], recoverFraction);
      poseRotations[i] = mixed;
      D3DXVECTOR3 pos;
      const D3DXVECTOR3 from = Translation(ragdoll[i]);
      D3DXVec3Lerp(&pos, &from, &posePositions[i], recoverFraction);
      posePositions[i] = pos;
      D3DXMatrixRotationQuaternion(&worldMatrices[i], &mixed);
      SetTranslation(worldMatrices[i], pos);
    }
  }
  ComputeSkinMatrices();
  if (recoverFraction < 1.0f && p.position.x == 0 && p.position.y == 0 && p.position.z == 0) PlaceFromRagdoll(100);
  recoverFraction = std::min(1.0f, recoverFraction + FrameStep * recoverRate);
  p.boxMin = mn;
  p.boxMax = mx;
}

// ---- models hung on bones ------------------------------------------------------------

void PersAnimController::DrawAttachedModels(bool mainView) {
  if (!model || !person) return;
  Person& p = *person;
  const Model& m = *model;
  const uint32_t n = std::min(m.boneCount, boneCapacity);
  const AnimationSet* set = PersonAnimSet(p);
  const bool main = personIndex == MainHeroIndex;
  // The bone that holds the weapon (as the held items hang it).
  const int32_t weaponBone = main ? m.rightHandBone
                             : p.holdMode == 1 ? m.leftHandBone
                             : p.holdMode == 2 ? m.rootBone
                                               : m.rightHandBone;
  // The right hand goes first while its weapon fires (event code 9).
  const bool handFirst = p.lastEventCode == 9 && m.rightHandBone >= 0;
  for (int32_t step = handFirst ? -1 : 0; step < int32_t(n); ++step) {
    const int32_t b = step < 0 ? m.rightHandBone : step;
    if (handFirst && step >= 0 && b == m.rightHandBone) continue;  // drawn once, first
    if (b < 0 || b >= 128 || uint32_t(b) >= n) continue;
    Model* attached = GetModel(p.attachedModels[b]);
    if (!attached) continue;
    const uint8_t role = m.bones[size_t(b)].role;
    if (main && !SlowMo && (role == ROLE_HEAD || role == ROLE_NECK)) continue;
    if (mainView) {
      // The attached model's own motion advances like a motion track.
      const float stored = p.attachmentMotion[b];
      const uint32_t motion = stored >= 0 && stored < float(MOTION_COUNT) ? uint32_t(stored) : NO_MOTION;
      const AnimationSet& own = attached->ownAnimSet;
      if (const MotionEntry* e = FindMotion(&own, motion)) {
        float f = p.attachmentFrame[b] + FrameStep * e->rate;
        uint32_t next = motion;
        if (f > e->lastFrame) {
          if (e->loopFrame >= 0) {
            f = e->loopFrame;
          } else if (const MotionEntry* ne = FindMotion(&own, uint32_t(e->nextOffset))) {
            next = uint32_t(e->nextOffset);
            f = ne->firstFrame;
          }
        }
        if (own.frameCount > 0 && f >= float(own.frameCount)) f = float(own.frameCount) - 1;
        p.attachmentFrame[b] = f;
        p.attachmentMotion[b] = float(next);
      }
    }
    // Offset, angles and scale of the bone's track.
    D3DXVECTOR3 offset(0, 0, 0), angles(0, 0, 0);
    float scale = 100;
    const AnimTrack* t = nullptr;
    if (p.usesSharedAnimSet && set) {
      for (const AnimTrack& at : set->tracks)
        if (at.boneName.size() == m.bones[size_t(b)].name.size() &&
            strcasecmp(at.boneName.c_str(), m.bones[size_t(b)].name.c_str()) == 0) {
          t = &at;
          break;
        }
    } else if (set && size_t(b) < set->tracks.size()) {
      t = &set->tracks[size_t(b)];
    }
    if (t) {
      offset = t->referenceA;
      angles = t->referenceB;
      if (t->referenceC.x != 0) scale = t->referenceC.x;
    }
    // The weapon in hand sits where the person's weapon placement puts it.
    D3DXVECTOR3 scales(scale * 0.01f, scale * 0.01f, scale * 0.01f);
    if (b == weaponBone && p.handSlots[2][0] > 0)
      if (const HeldWeaponPlacement* w = WeaponPlacementOf(personIndex)) {
        offset += w->offset;
        angles += w->rotation;
        scales.x *= 1 + w->scaleMinusOne.x;
        scales.y *= 1 + w->scaleMinusOne.y;
        scales.z *= 1 + w->scaleMinusOne.z;
      }
    D3DXMATRIX rx, ry, rz, r1, rot, sc, tr, st, m1, world;
    D3DXMatrixRotationX(&rx, angles.x * DEG);
    D3DXMatrixRotationY(&ry, angles.y * DEG);
    D3DXMatrixRotationZ(&rz, angles.z * DEG);
    D3DXMatrixMultiply(&r1, &rx, &ry);
    D3DXMatrixMultiply(&rot, &r1, &rz);
    D3DXMatrixScaling(&sc, scales.x, scales.y, scales.z);
    D3DXMatrixTranslation(&tr, offset.x, offset.y, offset.z);
    D3DXMatrixMultiply(&st, &sc, &tr);
    D3DXMatrixMultiply(&m1, &rot, &st);
    D3DXMatrixMultiply(&world, &m1, &worldMatrices[size_t(b)]);
    // Kept in the person's frame for its projected shadow.
    if (model->attachmentMatrix.size() < n) model->attachmentMatrix.resize(n);
    model->attachmentMatrix[size_t(b)] = world;
    world._41 += p.position.x, world._42 += p.position.y, world._43 += p.position.z;
    // The item in the main hero's hand, for the player behavior.
    if (main && mainView && b == m.rightHandBone) CallService(g_App.entity.playerSetHeldItem, p.attachedModels[b], world);
    CallService(g_App.personsWorld.renderAttachedModel, p.attachedModels[b], world, personIndex);
  }
}
