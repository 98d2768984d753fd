// Skinning on the processor and the small bone queries.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "persons/AnimationSet.h"
#include "persons/Model.h"
#include "persons/Persons.h"
#include "persons/World/ModelRender.h"

// Null counts as switched on: the full write is used while this is null or points to a non-zero
// value, and only a pointer to 0 selects the writes that leave the fourth floats alone.
int32_t* SkinSseFlag = nullptr;

namespace {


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

// A record is 8 floats (position, normal) or, with Bump, 16 (tangentsA from float 8, tangentsB
// from float 12). The destination needs room for one record per position, and `normals` must be as
// long as `positions` because it is read without a check. A vertex present in both loops ends up
// with the single-bone result, as that loop runs last.
template <bool Full, bool Bump>
void Skin(const Model& m, uint8_t* dst, const D3DXMATRIX* mats) {
  constexpr size_t stride = Bump ? 64 : 32;
  const size_t slots = m.positions.size();
  // When either tangent array is too short, the 64-byte stride stays and floats 8 to 15 keep what
  // they held.
  const bool hasTangents = Bump && m.tangentsA.size() >= slots && m.tangentsB.size() >= slots;
  // Directions: x, y, z of (d, 0) x m; the full write stores w = 0 (the
  // matrices are affine).
  auto dir = [](const Vec4f& d, const D3DXMATRIX& mat, float* out) {
    const float x = d.x * mat._11 + d.y * mat._21 + d.z * mat._31;
    const float y = d.x * mat._12 + d.y * mat._22 + d.z * mat._32;
    const float z = d.x * mat._13 + d.y * mat._23 + d.z * mat._33;
    out[0] = x, out[1] = y, out[2] = z;
    if (Full) out[3] = 0;
  };
  auto dirs = [&](size_t v, const D3DXMATRIX& mat, float* rec) {
    dir(m.normals[v], mat, rec + 4);
    if (hasTangents) dir(m.tangentsA[v], mat, rec + 8), dir(m.tangentsB[v], mat, rec + 12);
  };
  // Vertices with several influences: the weighted sum of the positions, the
  // directions of the heaviest bone. Influences of bones beyond the model
  // are skipped.
  const uint16_t* influenceBones = m.skinBones.data();
  const float* weights = m.skinWeights.data();
  for (const Model::SkinEntry& e : m.skinEntries) {
    const size_t v = e.vertex;
    if (v >= slots) continue;
    float* rec = reinterpret_cast<float*>(dst + v * stride);
    const Vec4f& p = m.positions[v];
    float sum[4] = {0, 0, 0, 0};
    for (uint32_t i = e.first, end = e.first + e.count; i < end; ++i) {
      const D3DXMATRIX& mat = mats[influenceBones[i]];
      const float w = weights[i];
      // The translation row is added inside the weighting. The weights are used as given, so they
      // should add up to 1: x of 10 at weight 0.75 and 20 at 0.25 gives 7.5 + 5 = 12.5.
      sum[0] += w * (p.x * mat._11 + p.y * mat._21 + p.z * mat._31 + mat._41);
      sum[1] += w * (p.x * mat._12 + p.y * mat._22 + p.z * mat._32 + mat._42);
      sum[2] += w * (p.x * mat._13 + p.y * mat._23 + p.z * mat._33 + mat._43);
      if (Full) sum[3] += w * (p.x * mat._14 + p.y * mat._24 + p.z * mat._34 + mat._44);
    }
    rec[0] = sum[0], rec[1] = sum[1], rec[2] = sum[2];
    if (Full) rec[3] = sum[3];
    // An entry left without influences has no bone to turn its directions; its position has been
    // written as zeros.
    if (e.count > 0) dirs(v, mats[influenceBones[e.first]], rec);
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

// Flattens the weight lists once: the skinning then reads three plain arrays.
// Influences of bones beyond the model are left out here.
void FlattenWeights(const Model& cm) {
  // The flattened arrays are a cache written through a const reference, so the model must not be a
  // truly const object, and its first skinning must not run on two threads at once.
  Model& m = const_cast<Model&>(cm);
  // Filled entries mark the work as done; weight lists changed afterwards are not picked up while
  // the entries remain.
  if (!m.skinEntries.empty() || m.weightLists.empty()) return;
  m.skinEntries.reserve(m.weightLists.size());
  for (const VertexWeights& w : m.weightLists) {
    // `first` is the offset into the shared bone and weight arrays: lists of 2 and 3 valid
    // influences start at 0 and 2.
    Model::SkinEntry e{w.vertex, 0, uint32_t(m.skinBones.size())};
    const size_t n = std::min<size_t>(w.count, std::min(w.bones.size(), w.weights.size()));
    for (size_t i = 0; i < n; ++i) {
      // Dropping a bone keeps the order of the rest. With 5 bones, the list {9, 2} becomes {2},
      // and bone 2 then turns the directions.
      if (w.bones[i] >= m.boneCount) continue;
      // The heaviest valid influence stays first: it turns the directions.
      m.skinBones.push_back(w.bones[i]);
      m.skinWeights.push_back(w.weights[i]);
      ++e.count;
    }
    m.skinEntries.push_back(e);
  }
}

}  // namespace

// Writes 32-byte records; `matrices` must hold a matrix for every bone index below the model's
// boneCount.
void SkinModelVertices(const Model& model, void* destination, const D3DXMATRIX* matrices) {
  if (!destination || !matrices) return;
  FlattenWeights(model);
  if (FullWrite())
    Skin<true, false>(model, static_cast<uint8_t*>(destination), matrices);
  else
    Skin<false, false>(model, static_cast<uint8_t*>(destination), matrices);
}

// Same contract as SkinModelVertices, but with 64-byte records that have room for the tangents.
void SkinModelVerticesBump(const Model& model, void* destination, const D3DXMATRIX* matrices) {
  if (!destination || !matrices) return;
  FlattenWeights(model);
  if (FullWrite())
    Skin<true, true>(model, static_cast<uint8_t*>(destination), matrices);
  else
    Skin<false, true>(model, static_cast<uint8_t*>(destination), matrices);
}

// Gives the index of the first track whose bone name matches regardless of case, or -1. The length
// comparison rejects most names cheaply.
int32_t FindMeshByName(const char* name, const AnimationSet* set) {
  if (!name || !set) return -1;
  const size_t len = std::strlen(name);
  for (size_t i = 0; i < set->tracks.size(); ++i) {
    const std::string& b = set->tracks[i].boneName;
    if (b.size() == len && strcasecmp(b.c_str(), name) == 0) return int32_t(i);
  }
  return -1;
}

// A bad bone index contributes the origin, so the result is the person's position; without a valid
// person the result stays in model space. Only the person's position is added, no rotation, and
// `out` must not be null.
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

// The model leads to its person, whose holdMode picks the bone; a null model, a missing person or
// another mode gives -1.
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
