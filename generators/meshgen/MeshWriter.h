/*
 * Builds the bytes of one mesh file in memory from a plain Mesh value. A caller starts from Cube,
 * or fills positions, uvs and triangles and calls HoldStill for a single bone and frame, then
 * adjusts the fields and hands the mesh to Write. Write goes through the mesh once, front to back:
 * the counts come first and size many of the later blocks, so the order of its statements is the
 * file format. Fixed-size records are laid out in a zeroed image by the Put helpers in detail and
 * sent out by Record. Write checks little, so the caller has to keep lists, counts and indices in
 * step.
 */
#pragma once
// Writes ".msh" mesh files, field by field, little-endian, in the order the
// loader reads them. The game has no mesh writer of its own; the tests and the
// demo-data generator make their meshes with this one.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Platform/D3DXMath.h"
#include "Platform/LittleEndian.h"

namespace meshwriter {

struct Bone {
  std::string name;
  std::string parentName;
  D3DXMATRIX offsetMatrix;
  D3DXMATRIX bindMatrix;
  D3DXVECTOR3 referenceA, referenceB, referenceC;
  std::vector<uint16_t> list;
  // One index into Mesh::rotationKeys per frame. Bones may share a key: every bone of Skeleton in
  // MeshGen.cpp uses {0, 0}, so one stored rotation serves all bones in both frames.
  std::vector<int32_t> rotationKeyIndex;  // frameCount entries (missing ones are written as -1)
  std::vector<int32_t> positionKeyIndex;
  // Write always fills sixteen floats: slots past the end of this vector become 1.0, so an empty
  // vector gives sixteen ones, and entries past the sixteenth are dropped.
  std::vector<float> overlayWeights;  // written when not empty (16 at most)
  int32_t storedParentIndex = -1;     // the parent index field as stored (worked out again on load)
  // Collider of the bone.
  uint8_t colliderEnabled = 0;
  D3DXVECTOR3 colliderOffset, colliderAngles, colliderHalfExtents;
  // Ragdoll body of the bone (its 188-byte ragdoll record): shape kind (0 box,
  // 1 cylinder, 2 capsule, 3 sphere), offset and angles (degrees) in the bone's
  // frame, sizes in world units, mass, ragdoll parent.
  uint8_t ragdollBody = 0, ragdollShape = 0, ragdollHasParent = 0;
  D3DXVECTOR3 ragdollOffset{0, 0, 0}, ragdollAngles{0, 0, 0}, ragdollBox{0, 0, 0};
  float ragdollRadius = 0, ragdollHeight = 0, ragdollMass = 0;
  int32_t ragdollParent = -1;
};

// The influences of one vertex. Write stores their number in 16 bits but writes out the whole
// list, so more than 65535 entries would put everything after them out of step.
struct Weights {
  uint16_t vertex = 0;
  std::vector<std::pair<uint16_t, float>> influences;  // (bone index, weight)
};

// One animation entry, keyed by its id in Mesh::motions. `present` starts at 1, so merely touching
// motions[id] on the map creates an entry that is written as present; ids not in the map are
// written as zeros. The hinged door in MeshGen.cpp shows the chaining: motion 1 has nextOffset 5
// and ends in pose 5, while closing motion 2 keeps 0 and ends in pose 0.
struct Motion {
  float firstFrame = 0, lastFrame = 0, loopFrame = 0, rate = 1;
  int32_t nextOffset = 0;
  uint8_t present = 1, turn = 0;
};

// A hit box in model space. It is separate from the bone's collider, so code that reshapes a mesh
// has to update halfSize and centre here as well as colliderHalfExtents on the bone, if it uses
// both.
struct Box {
  uint8_t used = 1;
  D3DXVECTOR3 centre, halfSize, angles;  // angles in degrees
  uint8_t hasMaterial = 0;
  int32_t material = 0;
  uint8_t pusher = 0, boneAttached = 0, trigger = 0;
  uint8_t movingPart = 0;  // byte 62: a platform's deck
  int32_t boneIndex = 0;
};

struct EffectSurface {
  uint8_t used = 0;
  D3DXVECTOR3 origin, end;
  // These are written as given and not worked out from the lists: a goes with points, b with listB
  // and c with listC. Strip in MeshGen.cpp sets a = 2 for two points and b = c = 1 for one entry
  // in each list.
  uint16_t a = 0, b = 0, c = 0;  // counts written into the record
  float textureScale = 1.0f;      // of the texture projected onto the group
  std::vector<D3DXVECTOR3> points;
  std::vector<uint16_t> listC, listB;
};

// Per-vertex lists other than positions are cut or filled up to positions.size(), and per-frame
// lists to frameCount, so they may be left short or empty. Positions, triangles, keys, bones and
// weights are written whole.
struct Mesh {
  uint32_t version = 257;
  std::string signature = "Kavel engine v1";
  size_t signatureOffset = 0;  // where the banner stands in the 16-byte field
  // Written as it stands; it does not follow positions.size().
  uint32_t vertexCapacity = 0;
  D3DXMATRIX baseMatrix;

  std::vector<D3DXVECTOR3> positions, normals;
  std::vector<std::pair<float, float>> uvs;
  std::vector<D3DXVECTOR3> tangentsA, tangentsB;  // zero when empty
  // Three vertex indices per triangle. Keep the length a multiple of three: the header stores the
  // length divided by three, but every index is written, so a leftover one would shift all that
  // follows.
  std::vector<uint16_t> triangles;
  std::vector<D3DXQUATERNION> rotationKeys;
  std::vector<D3DXVECTOR3> positionKeys;
  uint32_t frameCount = 0;
  std::vector<Bone> bones;
  std::vector<Weights> weights;

  uint8_t cullMode = 1;
  // Ids 0 to 2047 reach the file, in three separate blocks; an entry outside that range is
  // silently left out.
  std::map<int, Motion> motions;  // motion id -> entry
  uint8_t alphaMode = 0, bumpFlag = 0, shadowAlphaTexture = 0;
  float renderValue = 1.0f;
  uint8_t renderByteB = 0;
  // Material.
  std::string texture, normalMapA, normalMapB, extraTexture, cubeMap;
  uint8_t shine = 0, tangentSpace = 0, extraKind = 0;
  uint8_t plainMainTexture = 0;  // loads the main texture at full quality
  float scrollU = 0, scrollV = 0, bumpScale = 0;
  // Per-frame arrays (frameCount entries; zero when empty).
  std::vector<uint8_t> frameBytesA, eventCodes, frameBytesD;
  std::vector<int32_t> frameIntsB, frameIntsE;
  std::map<int, std::string> frameTexts;  // frame -> text
  std::vector<Box> boxes;                 // up to 64
  uint8_t hasCollisionMesh = 0;
  std::string collisionMeshName;
  std::map<int, std::string> attachments;  // entry 0..127 -> mesh name
  // entry -> offset (model units) and pitch, yaw, roll (degrees) of a crack piece
  std::map<int, std::pair<D3DXVECTOR3, D3DXVECTOR3>> attachmentPlaces;
  float mass = 0;                            // of a body made from the model
  D3DXVECTOR3 pivot = D3DXVECTOR3(0, 0, 0);  // what such a body turns about
  uint8_t lightKind = 0;                     // 4: a level object made of it can burn
  int32_t materialId = 0;
  std::string animationFileName, secondName;
  uint32_t modelKind = 0;
  std::array<EffectSurface, 2> effectSurfaces;
  float baseYawDegrees = 0;
  uint8_t alphaRef = 128;
  int32_t surfaceScale = 10;

  // Record sizes as stored (the loader's records: 476, 408, 76, 172, 160, 188, 108, 1627).
  uint32_t boneSize = 476, colliderSize = 408, boxSize = 76, attachmentSize = 172, morphSize = 160, ragdollSize = 188,
           effectSurfaceSize = 108, materialSize = 1627;
};

namespace detail {
inline void PutF(uint8_t* p, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  le::store_u32(p, u);
}
inline void PutV(uint8_t* p, const D3DXVECTOR3& v) { PutF(p, v.x), PutF(p + 4, v.y), PutF(p + 8, v.z); }
inline void PutM(uint8_t* p, const D3DXMATRIX& m) {
  for (int i = 0; i < 16; ++i) PutF(p + 4 * i, m.m[i / 4][i % 4]);
}
// Copies at most field - 1 characters and writes no terminator itself; the closing zero comes from
// the image being zeroed beforehand. A 64-byte name field therefore keeps 63 characters, and a
// longer name is cut without notice.
inline void PutS(uint8_t* p, const std::string& s, size_t field) {
  std::memcpy(p, s.data(), std::min(s.size(), field - 1));
}
// A record image of `full` bytes written as `stored` bytes (cut, or padded with zeros).
inline void Record(le::Writer& w, const std::vector<uint8_t>& image, uint32_t stored) {
  // The stored size comes from the Mesh, not from the image, so a test can write records of
  // another size. With boneSize 480 a 476-byte image gains four zero bytes; with 400 its last 76
  // bytes are lost.
  for (uint32_t i = 0; i < stored; ++i) w.u8(i < image.size() ? image[i] : 0);
}
// The comma operator runs its operands left to right, which fixes the order x, y, z in the file;
// the same holds for the comma chains in Write.
inline void Vec(le::Writer& w, const D3DXVECTOR3& v) { w.f32(v.x), w.f32(v.y), w.f32(v.z); }
inline void Motions(le::Writer& w, const Mesh& m, int first, int count) {
  // Every id in the range gets a 44-byte record, whether or not the map holds it, so an entry's
  // place in the block gives its id. Bytes 22 to 43 stay zero.
  for (int id = first; id < first + count; ++id) {
    std::vector<uint8_t> im(44, 0);
    auto it = m.motions.find(id);
    if (it != m.motions.end()) {
      const Motion& e = it->second;
      PutF(im.data(), e.firstFrame), PutF(im.data() + 4, e.lastFrame), PutF(im.data() + 8, e.loopFrame);
      PutF(im.data() + 12, e.rate);
      le::store_u32(im.data() + 16, uint32_t(e.nextOffset));
      im[20] = e.present, im[21] = e.turn;
    }
    w.raw(im.data(), im.size());
  }
}
// Reads past the end yield the fallback, which is what lets Write accept lists shorter than the
// vertex or frame count.
template <class T>
T At(const std::vector<T>& v, size_t i, T fallback = T()) {
  return i < v.size() ? v[i] : fallback;
}
}  // namespace detail

// One frame and one bone ("Grass" under the scene root) that holds the mesh
// still at `at`: the shape of a grass type's mesh.
inline void HoldStill(Mesh& m, const D3DXVECTOR3& at) {
  // Replaces the frames, keys and bones the mesh already had, so change the bone only after this
  // call. Positions, triangles, weights and hit boxes are left alone. Both key indices are 0, the
  // one key stored here.
  m.frameCount = 1;
  m.positionKeys = {at};
  m.rotationKeys = {D3DXQUATERNION(0, 0, 0, 1)};
  Bone bone;
  bone.name = "Grass";
  bone.parentName = "Scene Root";
  bone.rotationKeyIndex = {0};
  bone.positionKeyIndex = {0};
  m.bones = {bone};
}

// Returns the complete file contents; saving them is left to the caller. The numbers at the line
// ends count the fields in file order, and moving any write shifts everything behind it.
inline std::vector<uint8_t> Write(const Mesh& m) {
  using namespace detail;
  le::Writer w;
  const uint32_t V = uint32_t(m.positions.size()), N = m.frameCount, B = uint32_t(m.bones.size());
  w.u32(m.version);
  std::vector<uint8_t> sig(16, 0);
  // signatureOffset must not exceed 16: the subtraction is unsigned and would wrap to a huge
  // length. A banner that runs past the field is cut to fit.
  std::memcpy(sig.data() + m.signatureOffset, m.signature.data(), std::min(m.signature.size(), 16 - m.signatureOffset));
  w.raw(sig.data(), 16);
  w.u32(m.vertexCapacity);
  w.u32(uint32_t(m.triangles.size() / 3));
  w.u32(V);
  w.u32(0);
  w.u32(B);
  w.u32(uint32_t(m.weights.size()));
  w.u32(N);
  w.u32(uint32_t(m.rotationKeys.size()));
  w.u32(uint32_t(m.positionKeys.size()));
  // Only the first three columns of each row are stored, twelve floats in all; the fourth column
  // is dropped.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) w.f32(m.baseMatrix.m[r][c]);

  for (const auto& p : m.positions) Vec(w, p);                                      // 1
  for (uint32_t i = 0; i < V; ++i) Vec(w, At(m.normals, i, D3DXVECTOR3(0, 1, 0)));  // 2
  for (uint16_t t : m.triangles) w.u16(t);                                          // 3
  for (uint32_t i = 0; i < V; ++i) {                                                // 4
    auto uv = At(m.uvs, i);
    w.f32(uv.first), w.f32(uv.second);
  }
  for (uint32_t i = 0; i < V; ++i) Vec(w, At(m.tangentsA, i));                          // 5
  for (uint32_t i = 0; i < V; ++i) Vec(w, At(m.tangentsB, i));                          // 6
  for (const auto& q : m.rotationKeys) w.f32(q.x), w.f32(q.y), w.f32(q.z), w.f32(q.w);  // 7
  for (const auto& p : m.positionKeys) Vec(w, p);                                       // 8
  w.u32(m.boneSize);                                                                    // 9
  for (const Bone& b : m.bones) {                                                       // 10
    std::vector<uint8_t> im(476, 0);
    // The length of the bone's own list goes into the record because the list follows directly
    // behind it. The two key index lists carry no length: they take N entries each from the
    // header's frame count.
    le::store_u32(im.data(), uint32_t(b.list.size()));
    PutM(im.data() + 16, b.offsetMatrix);
    PutS(im.data() + 80, b.name, 64);
    PutS(im.data() + 144, b.parentName, 64);
    PutV(im.data() + 208, b.referenceA), PutV(im.data() + 220, b.referenceB), PutV(im.data() + 232, b.referenceC);
    le::store_u32(im.data() + 248, uint32_t(b.storedParentIndex));
    PutM(im.data() + 256, b.bindMatrix);
    for (int k = 0; k < 16; ++k) PutF(im.data() + 344 + 4 * k, At(b.overlayWeights, size_t(k), 1.0f));
    Record(w, im, m.boneSize);
    for (uint16_t e : b.list) w.u16(e);
    for (uint32_t f = 0; f < N; ++f) w.i32(At(b.rotationKeyIndex, f, -1));
    for (uint32_t f = 0; f < N; ++f) w.i32(At(b.positionKeyIndex, f, -1));
  }
  for (const Weights& wl : m.weights) {  // 11
    w.u16(wl.vertex);
    w.u16(uint16_t(wl.influences.size()));
    // All bone indices come first, then all weights, not pairs. Influences {0, 0.4} and {1, 0.6}
    // are written as 0, 1, 0.4, 0.6.
    for (const auto& in : wl.influences) w.u16(in.first);
    for (const auto& in : wl.influences) w.f32(in.second);
  }
  w.u8(m.cullMode);                                                 // 12
  w.zeros(256);                                                     // 13
  Motions(w, m, 0, 256);                                            // 14
  w.u8(m.alphaMode), w.u8(m.bumpFlag), w.u8(m.shadowAlphaTexture);  // 15-17
  w.f32(m.renderValue);                                             // 18
  w.u8(m.renderByteB);                                              // 19
  {                                                                 // 20, 21
    std::vector<uint8_t> im(1627, 0);
    PutS(im.data(), m.texture, 260);
    im[260] = m.shine;
    PutF(im.data() + 264, m.scrollU), PutF(im.data() + 268, m.scrollV);
    PutS(im.data() + 272, m.normalMapA, 256);
    PutS(im.data() + 544, m.normalMapB, 260);
    PutF(im.data() + 812, m.bumpScale);
    PutS(im.data() + 816, m.extraTexture, 260);
    // The flag is derived from the name, so setting extraTexture is enough to switch it on; byte
    // 1352 does the same for cubeMap. Each name field ends right before its flag: 816 + 260 = 1076
    // and 1089 + 263 = 1352.
    im[1076] = m.extraTexture.empty() ? 0 : 1;
    im[1088] = m.extraKind;
    PutS(im.data() + 1089, m.cubeMap, 263);
    im[1352] = m.cubeMap.empty() ? 0 : 1;
    im[1626] = m.tangentSpace;
    w.u32(m.materialSize);
    Record(w, im, m.materialSize);
  }
  w.u32(m.colliderSize);  // 22, 23
  // One record per bone, in bone order and without a count, also for bones whose collider is off.
  for (const Bone& b : m.bones) {
    std::vector<uint8_t> im(408, 0);
    im[0] = b.colliderEnabled;
    PutV(im.data() + 4, b.colliderOffset), PutV(im.data() + 16, b.colliderAngles);
    PutV(im.data() + 28, b.colliderHalfExtents);
    Record(w, im, m.colliderSize);
  }
  for (uint32_t f = 0; f < N; ++f) w.u8(At(m.frameBytesA, f));  // 24
  for (uint32_t f = 0; f < N; ++f) w.i32(At(m.frameIntsB, f));  // 25
  for (uint32_t f = 0; f < N; ++f) w.u8(At(m.eventCodes, f));   // 26
  w.u32(m.boxSize);                                             // 27, 28
  // The block always has 64 slots. Slots past m.boxes are written with `used` at 0, and boxes past
  // the 64th are dropped.
  for (size_t i = 0; i < 64; ++i) {
    std::vector<uint8_t> im(76, 0);
    le::store_u32(im.data() + 72, uint32_t(-1));
    if (i < m.boxes.size()) {
      const Box& b = m.boxes[i];
      im[0] = b.used;
      PutV(im.data() + 4, b.centre), PutV(im.data() + 16, b.halfSize), PutV(im.data() + 28, b.angles);
      im[52] = b.hasMaterial;
      le::store_u32(im.data() + 56, uint32_t(b.material));
      im[60] = b.pusher, im[61] = b.boneAttached, im[62] = b.movingPart, im[68] = b.trigger;
      le::store_u32(im.data() + 64, uint32_t(b.boneIndex));
    }
    Record(w, im, m.boxSize);
  }
  w.u8(m.hasCollisionMesh);                                      // 29
  w.text(m.collisionMeshName, 256);                              // 30
  // Called twice, for entries 0 to 31 here and 32 to 127 near the end of the file, since the
  // format keeps the two ranges apart. Each block starts with its own record size.
  auto attachments = [&](int first, int count, uint32_t size) {  // 31, 32 / 71, 72
    w.u32(size);
    for (int i = first; i < first + count; ++i) {
      std::vector<uint8_t> im(172, 0);
      le::store_u32(im.data() + 132, uint32_t(-1));
      auto it = m.attachments.find(i);
      if (it != m.attachments.end()) {
        im[0] = 1;
        PutS(im.data() + 1, it->second, 131);
      }
      // Looked up apart from the name, so a place without an attachment is still written, in a
      // record whose first byte stays 0.
      auto place = m.attachmentPlaces.find(i);
      if (place != m.attachmentPlaces.end())
        PutV(im.data() + 136, place->second.first), PutV(im.data() + 148, place->second.second);
      Record(w, im, size);
    }
  };
  attachments(0, 32, m.attachmentSize);
  w.u32(m.morphSize);  // 33, 34
  for (int i = 0; i < 32; ++i) Record(w, std::vector<uint8_t>(160, 0), m.morphSize);
  w.i32(m.materialId);                                          // 35
  for (uint32_t f = 0; f < N; ++f) w.u8(At(m.frameBytesD, f));  // 36
  w.text(m.animationFileName, 256);                             // 37
  w.text(m.secondName, 256);                                    // 38
  w.u32(0);                                                     // 39, 40
  w.u32(m.modelKind);                                           // 41
  w.u32(m.ragdollSize);                                         // 42, 43
  // Again one record per bone, so a bone without a ragdoll body still takes up its slot.
  for (uint32_t i = 0; i < B; ++i) {
    std::vector<uint8_t> im(188, 0);
    const Bone& b = m.bones[i];
    im[0] = b.ragdollBody;
    PutV(im.data() + 4, b.ragdollOffset), PutV(im.data() + 16, b.ragdollAngles);
    im[28] = b.ragdollShape;
    PutV(im.data() + 32, b.ragdollBox);
    PutF(im.data() + 44, b.ragdollRadius), PutF(im.data() + 48, b.ragdollHeight), PutF(im.data() + 52, b.ragdollMass);
    le::store_u32(im.data() + 56, uint32_t(b.ragdollParent));
    im[60] = b.ragdollHasParent;
    Record(w, im, m.ragdollSize);
  }
  w.u32(0), w.u8(0);                                                                  // 44, 45
  for (uint32_t f = 0; f < N; ++f) w.i32(At(m.frameIntsE, f));                        // 46
  Motions(w, m, 256, 256);                                                            // 47
  w.f32(m.mass), w.f32(m.pivot.x), w.f32(m.pivot.y), w.f32(m.pivot.z), w.zeros(112);  // 48
  w.u8(m.lightKind), w.u32(0), w.u8(0), w.f32(0), w.u8(0);                            // 49-53
  for (int i = 0; i < 32; ++i) w.u32(0);                                              // 54
  w.u32(m.effectSurfaceSize);                                                         // 55, 56
  for (const EffectSurface& es : m.effectSurfaces) {
    std::vector<uint8_t> im(108, 0);
    im[0] = es.used;
    PutF(im.data() + 12, 1.0f), PutF(im.data() + 52, es.textureScale);
    le::store_u16(im.data() + 30, es.b), le::store_u16(im.data() + 36, es.c), le::store_u16(im.data() + 44, es.a);
    PutV(im.data() + 56, es.origin), PutV(im.data() + 68, es.end);
    Record(w, im, m.effectSurfaceSize);
    // The lists follow their own record, with listC ahead of listB, although b stands before c
    // inside the record.
    for (const auto& p : es.points) Vec(w, p);
    for (uint16_t v : es.listC) w.u16(v);
    for (uint16_t v : es.listB) w.u16(v);
  }
  w.u8(0);                                                                    // 57
  w.f32(3000), w.f32(3000), w.u8(0), w.f32(2000), w.u8(0);                    // 58-62
  w.f32(m.baseYawDegrees);                                                    // 63
  w.u8(0), w.u8(0), w.u32(0), w.u8(0), w.u8(0);                               // 64-68
  w.u32(0);                                                                   // 69, 70
  attachments(32, 96, m.attachmentSize);                                      // 71, 72
  Motions(w, m, 512, 1536);                                                   // 73
  // One flag per frame, then the texts of the flagged frames alone, in rising frame order because
  // the map is sorted. With two frames and frameTexts[1] = "hit" this gives the flags 0, 1, then
  // the length 3 and the three letters, without a terminator.
  for (uint32_t f = 0; f < N; ++f) w.u8(m.frameTexts.count(int(f)) ? 1 : 0);  // 74
  for (const auto& t : m.frameTexts) {                                        // 75
    // A text outside the frame range got no flag above, so writing it would leave one more text
    // than there are flags.
    if (t.first < 0 || uint32_t(t.first) >= N) continue;
    w.u32(uint32_t(t.second.size()));
    w.raw(t.second.data(), t.second.size());
  }
  w.u8(m.alphaRef);                                       // 76
  w.u8(0), w.u8(0), w.u8(0);                              // 77
  Vec(w, D3DXVECTOR3(0, -90, 0)), Vec(w, D3DXVECTOR3());  // 78, 79
  w.u8(0), w.u8(m.plainMainTexture);                      // 80, 81
  w.i32(m.surfaceScale);                                  // 82
  w.u8(0);                                                // 83
  return w.data();
}

// A unit cube (24 vertices, 12 triangles) centred on the origin, one bone
// "Box" under "Scene Root": the rigid model the tests and the demo data use.
inline Mesh Cube(float half = 1.0f) {
  // The edge is twice `half`, so the default cube runs from -1 to 1. That lets callers multiply
  // its positions by half sizes directly, but they then have to set the hit box and collider
  // themselves. frameCount stays 0, so no keys or per-frame data are written.
  Mesh m;
  const D3DXVECTOR3 n[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const D3DXVECTOR3& f : n) {
    // Two axes across the face.
    D3DXVECTOR3 a = std::fabs(f.y) > 0.5f ? D3DXVECTOR3(1, 0, 0) : D3DXVECTOR3(0, 1, 0);
    // The cross product of normal and a. For the +x face, f = (1, 0, 0) and a = (0, 1, 0) give b =
    // (0, 0, 1). The choice of a above keeps it at right angles to f, as otherwise the faces along
    // y would collapse.
    D3DXVECTOR3 b(f.y * a.z - f.z * a.y, f.z * a.x - f.x * a.z, f.x * a.y - f.y * a.x);
    // Taken before the corners are added, so it is the index of this face's first vertex. The
    // third face has base 8 and gets the triangles 8, 10, 9 and 8, 11, 10. Corners are not shared
    // between faces, because each face needs its own normal and uvs.
    const uint16_t base = uint16_t(m.positions.size());
    const float corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corner) {
      // With half = 32, the first corner of the +x face is (1, -1, -1) * 32 = (32, -32, -32), with
      // uv (0, 0).
      m.positions.push_back((f + a * c[0] + b * c[1]) * half);
      m.normals.push_back(f);
      m.uvs.push_back({(c[0] + 1) * 0.5f, (c[1] + 1) * 0.5f});
    }
    // The models' front faces wind counter-clockwise as the eye sees them
    // (cull mode 1 culls the clockwise ones in the main view, as the level's
    // faces): the corners run a, b about the outward normal, so each
    // triangle takes them in reverse.
    for (uint16_t t : {0, 2, 1, 0, 3, 2}) m.triangles.push_back(uint16_t(base + t));
  }
  Bone box;
  box.name = "Box";
  box.parentName = "Scene Root";
  box.colliderEnabled = 1;
  box.colliderHalfExtents = D3DXVECTOR3(half, half, half);
  m.bones.push_back(box);
  Box hit;
  hit.halfSize = D3DXVECTOR3(half, half, half);
  m.boxes.push_back(hit);
  return m;
}

}  // namespace meshwriter
