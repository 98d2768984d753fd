/*
 * Finds bones by name, ignoring case, and derives from the names what animation needs of a
 * skeleton: parent indices, an order with parents before children, a role for each bone and the
 * choice between two tracks. FindSceneRoot must run before AssignBoneRoles, which walks boneOrder
 * and relies on the parentIndex and trackFlag values set there. Both leave their results in the
 * Model. The collider corners and the attachment matrix are separate calculations that need
 * neither step.
 */
#include "persons/Bones.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "Platform/D3DXMath.h"
#include "persons/AnimationSet.h"
#include "persons/Model.h"

namespace {

bool SameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

struct RoleName {
  uint8_t role;
  const char* name;
};
// ROLE_GUN has no fixed name because its bone differs between models; AssignBoneRoles puts in the
// name it found for the model at hand.
const RoleName kRoles[] = {
    {ROLE_HEAD, "Bip01 Head"},         {ROLE_R_FOREARM, "Bip01 R Forearm"}, {ROLE_L_FOREARM, "Bip01 L Forearm"},
    {ROLE_L_HAND, "Bip01 L Hand"},     {ROLE_R_HAND, "Bip01 R Hand"},       {ROLE_L_FOOT, "Bip01 L Foot"},
    {ROLE_R_FOOT, "Bip01 R Foot"},     {ROLE_L_CALF, "Bip01 L Calf"},       {ROLE_R_CALF, "Bip01 R Calf"},
    {ROLE_NECK, "Bip01 Neck"},         {ROLE_GUN, nullptr},                 {ROLE_SPINE1, "Bip01 Spine1"},
    {ROLE_SPINE, "Bip01 Spine"},       {ROLE_L_UPPERARM, "Bip01 L UpperArm"}, {ROLE_R_UPPERARM, "Bip01 R UpperArm"},
    {ROLE_SPINE2, "Bip01 Spine2"},     {ROLE_PELVIS, "Bip01 Pelvis"},       {ROLE_FIRE_POINT, "Bone_Strelba"},
    {ROLE_MAIN_ROTOR, "Glavni_Vint_Bone11"}, {ROLE_TAIL_ROTOR, "Contr_Vint_Bone03"}, {ROLE_SPINE3, "Bip01 Spine3"},
};

}  // namespace

int32_t GetBoneIndex(const char* name, const Model& model) {
  if (!name) return -1;
  for (size_t i = 0; i < model.bones.size(); ++i)
    if (SameName(model.bones[i].name, name)) return int32_t(i);
  return -1;
}

int32_t FindBoneByParentName(const char* name, const Model& model) {
  if (!name) return -1;
  for (size_t i = 0; i < model.bones.size(); ++i)
    if (SameName(model.bones[i].parentName, name)) return int32_t(i);
  return -1;
}

int32_t FindBoneByName(const char* name, const Model* model) {
  if (!name || !model) return -1;
  // The length test makes this stricter than GetBoneIndex for a stored name with bytes after an
  // inner null: that one compares only up to the null, while here the sizes differ and the bone is
  // passed over.
  const size_t len = std::strlen(name);
  for (size_t i = 0; i < model->bones.size(); ++i) {
    const std::string& b = model->bones[i].name;
    if (b.size() == len && strncasecmp(b.c_str(), name, len) == 0) return int32_t(i);
  }
  return -1;
}

int32_t FindSceneRoot(Model& model) {
  const size_t count = model.bones.size();
  model.boneOrder.assign(count, 0);
  // Parent indices come from the names, whether or not a root is found, so
  // that nothing later follows a stale index.
  for (ModelBone& bone : model.bones) {
    bone.parentIndex = GetBoneIndex(bone.parentName.c_str(), model);
    bone.trackFlag = 1;
  }
  if (count > MESH_MAX_BONES) return -1;
  std::vector<bool> visited(count, false);

  const int32_t root = FindBoneByParentName("Scene Root", model);
  if (root < 0) return -1;
  model.boneOrder[0] = root;
  visited[size_t(root)] = true;
  if (count <= 1) return int32_t(count);

  // boneOrder serves as its own queue: `read` is the placed bone whose children are being looked
  // up, `write` the next free slot. If root 2 has children 0 and 1, the order becomes 2, 0, 1 and
  // the loop ends with write at 3.
  size_t read = 0, write = 1;
  int32_t current = root;
  for (;;) {
    const std::string& parent = model.bones[size_t(current)].name;
    for (size_t i = 0; i < count && write < count; ++i) {
      // The visited test keeps a bone from being placed twice when two bones share a name or the
      // parent names form a loop.
      if (visited[i] || !SameName(model.bones[i].parentName, parent.c_str())) continue;
      model.boneOrder[write++] = int32_t(i);
      visited[i] = true;
    }
    if (write == count) break;
    ++read;
    // Bones that no placed bone reaches are left out.
    if (read >= write) break;
    current = model.boneOrder[read];
  }
  return int32_t(count);
}

void AssignBoneRoles(Model& model) {
  const Model* m = &model;
  // Each of these fields is -1 when the model lacks the bone, so users must test before indexing.
  model.rightHandBone = FindBoneByName("Bip01 R Hand", m);
  model.leftHandBone = FindBoneByName("Bip01 L Hand", m);
  model.headBone = FindBoneByName("Bip01 Head", m);
  model.leftForearmBone = FindBoneByName("Bip01 L Forearm", m);
  model.rightForearmBone = FindBoneByName("Bip01 R Forearm", m);
  model.rightFootBone = FindBoneByName("Bip01 R Foot", m);
  model.leftFootBone = FindBoneByName("Bip01 L Foot", m);
  model.rootBone = FindBoneByName("Bip01", m);
  model.spineBone = FindBoneByName("Bip01 Spine", m);
  model.spine1Bone = FindBoneByName("Bip01 Spine1", m);
  model.neckBone = FindBoneByName("Bip01 Neck", m);
  model.pelvisBone = FindBoneByName("Bip01 Pelvis", m);

  // The gun bone is "Pulemet", or "Bone01" in a model without one.
  const char* gunBone = FindBoneByName("Pulemet", m) >= 0 ? "Pulemet" : "Bone01";
  for (ModelBone& bone : model.bones) {
    bone.role = ROLE_NONE;
    for (const RoleName& r : kRoles) {
      const char* name = r.name ? r.name : gunBone;
      if (bone.name.size() == std::strlen(name) && SameName(bone.name, name)) bone.role = r.role;
    }
  }

  // Track flags: the bones from the spine or the gun bone outwards follow
  // trackA (flag 0), except the "Bone L"/"Bone R" helpers; the rest trackB.
  model.singleTrack = model.spine1Bone < 0 ? 1 : 0;
  model.rootAdjust = D3DXMATRIX();
  // Walking in boneOrder settles a parent's flag before its children look at it, so a 0 set at
  // Spine1 passes to the neck and then the head. The loop only ever clears flags, which is why
  // FindSceneRoot must have set them to 1 first.
  for (size_t k = 0; k < model.boneOrder.size(); ++k) {
    ModelBone& bone = model.bones[size_t(model.boneOrder[k])];
    if (bone.role == ROLE_SPINE1 || bone.role == ROLE_GUN) {
      bone.trackFlag = 0;
      model.singleTrack = 0;
    } else if (k > 0 && bone.parentIndex >= 0 && size_t(bone.parentIndex) < model.bones.size() &&
               model.bones[size_t(bone.parentIndex)].trackFlag == 0 &&
               strncasecmp(bone.name.c_str(), "Bone L", 6) != 0 && strncasecmp(bone.name.c_str(), "Bone R", 6) != 0) {
      bone.trackFlag = 0;
    }
  }
}

// Corners are relative to the box centre, with x changing slowest and z fastest. Half extents (1,
// 2, 3) give (-1, -2, -3) as corner 0 and (1, -2, 3) as corner 5.
void ComputeColliderCorners(Model& model) {
  for (BoneCollider& c : model.colliders) {
    const D3DXVECTOR3 h = c.halfExtents;
    int i = 0;
    for (float sx : {-1.0f, 1.0f})
      for (float sy : {-1.0f, 1.0f})
        for (float sz : {-1.0f, 1.0f}) c.corners[size_t(i++)] = D3DXVECTOR3(sx * h.x, sy * h.y, sz * h.z);
  }
}

void BoneAttachmentTransform(const AnimTrack* track, const Model& model, bool holdBone, D3DXMATRIX* out) {
  constexpr float kDeg = 0.017453292f;
  D3DXVECTOR3 offset(0, 0, 0), angles(0, 0, 0);
  float scale = 100.0f;
  if (track) {
    offset = track->referenceA;
    angles = track->referenceB;
    if (track->referenceC.x != 0) scale = track->referenceC.x;
  }
  // Turns percent into a factor. The hold adjustment is added to the factor and not to the
  // percentage: 150 with an adjustment of 0.2 gives 1.7.
  D3DXVECTOR3 sc(scale * 0.01f, scale * 0.01f, scale * 0.01f);
  if (holdBone) {
    angles += D3DXVECTOR3(model.holdAdjust[0], model.holdAdjust[1], model.holdAdjust[2]);
    offset += D3DXVECTOR3(model.holdAdjust[3], model.holdAdjust[4], model.holdAdjust[5]);
    sc += D3DXVECTOR3(model.holdAdjust[6], model.holdAdjust[7], model.holdAdjust[8]);
  }
  D3DXMATRIX rx, ry, rz, s, t, rxy, r, rs;
  D3DXMatrixRotationX(&rx, angles.x * kDeg);
  D3DXMatrixRotationY(&ry, angles.y * kDeg);
  D3DXMatrixRotationZ(&rz, angles.z * kDeg);
  D3DXMatrixScaling(&s, sc.x, sc.y, sc.z);
  D3DXMatrixTranslation(&t, offset.x, offset.y, offset.z);
  // D3DX matrices act on row vectors, so the leftmost factor applies first: the rotations, then
  // the scale, then the offset. Coming last, the offset is neither turned nor scaled; an offset of
  // 10 stays 10 at 150 percent.
  D3DXMatrixMultiply(&rxy, &rx, &ry);
  D3DXMatrixMultiply(&r, &rxy, &rz);
  D3DXMatrixMultiply(&rs, &r, &s);
  D3DXMatrixMultiply(out, &rs, &t);
}
