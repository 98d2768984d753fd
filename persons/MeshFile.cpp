// Reading ".msh" files into Model records.
#include "persons/MeshFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "Misc/LogMgr.h"
#include "Platform/LittleEndian.h"
#include "Render/TextTables.h"
#include "file_system/file_system.h"
#include "persons/Bones.h"
#include "Misc/Services.h"

ModelRenderSettings g_ModelRender;

namespace {

constexpr float DEG_TO_RAD = 0.017453292f;

// A bounded cursor over the file image. Fixed fields that run past the end are
// a short read: the stream ends and every later read is skipped, so the fields
// not reached keep their defaults. A count or record size that promises more
// bytes than remain marks the file damaged.
class MeshStream {
 public:
  MeshStream(const uint8_t* data, size_t size) : p_(data), size_(size) {}

  bool good() const { return state_ == Good; }
  bool ended() const { return state_ == Ended; }
  bool damaged() const { return state_ == Damaged; }
  size_t left() const { return size_ - pos_; }
  void fail(std::string why) {
    if (state_ != Damaged) why_ = std::move(why);
    state_ = Damaged;
  }
  const std::string& why() const { return why_; }

  bool take(void* out, size_t n) {
    if (state_ != Good) return false;
    if (n > left()) {
      state_ = Ended;
      return false;
    }
    if (n) std::memcpy(out, p_ + pos_, n);
    pos_ += n;
    return true;
  }
  bool skip(uint64_t n) {
    if (state_ != Good) return false;
    if (n > left()) {
      state_ = Ended;
      return false;
    }
    pos_ += size_t(n);
    return true;
  }
  // True when `count` elements of `elementSize` bytes follow. At the clean end
  // of the file the stream ends; a count that overruns the file damages it.
  bool fits(uint64_t count, uint64_t elementSize, const char* what) {
    if (state_ != Good) return false;
    if (count == 0 || elementSize == 0) return true;
    if (left() == 0) {
      state_ = Ended;
      return false;
    }
    if (count > left() / elementSize) {
      fail(std::string(what) + ": " + std::to_string(count) + " x " + std::to_string(elementSize) +
           " bytes run past the end of the file");
      return false;
    }
    return true;
  }
  // A record-size prefix: at most the in-memory record size.
  bool recordSize(uint32_t& size, size_t limit, const char* what) {
    if (!u32(size)) return false;
    if (size > limit) {
      fail(std::string(what) + " record size " + std::to_string(size) + " is larger than " +
           std::to_string(limit));
      return false;
    }
    return true;
  }

  bool u8(uint8_t& v) { return take(&v, 1); }
  bool u16(uint16_t& v) {
    uint8_t b[2];
    if (!take(b, 2)) return false;
    v = le::load_u16(b);
    return true;
  }
  bool u32(uint32_t& v) {
    uint8_t b[4];
    if (!take(b, 4)) return false;
    v = le::load_u32(b);
    return true;
  }
  bool i32(int32_t& v) {
    uint32_t u;
    if (!u32(u)) return false;
    v = int32_t(u);
    return true;
  }
  bool f32(float& v) {
    uint32_t u;
    if (!u32(u)) return false;
    std::memcpy(&v, &u, 4);
    return true;
  }
  bool vec3(D3DXVECTOR3& v) {
    uint8_t b[12];
    if (!take(b, 12)) return false;
    v = Vec3At(b);
    return true;
  }
  bool text(std::string& s, size_t field) {
    std::vector<char> b(field);
    if (!take(b.data(), field)) return false;
    s.assign(b.data(), strnlen(b.data(), field));
    return true;
  }

  static float F32At(const uint8_t* p) {
    uint32_t u = le::load_u32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
  static D3DXVECTOR3 Vec3At(const uint8_t* p) { return {F32At(p), F32At(p + 4), F32At(p + 8)}; }

 private:
  enum State { Good, Ended, Damaged };
  const uint8_t* p_;
  size_t size_;
  size_t pos_ = 0;
  State state_ = Good;
  std::string why_;
};

using S = MeshStream;

D3DXMATRIX MatrixAt(const uint8_t* p) {
  D3DXMATRIX m;
  for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = S::F32At(p + 4 * i);
  return m;
}
std::string TextAt(const uint8_t* p, size_t field) {
  const char* c = reinterpret_cast<const char*>(p);
  return std::string(c, strnlen(c, field));
}
void PutF32(uint8_t* p, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  le::store_u32(p, u);
}

ModelBone DecodeBone(const uint8_t* im) {
  ModelBone b;
  b.listCount = le::load_u32(im);
  std::memcpy(b.reserved8.data(), im + 8, 8);
  b.offsetMatrix = MatrixAt(im + 16);
  b.name = TextAt(im + 80, 64);
  b.parentName = TextAt(im + 144, 64);
  b.referenceA = S::Vec3At(im + 208);
  b.referenceB = S::Vec3At(im + 220);
  b.referenceC = S::Vec3At(im + 232);
  b.reserved244 = le::load_u32(im + 244);
  b.parentIndex = int32_t(le::load_u32(im + 248));
  b.loadedMark = im[252];
  std::memcpy(b.reserved253.data(), im + 253, 3);
  b.bindMatrix = MatrixAt(im + 256);
  std::memcpy(b.reserved320.data(), im + 320, 24);
  for (int i = 0; i < 16; ++i) b.overlayWeights[i] = S::F32At(im + 344 + 4 * i);
  b.currentMatrix = MatrixAt(im + 408);
  b.role = im[472];
  b.trackFlag = im[473];
  return b;
}

BoneCollider DecodeCollider(const uint8_t* im) {
  BoneCollider c;
  c.enabled = im[0];
  c.damageClass = im[2];
  c.offset = S::Vec3At(im + 4);
  c.angles = S::Vec3At(im + 16);
  c.halfExtents = S::Vec3At(im + 28);
  std::memcpy(c.reserved.data(), im + 40, c.reserved.size());
  for (int i = 0; i < 8; ++i) c.corners[i] = S::Vec3At(im + 312 + 12 * i);
  return c;
}

CollisionBox DecodeCollisionBox(const uint8_t* im) {
  CollisionBox b;
  b.used = im[0];
  b.centre = S::Vec3At(im + 4);
  b.halfSize = S::Vec3At(im + 16);
  b.angles = S::Vec3At(im + 28);
  b.radiusFlag = im[40];
  b.radius = S::F32At(im + 44);
  b.height = S::F32At(im + 48);
  b.hasMaterial = im[52];
  b.material = int32_t(le::load_u32(im + 56));
  std::memcpy(b.reserved.data(), im + 60, 8);
  b.byte68 = im[68];
  b.index = int32_t(le::load_u32(im + 72));
  return b;
}

ModelAttachment DecodeAttachment(const uint8_t* im) {
  ModelAttachment a;
  a.used = im[0];
  a.meshName = TextAt(im + 1, 131);
  a.modelIndex = -1;  // a run-time index: set by LoadModelAttachments
  std::memcpy(a.reserved.data(), im + 136, a.reserved.size());
  a.offset = S::Vec3At(im + 136);
  a.angles = S::Vec3At(im + 148);
  return a;
}

RagdollBone DecodeRagdollBone(const uint8_t* im) {
  RagdollBone r;
  r.hasBody = im[0];
  r.position = S::Vec3At(im + 4);
  r.angles = S::Vec3At(im + 16);
  r.shapeKind = im[28];
  r.boxSize = S::Vec3At(im + 32);
  r.radius = S::F32At(im + 44);
  r.height = S::F32At(im + 48);
  r.mass = S::F32At(im + 52);
  r.ragdollParent = int32_t(le::load_u32(im + 56));
  r.hasParent = im[60];
  for (int i = 0; i < 10; ++i) r.limits[i] = S::F32At(im + 64 + 4 * i);
  std::memcpy(r.reserved104.data(), im + 104, 8);
  r.bodyIndex = int32_t(le::load_u32(im + 112));
  r.reserved116 = le::load_u32(im + 116);
  r.inverseTransform = MatrixAt(im + 120);
  r.reserved184 = le::load_u32(im + 184);
  return r;
}

MeshMaterial DecodeMaterial(std::vector<uint8_t> im) {
  MeshMaterial m;
  const uint8_t* p = im.data();
  m.texture = TextAt(p, 260);
  m.shine = p[260];
  m.scrollU = S::F32At(p + 264);
  m.scrollV = S::F32At(p + 268);
  m.normalMapA = TextAt(p + 272, 256);
  m.normalMapB = TextAt(p + 544, 260);
  m.bumpScale = S::F32At(p + 812);
  m.extraTexture = TextAt(p + 816, 260);
  m.hasExtraTexture = p[1076];
  m.extraA = int32_t(le::load_u32(p + 1080));
  m.extraB = int32_t(le::load_u32(p + 1084));
  m.extraKind = p[1088];
  m.cubeMap = TextAt(p + 1089, 263);
  m.hasCubeMap = p[1352];
  m.cubeMapValue = p[1353];
  m.tangentSpace = p[1626];
  m.image = std::move(im);
  return m;
}

bool ReadMotions(S& s, AnimationSet& set, size_t first, size_t count) {
  uint8_t im[MOTION_ENTRY_SIZE];
  for (size_t i = 0; i < count; ++i) {
    if (!s.take(im, sizeof im)) return false;
    set.motions[first + i] = DecodeMotionEntry(im);
  }
  return true;
}

template <class T, class Read>
bool ReadArray(S& s, std::vector<T>& out, uint64_t count, size_t fileSize, const char* what, Read read) {
  if (!s.fits(count, fileSize, what)) return false;
  out.resize(size_t(count));
  for (auto& v : out)
    if (!read(v)) return false;
  return true;
}

bool ValidKeyIndex(int32_t index, uint32_t keyCount) { return index == -1 || (index >= 0 && uint32_t(index) < keyCount); }

// Sorts the influences of one vertex by weight, heaviest first; equal weights
// go to the later entry. Entries with a bone index of 0x7FFF or more are never
// taken; slots that find no entry get bone 0xFFFF and weight 0. A weight that is
// not a number counts as the lightest. O(n log n): the count comes from the file.
void SortInfluences(VertexWeights& w) {
  const size_t n = w.bones.size();
  std::vector<uint32_t> order;
  order.reserve(n);
  for (size_t i = n; i-- > 0;)  // later entries first, so that a stable sort keeps them ahead on ties
    if (w.bones[i] < 0x7FFF) order.push_back(uint32_t(i));
  auto key = [&](uint32_t i) {
    const float f = w.weights[i];
    return std::isnan(f) ? -std::numeric_limits<float>::infinity() : f;
  };
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return key(a) > key(b); });
  std::vector<uint16_t> bones(n, 0xFFFF);
  std::vector<float> weights(n, 0.0f);
  for (size_t slot = 0; slot < order.size(); ++slot) {
    bones[slot] = w.bones[order[slot]];
    weights[slot] = w.weights[order[slot]];
  }
  w.bones = std::move(bones);
  w.weights = std::move(weights);
}

}  // namespace

MotionEntry DecodeMotionEntry(const uint8_t* im) {
  MotionEntry e;
  e.firstFrame = S::F32At(im);
  e.lastFrame = S::F32At(im + 4);
  e.loopFrame = S::F32At(im + 8);
  e.rate = S::F32At(im + 12);
  e.nextOffset = int32_t(le::load_u32(im + 16));
  e.present = im[20];
  e.turn = im[21];
  std::memcpy(e.reserved.data(), im + 22, e.reserved.size());
  return e;
}

namespace {

MeshReadResult Refusal(MeshReadStatus status, std::string why) {
  MeshReadResult result;
  result.status = status;
  result.detail = std::move(why);
  return result;
}

// The version and signature (the signature is tested first); an empty detail
// with status Ok lets the file through.
MeshReadResult CheckSignature(const uint8_t* data, size_t size) {
  if (size < 20) return Refusal(MeshReadStatus::WrongFile, "the file is shorter than its head");
  const uint32_t version = le::load_u32(data);
  const size_t bannerLen = std::strlen(MESH_BANNER);
  bool banner = false;
  for (size_t at = 0; at + bannerLen <= 16 && !banner; ++at)
    banner = std::memcmp(data + 4 + at, MESH_BANNER, bannerLen) == 0;
  if (!banner) return Refusal(MeshReadStatus::WrongFile, "no signature");
  if (version < MESH_MIN_VERSION) return Refusal(MeshReadStatus::OldFormat, "version " + std::to_string(version));
  if (size < MESH_HEAD_SIZE) return Refusal(MeshReadStatus::Damaged, "the file is shorter than its head");
  return MeshReadResult();
}

// The head's counts and base matrix.
void ReadCounts(S& s, Model& m) {
  s.skip(20);
  s.u32(m.vertexCapacity);
  s.u32(m.triangleCount);
  s.u32(m.vertexCount);
  s.u32(m.reservedH3);
  s.u32(m.boneCount);
  s.u32(m.weightListCount);
  s.u32(m.frameCount);
  s.u32(m.rotationKeyCount);
  s.u32(m.positionKeyCount);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) s.f32(m.baseMatrix.m[r][c]);
    m.baseMatrix.m[r][3] = r == 3 ? 1.0f : 0.0f;
  }
}

// The counts against the tables they size and the bytes of the file; empty
// when they hold.
std::string CountsFault(S& s, const Model& m) {
  const uint32_t V = m.vertexCount, F = m.triangleCount, B = m.boneCount;
  if (B > MESH_MAX_BONES) return std::to_string(B) + " bones (at most 1024)";
  // The capacity has no bytes of its own behind it: beyond the vertices the
  // file holds it may only reach what 16-bit indices address.
  if (m.vertexCapacity > V && m.vertexCapacity > 65536) return "vertex capacity " + std::to_string(m.vertexCapacity);
  if (!s.fits(V, 12, "positions") || !s.fits(uint64_t(F) * 3, 2, "triangles") ||
      !s.fits(m.rotationKeyCount, 16, "rotation keys") || !s.fits(m.positionKeyCount, 12, "position keys"))
    return s.damaged() ? s.why() : "the file ends inside the geometry";
  return std::string();
}

// Positions, normals, triangles, texture coordinates and the two tangent
// arrays, into `slots` entries each.
void ReadVertices(S& s, Model& m, uint32_t slots) {
  const uint32_t V = m.vertexCount;
  m.positions.assign(slots, Vec4f{0, 0, 0, 1});
  m.restPositions.assign(slots, D3DXVECTOR3());
  m.normals.assign(slots, Vec4f{});
  m.restNormals.assign(slots, D3DXVECTOR3());
  m.texCoords.assign(slots, Vec2f{});
  m.tangentsA.assign(slots, Vec4f{});
  m.tangentsB.assign(slots, Vec4f{});
  m.triangles.assign(size_t(m.triangleCount) * 3, 0);
  if (s.fits(V, 12, "positions"))
    for (uint32_t i = 0; i < V; ++i) {
      s.vec3(m.restPositions[i]);
      const auto& p = m.restPositions[i];
      m.positions[i] = {p.x, p.y, p.z, 1.0f};
    }
  if (s.fits(V, 12, "normals"))
    for (uint32_t i = 0; i < V; ++i) {
      D3DXVECTOR3 n;
      s.vec3(n);
      if (D3DXVec3LengthSq(&n) > 0) D3DXVec3Normalize(&n, &n);
      m.restNormals[i] = n;
      m.normals[i] = {n.x, n.y, n.z, 0.0f};
    }
  if (s.fits(uint64_t(m.triangleCount) * 3, 2, "triangles"))
    for (auto& t : m.triangles) {
      s.u16(t);
      if (s.good() && t >= slots) {
        s.fail("triangle corner " + std::to_string(t) + " outside " + std::to_string(slots) + " vertices");
        break;
      }
    }
  if (s.fits(V, 8, "texture coordinates"))
    for (uint32_t i = 0; i < V; ++i) {
      s.f32(m.texCoords[i].u);
      s.f32(m.texCoords[i].v);
    }
  for (auto* tangents : {&m.tangentsA, &m.tangentsB})
    if (s.fits(V, 12, "tangent vectors"))
      for (uint32_t i = 0; i < V; ++i) {
        D3DXVECTOR3 t;
        s.vec3(t);
        (*tangents)[i] = {t.x, t.y, t.z, 0.0f};
      }
}

// The model's own animation: its counts and the rotation and position keys.
void ReadAnimationKeys(S& s, Model& m) {
  AnimationSet& set = m.ownAnimSet;
  set.frameCount = m.frameCount;
  set.rotationKeyCount = m.rotationKeyCount;
  set.positionKeyCount = m.positionKeyCount;
  set.trackCount = m.boneCount;
  ReadArray(s, set.rotationKeys, m.rotationKeyCount, 16, "rotation keys", [&](D3DXQUATERNION& q) {
    return s.f32(q.x) && s.f32(q.y) && s.f32(q.z) && s.f32(q.w);
  });
  ReadArray(s, set.positionKeys, m.positionKeyCount, 12, "position keys", [&](D3DXVECTOR3& v) { return s.vec3(v); });
}

// One bone's track: a rotation and a position key index per frame.
AnimTrack ReadTrack(S& s, const Model& m) {
  AnimTrack track;
  for (auto* keys : {&track.rotationKeyIndex, &track.positionKeyIndex}) {
    const uint32_t keyCount = keys == &track.rotationKeyIndex ? m.rotationKeyCount : m.positionKeyCount;
    if (!s.fits(m.frameCount, 4, "key indices")) break;
    keys->resize(m.frameCount);
    for (auto& k : *keys) {
      s.i32(k);
      if (s.good() && !ValidKeyIndex(k, keyCount)) {
        s.fail("key index " + std::to_string(k) + " outside " + std::to_string(keyCount) + " keys");
        break;
      }
    }
  }
  return track;
}

// The bone record size, then the bones with their lists and tracks.
void ReadBones(S& s, Model& m) {
  const uint32_t B = m.boneCount;
  const uint32_t slots = m.vertexCapacity;  // the vertex slots, set before the bones are read
  AnimationSet& set = m.ownAnimSet;
  uint32_t boneSize = 0;
  s.recordSize(boneSize, MODEL_BONE_SIZE, "bone");
  m.bones.reserve(s.good() ? B : 0);
  set.tracks.reserve(s.good() ? B : 0);
  for (uint32_t i = 0; i < B && s.good(); ++i) {
    uint8_t im[MODEL_BONE_SIZE] = {};
    for (int k = 0; k < 16; ++k) PutF32(im + 344 + 4 * k, 1.0f);
    if (!s.fits(1, boneSize, "bone") || !s.take(im, boneSize)) break;
    ModelBone bone = DecodeBone(im);
    // The parent index is worked out again from the names once loaded; a stored
    // one that is not a bone number marks a damaged file.
    if (bone.parentIndex != -1 && (bone.parentIndex < 0 || uint32_t(bone.parentIndex) >= B)) {
      s.fail("bone " + std::to_string(i) + " has parent index " + std::to_string(bone.parentIndex) + " of " +
             std::to_string(B) + " bones");
      break;
    }
    if (s.fits(bone.listCount, 2, "bone list")) {
      bone.list.resize(bone.listCount);
      for (auto& e : bone.list) {
        s.u16(e);
        // The skinning writes every listed vertex: one beyond the model is damage.
        if (s.good() && e >= slots) {
          s.fail("bone " + std::to_string(i) + " lists vertex " + std::to_string(e) + " of " +
                 std::to_string(slots));
          break;
        }
      }
    }
    AnimTrack track = ReadTrack(s, m);
    track.referenceA = bone.referenceA;
    track.referenceB = bone.referenceB;
    track.referenceC = bone.referenceC;
    track.present = 1;
    bone.role = ROLE_NONE;
    bone.loadedMark = 1;
    m.bones.push_back(std::move(bone));
    set.tracks.push_back(std::move(track));
  }
}

// Weight lists, sorted heaviest first.
void ReadWeightLists(S& s, Model& m, uint32_t slots) {
  const uint32_t W = m.weightListCount;
  if (!s.fits(W, 4, "weight lists")) return;
  m.weightLists.reserve(W);
  for (uint32_t i = 0; i < W && s.good(); ++i) {
    VertexWeights w;
    s.u16(w.vertex);
    s.u16(w.count);
    if (!s.fits(w.count, 6, "weight list")) break;
    w.bones.resize(w.count);
    w.weights.resize(w.count);
    // Bone indices are kept as stored; whoever skins with them bounds them
    // by the bone count.
    for (auto& b : w.bones) s.u16(b);
    for (auto& f : w.weights) s.f32(f);
    if (s.good() && w.vertex >= slots) s.fail("weight list names vertex " + std::to_string(w.vertex));
    SortInfluences(w);
    m.weightLists.push_back(std::move(w));
  }
}

void ReadBytes(S& s, std::vector<uint8_t>& v, const char* what) {
  if (s.fits(v.size(), 1, what)) s.take(v.data(), v.size());
}
void ReadInts(S& s, std::vector<int32_t>& v, const char* what) {
  if (s.fits(v.size(), 4, what))
    for (auto& x : v) s.i32(x);
}

// A table of fixed records after their record size: each record image starts
// from `blank`, the stored bytes are read over it and `decode` takes it.
template <size_t N, class Table, class Decode>
void ReadRecordTable(S& s, Table& table, const char* what, const std::array<uint8_t, N>& blank, Decode decode) {
  uint32_t size = 0;
  if (!s.recordSize(size, N, what)) return;
  for (auto& entry : table) {
    std::array<uint8_t, N> im = blank;
    if (!s.fits(1, size, what) || !s.take(im.data(), size)) break;
    decode(entry, im.data());
  }
}
template <size_t N, class Table, class Decode>
void ReadRecordTable(S& s, Table& table, const char* what, Decode decode) {
  ReadRecordTable<N>(s, table, what, std::array<uint8_t, N>{}, decode);
}

// Attachments [first, first + count) after their record size.
void ReadAttachments(S& s, Model& m, size_t first, size_t count) {
  uint32_t size = 0;
  if (!s.recordSize(size, MODEL_ATTACHMENT_SIZE, "attachment")) return;
  for (size_t i = first; i < first + count; ++i) {
    uint8_t im[MODEL_ATTACHMENT_SIZE] = {};
    if (!s.fits(1, size, "attachment") || !s.take(im, size)) break;
    m.attachments[i] = DecodeAttachment(im);
  }
}

// Records nothing reads: their size, then `count` of them.
void SkipRecords(S& s, uint64_t count) {
  uint32_t size = 0;
  if (s.u32(size) && s.fits(count, size, "skipped records")) s.skip(uint64_t(size) * count);
}

// The per-frame arrays, sized to the frame count, and the per-bone tables.
void SizeFrameTables(Model& m) {
  AnimationSet& set = m.ownAnimSet;
  const uint32_t N = m.frameCount;
  m.colliders.assign(m.boneCount, BoneCollider{});
  m.ragdollBones.assign(m.boneCount, RagdollBone{});
  set.frameBytesA.assign(N, 0);
  set.frameIntsB.assign(N, 0);
  set.eventCodes.assign(N, 0);
  set.frameBytesD.assign(N, 0);
  set.frameIntsE.assign(N, 0);
  set.textFlags.assign(N, 0);
  set.texts.assign(N, std::string());
}

// Drawing modes, the material, the bone colliders, the first frame arrays and
// the collision boxes and mesh.
void ReadMaterialAndCollision(S& s, Model& m) {
  AnimationSet& set = m.ownAnimSet;
  s.u8(m.cullMode);
  s.skip(256);  // a block nothing reads
  ReadMotions(s, set, 0, 256);
  s.u8(m.alphaMode);
  s.u8(m.bumpMapped);
  m.bumpRequested = m.bumpMapped;
  s.u8(m.shadowAlphaTexture);
  s.f32(m.renderValue);
  s.u8(m.renderByteB);
  {
    uint32_t size = 0;
    std::vector<uint8_t> im(MESH_MATERIAL_SIZE, 0);
    if (s.recordSize(size, MESH_MATERIAL_SIZE, "material") && s.fits(1, size, "material")) s.take(im.data(), size);
    m.material = DecodeMaterial(std::move(im));
  }
  ReadRecordTable<BONE_COLLIDER_SIZE>(s, m.colliders, "collider",
                                      [](BoneCollider& c, const uint8_t* im) { c = DecodeCollider(im); });
  ReadBytes(s, set.frameBytesA, "frame bytes");
  ReadInts(s, set.frameIntsB, "frame ints");
  ReadBytes(s, set.eventCodes, "event codes");
  std::array<uint8_t, COLLISION_BOX_SIZE> blankBox{};
  le::store_u32(blankBox.data() + 72, uint32_t(-1));
  ReadRecordTable<COLLISION_BOX_SIZE>(s, m.collisionBoxes, "collision box", blankBox,
                                      [](CollisionBox& box, const uint8_t* im) { box = DecodeCollisionBox(im); });
  s.u8(m.hasCollisionMesh);
  s.text(m.collisionMeshName, 256);
}

// The morph target heads, the names, the model kind, the ragdoll bones and
// the light and hit values.
void ReadNamesAndRagdoll(S& s, Model& m) {
  AnimationSet& set = m.ownAnimSet;
  ReadRecordTable<MORPH_TARGET_SIZE>(s, m.morphTargets, "morph target", [](MorphTarget& mt, const uint8_t* im) {
    std::memcpy(mt.head.data(), im, mt.head.size());
    mt.countWord = le::load_u32(im + 152);
  });
  s.i32(m.materialId);
  ReadBytes(s, set.frameBytesD, "frame bytes");
  s.text(m.animationFileName, 256);
  s.text(m.secondName, 256);
  SkipRecords(s, 16);
  s.u32(m.modelKind);
  ReadRecordTable<RAGDOLL_BONE_SIZE>(s, m.ragdollBones, "ragdoll bone",
                                     [](RagdollBone& r, const uint8_t* im) { r = DecodeRagdollBone(im); });
  s.u32(m.unread.afterRagdollWord);
  s.u8(m.unread.afterRagdollByte);
  ReadInts(s, set.frameIntsE, "frame ints");
  ReadMotions(s, set, 256, 256);
  // A block of 128 bytes: the body's mass and pivot point, the rest unread.
  s.f32(m.mass);
  s.f32(m.pivot.x), s.f32(m.pivot.y), s.f32(m.pivot.z);
  s.skip(112);
  s.u8(m.lightKind);
  s.u32(m.instanceHitPoints);
  s.u8(m.animatedTexture);
  s.f32(m.textureAnimSpeed);
  s.u8(m.hitFlag);
}

// The morph target bodies complete their heads.
void ReadMorphBodies(S& s, Model& m, uint32_t slots) {
  for (auto& mt : m.morphTargets) {
    if (!s.u32(mt.countWord)) break;
    const uint16_t k = uint16_t(mt.countWord & 0xFFFF);
    if (!ReadArray(s, mt.positions, k, 12, "morph target", [&](D3DXVECTOR3& v) { return s.vec3(v); })) break;
    if (!ReadArray(s, mt.vertices, k, 2, "morph target", [&](uint16_t& v) { return s.u16(v); })) break;
    for (uint16_t v : mt.vertices)
      if (v >= slots) {
        s.fail("morph target names vertex " + std::to_string(v));
        break;
      }
  }
}

// The effect surfaces: each record, then its points and two index lists.
void ReadEffectSurfaces(S& s, Model& m) {
  uint32_t size = 0;
  if (!s.recordSize(size, MESH_EFFECT_SURFACE_SIZE, "effect surface")) return;
  for (auto& es : m.effectSurfaces) {
    auto& im = es.image;
    im.fill(0);
    PutF32(im.data() + 12, 1.0f);
    PutF32(im.data() + 52, 1.0f);
    if (!s.fits(1, size, "effect surface") || !s.take(im.data(), size)) break;
    es.used = im[0];
    es.b = le::load_u16(im.data() + 30);
    es.c = le::load_u16(im.data() + 36);
    es.a = le::load_u16(im.data() + 44);
    es.origin = S::Vec3At(im.data() + 56);
    es.direction = S::Vec3At(im.data() + 68) - es.origin;
    if (es.c > es.a) {
      s.fail("effect surface list of " + std::to_string(es.c) + " entries is sized for " + std::to_string(es.a));
      break;
    }
    if (!ReadArray(s, es.points, es.a, 12, "effect surface", [&](D3DXVECTOR3& v) { return s.vec3(v); })) break;
    if (!ReadArray(s, es.listC, es.c, 2, "effect surface", [&](uint16_t& v) { return s.u16(v); })) break;
    if (!ReadArray(s, es.listB, es.b, 2, "effect surface", [&](uint16_t& v) { return s.u16(v); })) break;
  }
}

// Impact sound, distances and culling, the base yaw and the texture frame hold.
void ReadDistanceSettings(S& s, Model& m) {
  s.u8(m.impactSoundSet);
  s.f32(m.farDistance);
  s.f32(m.farDistance2);
  s.u8(m.noSizeCull);
  s.f32(m.instanceDistance);
  s.u8(m.distanceCull);
  if (s.f32(m.baseYaw)) m.baseYaw *= DEG_TO_RAD;
  s.u8(m.unread.afterYawBytes[0]);
  s.u8(m.unread.afterYawBytes[1]);
  s.u32(m.unread.afterYawWord);
  s.u8(m.unread.afterYawByte);
  s.u8(m.holdLastTextureFrame);
  SkipRecords(s, 112);
}

// The texts of the frames whose text flag is set.
void ReadFrameTexts(S& s, AnimationSet& set) {
  ReadBytes(s, set.textFlags, "frame text flags");
  for (uint32_t f = 0; f < set.frameCount && s.good(); ++f) {
    if (!set.textFlags[f]) continue;
    uint32_t len = 0;
    if (!s.u32(len) || !s.fits(len, 1, "frame text")) break;
    std::string text(len, '\0');
    s.take(text.data(), len);
    set.texts[f] = text.c_str();  // kept zero-terminated
  }
}

// Alpha reference, default pass, the two vectors and the last switches.
void ReadLastValues(S& s, Model& m) {
  s.u8(m.alphaRef);
  s.u8(m.defaultPass);
  s.u8(m.unread.afterPassBytes[0]);
  s.u8(m.unread.afterPassBytes[1]);
  s.vec3(m.vectorA);
  s.vec3(m.vectorB);
  s.u8(m.unread.afterVectorsByte);
  s.u8(m.plainMainTexture);
  s.i32(m.surfaceScale);
  s.u8(m.glowOnly);
}

// Values converted on load: collision boxes in use (absolute half sizes,
// radians) and the ragdoll bones' radians and inverse transforms.
void ConvertLoadedValues(Model& m) {
  for (size_t i = 0; i < m.collisionBoxes.size(); ++i) {
    CollisionBox& box = m.collisionBoxes[i];
    if (!box.used) continue;
    box.index = int32_t(i);
    m.collisionBoxCount = uint32_t(i + 1);
    box.halfSize = {std::fabs(box.halfSize.x), std::fabs(box.halfSize.y), std::fabs(box.halfSize.z)};
    box.angles *= DEG_TO_RAD;
  }
  for (RagdollBone& r : m.ragdollBones) {
    r.angles *= DEG_TO_RAD;
    for (float& l : r.limits) l *= DEG_TO_RAD;
    D3DXMATRIX t, rot;
    D3DXMatrixTranslation(&t, -r.position.x, -r.position.y, -r.position.z);
    D3DXMatrixRotationYawPitchRoll(&rot, -r.angles.y, -r.angles.x, -r.angles.z);
    D3DXMatrixMultiply(&r.inverseTransform, &t, &rot);
  }
}

}  // namespace

MeshReadResult ReadMeshImage(const uint8_t* data, size_t size, Model& m) {
  MeshReadResult result = CheckSignature(data, size);
  if (result.status != MeshReadStatus::Ok) return result;
  S s(data, size);
  ReadCounts(s, m);
  const std::string fault = CountsFault(s, m);
  if (!fault.empty()) return Refusal(MeshReadStatus::Damaged, fault);
  const uint32_t slots = std::max(m.vertexCount, m.vertexCapacity);
  m.vertexCapacity = slots;

  // The geometry and skeleton must be whole.
  ReadVertices(s, m, slots);
  ReadAnimationKeys(s, m);
  ReadBones(s, m);
  ReadWeightLists(s, m, slots);
  if (!s.good()) return Refusal(MeshReadStatus::Damaged, s.damaged() ? s.why() : "the file ends inside the geometry");

  // From here on the file may end at any field: what is not reached keeps its
  // default. Sizes and counts are still checked. Every frame has 12 bytes of
  // per-frame arrays in the rest of the file.
  if (uint64_t(m.frameCount) * 12 > s.left())
    return Refusal(MeshReadStatus::Damaged, std::to_string(m.frameCount) + " frames do not fit the rest of the file");
  SizeFrameTables(m);
  ReadMaterialAndCollision(s, m);
  ReadAttachments(s, m, 0, 32);
  ReadNamesAndRagdoll(s, m);
  ReadMorphBodies(s, m, slots);
  ReadEffectSurfaces(s, m);
  ReadDistanceSettings(s, m);
  ReadAttachments(s, m, 32, 96);
  ReadMotions(s, m.ownAnimSet, 512, 1536);
  ReadFrameTexts(s, m.ownAnimSet);
  ReadLastValues(s, m);
  if (s.damaged()) return Refusal(MeshReadStatus::Damaged, s.why());

  ConvertLoadedValues(m);
  m.loaded = 1;
  return result;
}

std::string MeshFileName(const char* name) {
  if (!name) return std::string();
  const char* dot = std::strchr(name, '.');
  if (!dot) return std::string();
  return std::string(name, size_t(dot - name)) + ".msh";
}

bool MeshFileExists(const std::string& name) {
  const std::string file = MeshFileName(name.c_str());
  return !file.empty() && ResFileExists(file.c_str());
}

namespace {

// The model as a fresh one: what a load that reads nothing leaves.
void EmptyModel(Model& model, uint8_t permanent) {
  FreeModel(model);
  model = Model();
  model.permanent = permanent;
}

}  // namespace

// A model is made fresh only when its load stops early: a file that is read
// replaces it whole (a model holds its motion table, some 100 KB that a fresh
// one zero-fills, so the read does not make throwaway ones).
void LoadMesh(Model& model, const char* fileName, uint8_t dataOnly, uint8_t forceBump, uint8_t permanent) {
  const std::string file = MeshFileName(fileName);
  std::vector<uint8_t> bytes;
  if (file.empty() || !ResReadFile(file.c_str(), bytes)) {
    EmptyModel(model, permanent);
    if (!file.empty()) LOG_MSG(3, "mesh file [" + file + "] cannot be opened", LogSource::Hidden);
    return;
  }
  CallService(g_App.level.addToResourceMap, file.c_str());
  LoadMeshImage(model, bytes.data(), bytes.size(), file.c_str(), dataOnly, forceBump, permanent);
}

void LoadMeshImage(Model& model, const uint8_t* data, size_t size, const char* file, uint8_t dataOnly,
                   uint8_t forceBump, uint8_t permanent) {
  // The previous model's device resources go before the new one is read.
  FreeModel(model);
  auto loaded = std::make_unique<Model>();
  loaded->permanent = permanent;
  const MeshReadResult r = ReadMeshImage(data, size, *loaded);
  if (r.status != MeshReadStatus::Ok) {
    EmptyModel(model, permanent);
    const char* caption = r.status == MeshReadStatus::OldFormat ? MSG_OLD_MESH : MSG_WRONG_FILE;
    ReportMeshProblem(caption, file, r.detail);
    return;
  }
  model = std::move(*loaded);
  model.dataOnly = dataOnly;
  for (const CollisionBox& box : model.collisionBoxes)
    if (box.used && box.hasMaterial) MarkMaterialUsed(box.material);
  MarkMaterialUsed(model.materialId);

  if (dataOnly) {
    // Collision meshes: the data and the index buffer, nothing for drawing.
    CreateModelBuffers(model, dataOnly, forceBump);
    return;
  }

  // Material settings and textures.
  model.tangentSpace = model.material.tangentSpace;
  model.bumpScale = model.material.bumpScale / 1000.0f;
  CreateModelBuffers(model, dataOnly, forceBump);
  LoadModelTextures(model, permanent);

  model.loaded = 1;
  FindSceneRoot(model);
  AssignBoneRoles(model);
  ComputeColliderCorners(model);
}
