// Skinning on the processor and the small bone queries.
#include <algorithm>
#include <cstring>
#include <strings.h>
#include <xmmintrin.h>

#include "Misc/SharedState.h"
#include "persons/AnimationSet.h"
#include "persons/Model.h"
#include "persons/Persons.h"
#include "PersonsWorld/ModelRender.h"

namespace {

// The plan of a model: each vertex by its last writer (weight entries first,
// then the bone lists, in file order), so that every vertex is written once.
// An entry of one influence at weight exactly 1 gives the same floats as
// its bone's list (1 x t + 0 is t), so it joins that list.
void BuildPlan(const Model& cm) {
  Model& m = const_cast<Model&>(cm);
  Model::SkinPlan& plan = m.skinPlan;
  if (plan.built) return;
  plan = Model::SkinPlan();
  plan.built = true;
  const size_t slots = m.positions.size();
  const uint32_t bones = uint32_t(std::min<size_t>(m.boneCount, m.bones.size()));
  // Writer of each vertex: -1 none, entry i as i, bone b as -2 - b.
  std::vector<int64_t> writer(slots, -1);
  for (size_t i = 0; i < m.weightLists.size(); ++i)
    if (m.weightLists[i].vertex < slots) writer[m.weightLists[i].vertex] = int64_t(i);
  for (uint32_t b = 0; b < bones; ++b)
    for (uint16_t v : m.bones[b].list)
      if (v < slots) writer[v] = -2 - int64_t(b);
  std::vector<std::vector<uint16_t>> perBone(bones);
  for (size_t v = 0; v < slots; ++v) {
    const int64_t w = writer[v];
    if (w == -1) continue;
    if (w < -1) {
      perBone[size_t(-2 - w)].push_back(uint16_t(v));
      continue;
    }
    const VertexWeights& list = m.weightLists[size_t(w)];
    Model::SkinEntry e{uint16_t(v), 0, uint32_t(plan.bones.size())};
    const size_t n = std::min<size_t>(list.count, std::min(list.bones.size(), list.weights.size()));
    for (size_t i = 0; i < n; ++i) {
      // Influences of bones beyond the model are left out; the heaviest
      // valid one stays first: it turns the directions.
      if (list.bones[i] >= m.boneCount || list.bones[i] >= bones) continue;
      plan.bones.push_back(list.bones[i]);
      plan.weights.push_back(list.weights[i]);
      ++e.count;
    }
    if (e.count == 1 && plan.weights.back() == 1.0f) {
      perBone[plan.bones.back()].push_back(uint16_t(v));
      plan.bones.pop_back();
      plan.weights.pop_back();
      continue;
    }
    plan.maxInfluences = std::max<uint32_t>(plan.maxInfluences, e.count);
    plan.entries.push_back(e);
  }
  plan.boneFirst.assign(bones + 1, 0);
  for (uint32_t b = 0; b < bones; ++b) {
    plan.boneFirst[b] = uint32_t(plan.oneBoneVertices.size());
    plan.oneBoneVertices.insert(plan.oneBoneVertices.end(), perBone[b].begin(), perBone[b].end());
  }
  plan.boneFirst[bones] = uint32_t(plan.oneBoneVertices.size());
}

// The two arithmetics of the skinning, x, y and z of (v, 1) x m for points
// and (v, 0) x m for directions, summed left to right as written (both give
// the same x, y, z):
// - Lanes (the "sse" write): four floats of each attribute at once, all four
//   stored (position w the weighted sum of the fourth column, direction w 0
//   for the affine skinning matrices);
// - Scalar: x, y and z stored, the fourth float of the record kept.
// The matrix is held in locals: nothing the skinning writes can change it.
struct Lanes {
  struct Mat {
    __m128 r0, r1, r2, r3;
    explicit Mat(const D3DXMATRIX& m)
        : r0(_mm_loadu_ps(&m._11)), r1(_mm_loadu_ps(&m._21)), r2(_mm_loadu_ps(&m._31)), r3(_mm_loadu_ps(&m._41)) {}
  };
  using Sum = __m128;
  static __m128 Dir(const Mat& m, const Vec4f& d) {
    const __m128 v = _mm_loadu_ps(&d.x);
    const __m128 xy =
        _mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(v, v, 0x00), m.r0), _mm_mul_ps(_mm_shuffle_ps(v, v, 0x55), m.r1));
    return _mm_add_ps(xy, _mm_mul_ps(_mm_shuffle_ps(v, v, 0xAA), m.r2));
  }
  static __m128 Point(const Mat& m, const Vec4f& p) { return _mm_add_ps(Dir(m, p), m.r3); }
  static Sum Zero() { return _mm_setzero_ps(); }
  static Sum Add(Sum s, float w, const Mat& m, const Vec4f& p) {
    return _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(w), Point(m, p)));
  }
  static void StorePoint(float* rec, const Mat& m, const Vec4f& p) { _mm_storeu_ps(rec, Point(m, p)); }
  static void StoreDir(float* rec, const Mat& m, const Vec4f& d) { _mm_storeu_ps(rec, Dir(m, d)); }
  static void StoreSum(float* rec, Sum s) { _mm_storeu_ps(rec, s); }
};

struct Scalar {
  struct Mat {
    float a[16];
    explicit Mat(const D3DXMATRIX& m) { std::memcpy(a, &m._11, sizeof a); }
  };
  struct Sum {
    float x = 0, y = 0, z = 0;
  };
  static Sum Zero() { return Sum(); }
  static Sum Point(const Mat& m, const Vec4f& v) {
    const float* a = m.a;
    return {v.x * a[0] + v.y * a[4] + v.z * a[8] + a[12], v.x * a[1] + v.y * a[5] + v.z * a[9] + a[13],
            v.x * a[2] + v.y * a[6] + v.z * a[10] + a[14]};
  }
  static Sum Add(Sum s, float w, const Mat& m, const Vec4f& p) {
    const Sum t = Point(m, p);
    return {s.x + w * t.x, s.y + w * t.y, s.z + w * t.z};
  }
  static void StoreSum(float* rec, Sum s) { rec[0] = s.x, rec[1] = s.y, rec[2] = s.z; }
  static void StorePoint(float* rec, const Mat& m, const Vec4f& p) { StoreSum(rec, Point(m, p)); }
  static void StoreDir(float* rec, const Mat& m, const Vec4f& d) {
    const float* a = m.a;
    rec[0] = d.x * a[0] + d.y * a[4] + d.z * a[8];
    rec[1] = d.x * a[1] + d.y * a[5] + d.z * a[9];
    rec[2] = d.x * a[2] + d.y * a[6] + d.z * a[10];
  }
};

template <class K, bool Bump>
void Skin(const Model& m, uint8_t* dst, const D3DXMATRIX* mats) {
  constexpr size_t stride = Bump ? 64 : 32;
  using Mat = typename K::Mat;
  const Model::SkinPlan& plan = m.skinPlan;
  const Vec4f* positions = m.positions.data();
  const Vec4f* normals = m.normals.data();
  const size_t slots = m.positions.size();
  const bool hasTangents = Bump && m.tangentsA.size() >= slots && m.tangentsB.size() >= slots;
  const Vec4f* tangents = hasTangents ? m.tangentsA.data() : nullptr;
  const Vec4f* binormals = hasTangents ? m.tangentsB.data() : nullptr;
  auto dirs = [&](size_t v, const Mat& mat, float* rec) {
    K::StoreDir(rec + 4, mat, normals[v]);
    if (Bump && tangents) K::StoreDir(rec + 8, mat, tangents[v]), K::StoreDir(rec + 12, mat, binormals[v]);
  };
  // Vertices of one bone: one transform each.
  const size_t bones = plan.boneFirst.empty() ? 0 : plan.boneFirst.size() - 1;
  const uint16_t* order = plan.oneBoneVertices.data();
  for (size_t b = 0; b < bones; ++b) {
    const Mat mat(mats[b]);
    for (uint32_t i = plan.boneFirst[b], end = plan.boneFirst[b + 1]; i < end; ++i) {
      const size_t v = order[i];
      float* rec = reinterpret_cast<float*>(dst + v * stride);
      K::StorePoint(rec, mat, positions[v]);
      dirs(v, mat, rec);
    }
  }
  // Vertices of several influences: the weighted sum of the positions as the
  // weights are stored, the directions of the heaviest bone.
  for (const Model::SkinEntry& e : plan.entries) {
    const size_t v = e.vertex;
    float* rec = reinterpret_cast<float*>(dst + v * stride);
    typename K::Sum sum = K::Zero();
    for (uint32_t i = e.first, end = e.first + e.count; i < end; ++i)
      sum = K::Add(sum, plan.weights[i], Mat(mats[plan.bones[i]]), positions[v]);
    K::StoreSum(rec, sum);
    if (e.count > 0) dirs(v, Mat(mats[plan.bones[e.first]]), rec);
  }
}

bool FullWrite() { return SseFlag != 0; }

}  // namespace

const Model::SkinPlan& ModelSkinPlan(const Model& model) {
  BuildPlan(model);
  return model.skinPlan;
}

void SkinModelVertices(const Model& model, void* destination, const D3DXMATRIX* matrices) {
  if (!destination || !matrices) return;
  BuildPlan(model);
  if (FullWrite())
    Skin<Lanes, false>(model, static_cast<uint8_t*>(destination), matrices);
  else
    Skin<Scalar, false>(model, static_cast<uint8_t*>(destination), matrices);
}

void SkinModelVerticesBump(const Model& model, void* destination, const D3DXMATRIX* matrices) {
  if (!destination || !matrices) return;
  BuildPlan(model);
  if (FullWrite())
    Skin<Lanes, true>(model, static_cast<uint8_t*>(destination), matrices);
  else
    Skin<Scalar, true>(model, static_cast<uint8_t*>(destination), matrices);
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
