// The pose of a model from its two motion tracks (with their blends and
// fades), the bone roles, the hiding of person parts, the bone hierarchy under
// the root matrix, the skinning matrices and bounds, the pose sharing with the
// person's entity, and the models hung on its bones.
#include <algorithm>
#include <cmath>

#include "Misc/FrameTime.h"
#include "Misc/Services.h"
#include "Render/Camera.h"
#include "persons/AnimationSets.h"
#include "persons/Bones.h"
#include "persons/Model.h"
#include "persons/Person.h"
#include "persons/Persons.h"
#include "PersonsWorld/ModelRender.h"
#include "PersonsWorld/WorldServices.h"

namespace {

// One sampled pose of a bone: a rotation and a translation. The defaults are the identity, and the
// samplers below write into it only once all their key lookups have succeeded.
struct Key {
  D3DXQUATERNION q{0, 0, 0, 1};
  D3DXVECTOR3 p{0, 0, 0};
};

// Looks a frame up in two steps: the frame gives an entry of the list, and that entry is the
// number of a key in a pool of `count` keys. Both are range checked, so a negative entry means no
// key; `out` may hold an unusable number when the result is false.
bool KeyAt(const std::vector<int32_t>& list, int frame, size_t count, int32_t& out) {
  if (frame < 0 || size_t(frame) >= list.size()) return false;
  out = list[size_t(frame)];
  return out >= 0 && size_t(out) < count;
}

// A frame at or beyond the last one is read at the last one.
float ClampFrame(float f, uint32_t n) {
  // The test uses the rounded-up frame because PoseAt also reads the next whole frame. With n =
  // 10, frame 8.5 stays (it reads 8 and 9), while 9.2 would read frame 10 and becomes 9.
  if (std::ceil(f) >= float(n)) f = float(n) - 1;
  // The negated comparison also turns a NaN into 0, as well as the -1 that n = 0 gives above.
  if (!(f >= 0)) f = 0;
  return f;
}

// The keys of a track at frame f, mixed between the whole frames around it.
bool PoseAt(const AnimationSet& s, const AnimTrack& t, float f, Key& out) {
  if (!t.present) return false;
  // On a whole frame both numbers are equal and the fraction is 0, so the last frame can be read
  // without a following one.
  const int f0 = int(std::floor(f)), f1 = int(std::ceil(f));
  int32_t r0, r1, p0, p1;
  if (!KeyAt(t.rotationKeyIndex, f0, s.rotationKeys.size(), r0) ||
      !KeyAt(t.rotationKeyIndex, f1, s.rotationKeys.size(), r1) ||
      !KeyAt(t.positionKeyIndex, f0, s.positionKeys.size(), p0) ||
      !KeyAt(t.positionKeyIndex, f1, s.positionKeys.size(), p1))
    return false;
  const float frac = f - float(f0);
  D3DXQuaternionSlerp(&out.q, &s.rotationKeys[size_t(r0)], &s.rotationKeys[size_t(r1)], frac);
  D3DXVec3Lerp(&out.p, &s.positionKeys[size_t(p0)], &s.positionKeys[size_t(p1)], frac);
  return true;
}

// The keys of two whole frames mixed by a fraction (a blend between motions).
bool BlendAt(const AnimationSet& s, const AnimTrack& t, float from, float to, float fraction, Key& out) {
  // The two frames may lie far apart in the motion. With from = 3.7, to = 12.2 and fraction 0.25
  // the result is a quarter of the way from frame 3 to frame 12, and the frames between them are
  // never read.
  if (!t.present) return false;
  const uint32_t n = s.frameCount;
  from = ClampFrame(from, n), to = ClampFrame(to, n);
  const int a = int(from), b = int(to);  // truncated, not interpolated
  int32_t r0, r1, p0, p1;
  if (!KeyAt(t.rotationKeyIndex, a, s.rotationKeys.size(), r0) ||
      !KeyAt(t.rotationKeyIndex, b, s.rotationKeys.size(), r1) ||
      !KeyAt(t.positionKeyIndex, a, s.positionKeys.size(), p0) ||
      !KeyAt(t.positionKeyIndex, b, s.positionKeys.size(), p1))
    return false;
  D3DXQuaternionSlerp(&out.q, &s.rotationKeys[size_t(r0)], &s.rotationKeys[size_t(r1)], fraction);
  D3DXVec3Lerp(&out.p, &s.positionKeys[size_t(p0)], &s.positionKeys[size_t(p1)], fraction);
  return true;
}

// The local matrix of an animated bone; false leaves the rest matrix.
bool AnimatedLocal(const Model& m, const ModelBone& bone, const AnimationSet& set, int32_t track, D3DXMATRIX& local) {
  // Every false return comes before `local` is written, so the caller's bind matrix survives a
  // missing track or key.
  if (track < 0 || size_t(track) >= set.tracks.size() || set.frameCount == 0) return false;
  const AnimTrack& at = set.tracks[size_t(track)];
  // The bone's flag picks which of the two motions drives it, so the two parts of a body can play
  // different frames of the same set.
  const bool upper = bone.trackFlag != 0;
  const MotionTrack* t = upper ? m.trackB : m.trackA;
  const MotionTrack* fade = upper ? m.fadeTrackB : m.fadeTrackA;
  if (!t) return false;
  Key k;
  // A fade goes before a blend when both are set. Without a fade track the fading flag is ignored
  // and the cases below decide.
  if (t->fading && fade) {
    Key a, b;
    if (!PoseAt(set, at, ClampFrame(t->frame, set.frameCount), a)) return false;
    float ff = fade->frame;
    if (!(ff >= 0)) ff = 0;
    if (!PoseAt(set, at, ff, b)) return false;
    // The mix runs from the fade track's pose at fraction 0 to the track's own pose at fraction 1.
    D3DXQuaternionSlerp(&k.q, &b.q, &a.q, t->fadeFraction);
    k.p = b.p + (a.p - b.p) * t->fadeFraction;
  } else if (t->blending) {
    if (!BlendAt(set, at, t->blendFrom, t->blendTo, t->blendFraction, k)) return false;
  } else if (!PoseAt(set, at, ClampFrame(t->frame, set.frameCount), k)) {
    return false;
  }
  // The rotation call fills the whole matrix, so the translation has to be written after it.
  D3DXMatrixRotationQuaternion(&local, &k.q);
  local._41 = k.p.x, local._42 = k.p.y, local._43 = k.p.z;
  return true;
}

// Replaces `local` by r * local. Vectors are rows here, so `r` acts first, in the bone's own axes,
// and the bone's translation stays as it was.
void Before(D3DXMATRIX& local, const D3DXMATRIX& r) {
  D3DXMATRIX out;
  D3DXMatrixMultiply(&out, &r, &local);
  local = out;
}

// Adds the turn that the model's angles give to a bone with this role, on top of its animated or
// bind matrix. Roles without a case leave the matrix alone.
void ApplyRole(Model& m, int32_t boneIndex, uint8_t role, D3DXMATRIX& local) {
  D3DXMATRIX r;
  switch (role) {
    case 1:
      Before(local, *D3DXMatrixRotationX(&r, m.role1Pitch));
      m.role1Bone = boneIndex;
      break;
    case 10: Before(local, *D3DXMatrixRotationYawPitchRoll(&r, m.yaw, m.pitch, m.roll)); break;
    case 11: Before(local, *D3DXMatrixRotationY(&r, m.yaw)); break;
    case 12: {
      const D3DXVECTOR3 z(0, 0, 1);
      D3DXVECTOR3 axis;
      // The axis is read from the matrix before the pitch below changes it.
      D3DXVec3TransformNormal(&axis, &z, &local);
      D3DXMATRIX px, out;
      D3DXMatrixRotationX(&px, m.axisPitch);
      // This product is the other way round from Before: the pitch acts after the bone's matrix
      // and so turns its translation too.
      D3DXMatrixMultiply(&out, &local, &px);
      local = out;
      // A matrix that flattens z gives a zero axis, about which no rotation can be built.
      if (D3DXVec3LengthSq(&axis) > 0) Before(local, *D3DXMatrixRotationAxis(&r, &axis, m.axisTurn));
      break;
    }
    case 19: Before(local, *D3DXMatrixRotationYawPitchRoll(&r, 0, m.pitch, 0)); break;
    case 20: Before(local, *D3DXMatrixRotationYawPitchRoll(&r, 0, m.yaw, 0)); break;
    case 21: Before(local, *D3DXMatrixRotationYawPitchRoll(&r, m.yaw2, m.pitch2, m.roll2)); break;
    case 22: Before(local, *D3DXMatrixRotationYawPitchRoll(&r, m.yaw3, m.pitch3, m.roll3)); break;
    default: break;
  }
}

// The hide flag of a person for a bone role 1 to 9.
bool RoleHidden(const Person& p, uint8_t role) {
  // hideRoles holds roles 4, 5, 3, 2, 8, 9, 6, 7 in this order.
  static const int order[10] = {-1, -1, 3, 2, 0, 1, 6, 7, 4, 5};
  if (role == 1) return p.hideRole1 != 0;
  // The first two entries of the table are -1 and must not be used as an index. Role 2, for
  // example, reads hideRoles[3].
  if (role < 2 || role > 9) return false;
  return p.hideRoles[order[role]] != 0;
}

// Steps a running blend by the frame time. At rate 0.25 and a step of 1 it ends on the fourth
// call, and the track then continues from the blend's target frame.
void AdvanceBlend(MotionTrack* t, const MotionTrack* other) {
  if (!t || !t->blending) return;
  t->blendFraction += FrameStep * t->blendRate;
  if (t->blendFraction >= 1.0f) {
    t->blending = 0;
    t->frame = other ? other->blendTo : t->blendTo;
  }
}

}  // namespace

// Poses the bones in boneOrder, which must list a parent before its children, because a child
// multiplies by the parent matrix written earlier in this call. The result is true just for
// drawMode 0; in the other modes the matrices, bounds and blends are still brought up to date.
bool PoseModel(Model& m) {
  const uint32_t n = std::min<uint32_t>(m.boneCount, uint32_t(m.bones.size()));
  if (m.boneMatrices.size() < n) m.boneMatrices.resize(n);
  D3DXMATRIX turn, root;
  D3DXMatrixRotationY(&turn, m.baseYaw + m.yawOffset);
  D3DXMatrixMultiply(&root, &m.orientation, &turn);
  m.shadowYaw = 4.712389f;
  // The box starts inside out so that the first bone sets it. If no bone is posed the two corners
  // cancel out and the centre below becomes the model's position.
  D3DXVECTOR3 mn(1e8f, 1e8f, 1e8f), mx(-1e8f, -1e8f, -1e8f);
  const AnimationSet* set = &m.ownAnimSet;
  if (m.useSharedAnimSet) set = GetAnimationSet(m.sharedAnimSet);
  const Person* person = GetPerson(m.personIndex);
  const size_t order = std::min(m.boneOrder.size(), size_t(n));
  for (size_t i = 0; i < order; ++i) {
    const int32_t b = m.boneOrder[i];
    if (b < 0 || uint32_t(b) >= n) continue;
    ModelBone& bone = m.bones[size_t(b)];
    int32_t track = b;
    // In a shared set the bone numbers mean nothing without a remap, so the bone then keeps its
    // bind matrix. Each remap set has 128 entries: set 2, bone 5 reads entry 261.
    if (m.useSharedAnimSet)
      track = m.boneRemap ? m.boneRemap[size_t(m.boneRemapSet) * 128 + size_t(b)] : -1;
    else if (m.boneRemap)
      track = m.boneRemap[size_t(m.boneRemapSet) * 128 + size_t(b)];
    D3DXMATRIX local = bone.bindMatrix;
    if (track >= 0 && set) AnimatedLocal(m, bone, *set, track, local);
    ApplyRole(m, b, bone.role, local);
    // A zero scale pulls the bone's vertices into one point. Its child bones multiply by this
    // matrix, so everything hung below a hidden bone collapses with it.
    if (m.personBound == 0 && m.isPerson && person && RoleHidden(*person, bone.role)) {
      D3DXMATRIX zero;
      D3DXMatrixScaling(&zero, 0, 0, 0);
      local = zero;
    }
    if (m.isPerson || m.personBound == 1) bone.currentMatrix = local;
    const D3DXMATRIX* parent = &root;
    // The first bone in the order hangs on the root matrix whatever its parentIndex says.
    if (i != 0 && bone.parentIndex >= 0 && uint32_t(bone.parentIndex) < n)
      parent = &m.boneMatrices[size_t(bone.parentIndex)];
    D3DXMatrixMultiply(&m.boneMatrices[size_t(b)], &local, parent);
    const D3DXMATRIX& w = m.boneMatrices[size_t(b)];
    // The bounds enclose the bone origins, not the vertices, and are taken before the carrier's
    // matrix is applied.
    mn.x = std::min(mn.x, w._41), mn.y = std::min(mn.y, w._42), mn.z = std::min(mn.z, w._43);
    mx.x = std::max(mx.x, w._41), mx.y = std::max(mx.y, w._42), mx.z = std::max(mx.z, w._43);
    if (m.skinMatrices) {
      D3DXMatrixMultiply(&m.skinMatrices[b], &bone.offsetMatrix, &w);
      if (m.hasCarrier) {
        D3DXMATRIX c;
        D3DXMatrixMultiply(&c, &m.skinMatrices[b], &m.carrierMatrix);
        m.skinMatrices[b] = c;
      }
    }
  }
  // The carrier is applied to the bone matrices in a second loop, since children read their
  // parents' matrices during the first one and would otherwise get the carrier twice.
  if (m.hasCarrier)
    for (size_t i = 0; i < order; ++i) {
      const int32_t b = m.boneOrder[i];
      if (b < 0 || uint32_t(b) >= n) continue;
      D3DXMATRIX c;
      D3DXMatrixMultiply(&c, &m.boneMatrices[size_t(b)], &m.carrierMatrix);
      m.boneMatrices[size_t(b)] = c;
    }
  m.boundsMin = mn, m.boundsMax = mx;
  // Blends, trackB first; trackA ends on trackB's target.
  const bool same = m.trackA == m.trackB;
  AdvanceBlend(m.trackB, nullptr);
  // When trackA's blend ends it jumps to trackB's target frame, so both parts go on from the same
  // frame. A model with one track for both uses that track's own target.
  AdvanceBlend(m.trackA, same ? nullptr : m.trackB);
  if (m.personBound == 0 && m.sharePose && person && n > 0) {
    const D3DXVECTOR3 at(person->position.x, person->position.y, person->position.z);
    CallService(g_App.entity.entityBonePalette, m.personIndex, m.boneMatrices.data(), n,
                m.poseLink == 1 ? &at : nullptr);
  }
  // Mode 3 stops here: the pose has been shared, but neither the ragdoll step nor the new centre
  // follows.
  if (m.drawMode == 3) return false;
  if (m.poseLink == 2 && m.personBound == 0)
    CallOwner(g_App.ragdoll.updatePersonBonesFromRagdoll, "ragdoll.updatePersonBonesFromRagdoll", m.personIndex);
  // A carried model keeps the centre DrawModelAttachments gave it, so it is lit from the same
  // point as its carrier.
  if (!m.hasCarrier && m.personBound != 1) m.centre = (m.boundsMin + m.boundsMax) * 0.5f + m.position;
  if (m.drawMode == 1 || m.drawMode == 2) return false;
  // The attached models are drawn completely at this point, before the carrier's own triangles.
  if (m.hasAttachments) DrawModelAttachments(m);
  return m.drawMode == 0;
}

// Draws the models hung on the bones of `c` with its finished bone matrices. The settings written
// below stay on the attached record after the draw, except drawMode and bumpMapped.
void DrawModelAttachments(Model& c) {
  if (!c.attachedModels) return;
  const uint32_t n = std::min<uint32_t>(c.boneCount, uint32_t(c.boneMatrices.size()));
  if (c.attachmentMatrix.size() < n) c.attachmentMatrix.resize(n);
  const Person* person = GetPerson(c.personIndex);
  const bool handFirst = c.personBound == 0 && c.hasCarrier == 0 && person && person->baseKind == 9 &&
                         c.rightHandBone >= 0 && uint32_t(c.rightHandBone) < n;
  const AnimationSet* shared = c.useSharedAnimSet ? GetAnimationSet(c.sharedAnimSet) : nullptr;
  int32_t holdBone = -1;
  if (person) holdBone = GetPersonHoldBone(&c);
  // Step -1 stands for the right hand, drawn ahead of the other bones; the loop skips that bone
  // when it comes round again.
  for (int32_t step = handFirst ? -1 : 0; step < int32_t(std::min<uint32_t>(n, 128)); ++step) {
    const int32_t b = step < 0 ? c.rightHandBone : step;
    if (handFirst && step >= 0 && b == c.rightHandBone) continue;
    Model* a = GetModel(c.attachedModels[b]);
    // A model attached to itself would recurse without end.
    if (!a || a == &c) continue;
    if (g_Camera.viewFlag == 1 && c.attachmentFrame && c.attachmentMotion) {
      // The attached model is posed from the carrier's tracks: its own frame
      // is not used and is kept at 0.
      c.attachmentFrame[b] = 0;
    }
    const AnimTrack* t = nullptr;
    if (c.useSharedAnimSet) {
      const int32_t k = FindMeshByName(c.bones[size_t(b)].name.c_str(), shared);
      if (k < 0) continue;
      t = &shared->tracks[size_t(k)];
    } else if (size_t(b) < c.ownAnimSet.tracks.size()) {
      t = &c.ownAnimSet.tracks[size_t(b)];
    }
    D3DXMATRIX local, att;
    BoneAttachmentTransform(t, c, b == holdBone, &local);
    D3DXMatrixMultiply(&att, &local, &c.boneMatrices[size_t(b)]);
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    // An attached model with several bones applies `att` itself as its carrier matrix, so the
    // identity is stored for it.
    c.attachmentMatrix[size_t(b)] = a->boneCount == 1 ? att : id;
    // The attached model takes the carrier's placement and settings.
    D3DXMatrixIdentity(&a->orientation);
    // Keeps the nesting to one level: PoseModel does not go on to the attached model's own
    // attachments.
    a->hasAttachments = 0;
    a->hasCarrier = 1;
    a->carrierMatrix = att;
    a->yawOffset = 0;
    a->position = c.position;
    a->shadowCasting = 0;
    a->lit = 1;
    a->textureFrame = std::floor(c.textureFrame);
    a->textureFrame2 = std::floor(c.textureFrame2);
    a->centreAtCamera = 0;
    a->maxLights = c.maxLights;
    a->lightCache = c.lightCache;
    a->centre = c.centre;
    a->lightOcclusion = c.lightOcclusion;
    a->colourOverride = c.colourOverride;
    a->drawMode = c.drawMode;
    a->shadowViewProj = c.shadowViewProj;
    a->trackA = c.trackA;
    a->trackB = c.trackB;
    // Without fade tracks AnimatedLocal ignores the fading flag of the borrowed tracks.
    a->fadeTrackA = a->fadeTrackB = nullptr;
    a->personBound = 0;
    a->poseLink = 0;
    // The square of a reach of 200.
    a->lightReachSq = 40000.0f;
    a->boneRemap = nullptr;
    a->useSharedAnimSet = 0;
    a->toonFadeStart = 0;
    a->isPerson = 0;
    a->glowOnly = 0;
    a->brightness = 1;
    a->tint = 0;
    const uint8_t bump = a->bumpMapped;
    if (!c.bumpPermission || c.colourOverride) a->bumpMapped = 0;
    RenderModelInstance(*a);
    a->drawMode = 0;
    a->bumpMapped = bump;
  }
}
