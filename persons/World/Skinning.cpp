// Skinning on the processor and the small bone queries.
#include <cstring>
#include <strings.h>

#include "persons/AnimationSet.h"
#include "persons/Model.h"
#include "persons/Persons.h"
#include "persons/World/ModelRender.h"

int32_t* SkinSseFlag = nullptr;

namespace {

struct Vec4Out {
  float x, y, z, w;
};

// (v, w) x m, all four components.
inline void Transform4(const Vec4f& v, float w, const D3DXMATRIX& m, float* out) {
  out[0] = v.x * m._11 + v.y * m._21 + v.z * m._31 + w * m._41;
  out[1] = v.x * m._12 + v.y * m._22 + v.z * m._32 + w * m._42;
  out[2] = v.x * m._13 + v.y * m._23 + v.z * m._33 + w * m._43;
  out[3] = v.x * m._14 + v.y * m._24 + v.z * m._34 + w * m._44;
}
// x, y, z only; the fourth float keeps what it held.
inline void Transform3(const Vec4f& v, float w, const D3DXMATRIX& m, float* out) {
  out[0] = v.x * m._11 + v.y * m._21 + v.z * m._31 + w * m._41;
  out[1] = v.x * m._12 + v.y * m._22 + v.z * m._32 + w * m._42;
  out[2] = v.x * m._13 + v.y * m._23 + v.z * m._33 + w * m._43;
}

template <bool Full, bool Bump>
void Skin(const Model& m, uint8_t* dst, const D3DXMATRIX* mats) {
  constexpr size_t stride = Bump ? 64 : 32;
  const size_t slots = m.positions.size();
  const bool hasTangents = Bump && m.tangentsA.size() >= slots && m.tangentsB.size() >= slots;
  auto dirs = [&](size_t v, const D3DXMATRIX& mat, float* rec) {
    if (Full) {
      Transform4(m.normals[v], 0, mat, rec + 4);
      if (hasTangents) Transform4(m.tangentsA[v], 0, mat, rec + 8), Transform4(m.tangentsB[v], 0, mat, rec + 12);
    } else {
      Transform3(m.normals[v], 0, mat, rec + 4);
      if (hasTangents) Transform3(m.tangentsA[v], 0, mat, rec + 8), Transform3(m.tangentsB[v], 0, mat, rec + 12);
    }
  };
  // Vertices with several influences: the weighted sum of the positions, the
  // directions of the heaviest bone.
  for (const VertexWeights& e : m.weightLists) {
    const size_t v = e.vertex;
    if (v >= slots || e.count == 0) continue;
    float* rec = reinterpret_cast<float*>(dst + v * stride);
    float sum[4] = {0, 0, 0, 0};
    const uint16_t n = std::min<uint16_t>(e.count, uint16_t(std::min(e.bones.size(), e.weights.size())));
    for (uint16_t i = 0; i < n; ++i) {
      if (e.bones[i] >= m.boneCount) continue;
      float t[4];
      Transform4(m.positions[v], 1, mats[e.bones[i]], t);
      const float w = e.weights[i];
      sum[0] += w * t[0], sum[1] += w * t[1], sum[2] += w * t[2], sum[3] += w * t[3];
    }
    rec[0] = sum[0], rec[1] = sum[1], rec[2] = sum[2];
    if (Full) rec[3] = sum[3];
    if (e.bones[0] < m.boneCount) dirs(v, mats[e.bones[0]], rec);
  }
  // Vertices bound to one bone.
  const size_t bones = std::min<size_t>(m.boneCount, m.bones.size());
  for (size_t b = 0; b < bones; ++b) {
    const D3DXMATRIX& mat = mats[b];
    for (uint16_t v : m.bones[b].list) {
      if (v >= slots) continue;
      float* rec = reinterpret_cast<float*>(dst + size_t(v) * stride);
      if (Full)
        Transform4(m.positions[v], 1, mat, rec);
      else
        Transform3(m.positions[v], 1, mat, rec);
      dirs(v, mat, rec);
    }
  }
}

bool FullWrite() { return !SkinSseFlag || *SkinSseFlag != 0; }

}  // namespace

void SkinModelVertices(const Model& model, void* destination, const D3DXMATRIX* matrices) {
  if (!destination || !matrices) return;
  if (FullWrite())
    Skin<true, false>(model, static_cast<uint8_t*>(destination), matrices);
  else
    Skin<false, false>(model, static_cast<uint8_t*>(destination), matrices);
}

void SkinModelVerticesBump(const Model& model, void* destination, const D3DXMATRIX* matrices) {
  if (!destination || !matrices) return;
  if (FullWrite())
    Skin<true, true>(model, static_cast<uint8_t*>(destination), matrices);
  else
    Skin<false, true>(model, static_cast<uint8_t*>(destination), matrices);
}

int32_t FindMeshByName(const char* name, const AnimationSet* set) {
  if (!name || !set) return -1;
  const size_t len = std::strlen(name);
  for (size_t i = 0; i < set->tracks.size(); ++i) {
    const std::string& b = set->tracks[i].boneName;
    if (b.size() == len && strcasecmp(b.c_str(), name) == 0) return int32_t(i);
  }
  return -1;
}

D3DXVECTOR3* GetBoneWorldPos(D3DXVECTOR3* out, const Model& model, int32_t bone, int32_t person) {
  D3DXVECTOR3 p(0, 0, 0);
  if (bone >= 0 && size_t(bone) < model.boneMatrices.size()) {
    const D3DXMATRIX& m = model.boneMatrices[size_t(bone)];
    p = D3DXVECTOR3(m._41, m._42, m._43);
  }
  if (const Person* who = GetPerson(person)) p += D3DXVECTOR3(who->position.x, who->position.y, who->position.z);
  *out = p;
  return out;
}

int32_t GetPersonHoldBone(const Model* model) {
  if (!model) return -1;
  const Person* p = GetPerson(model->personIndex);
  if (!p) return -1;
  switch (p->holdMode) {
    case 0: return model->rightHandBone;
    case 1: return model->leftHandBone;
    case 2: return model->rootBone;
    default: return -1;
  }
}
