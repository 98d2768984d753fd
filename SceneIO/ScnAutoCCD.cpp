// Automatic CCD skeletons: every box, sphere, capsule and convex shape of a moving
// actor that names no skeleton gets a small closed mesh shrunk towards the shape's
// centre. Shapes of equal size share one generated skeleton.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "SceneIO/ScnCollection.h"
#include "SceneIO/ScnHull.h"
#include "SceneIO/ScnStringPool.h"

namespace SCN {

namespace {

struct TempMesh {
  ScnVec3Array points;
  ScnTriangleArray triangles;
};

// Scales the half extents by s, so a half of (2, 1, 1) with s 0.5 puts the corners at x -1 and 1.
// The first four points are the -c face and the last four the +c face in the same order; the
// indices in kTris depend on that order, two triangles to a side.
void BoxSkeleton(const ScnVec3& half, float s, TempMesh& m) {
  float a = s * half.x, b = s * half.y, c = s * half.z;
  m.points = {{-a, -b, -c}, {a, -b, -c}, {a, b, -c}, {-a, b, -c},
              {-a, -b, c},  {a, -b, c},  {a, b, c},  {-a, b, c}};
  static const uint32_t kTris[12][3] = {{0, 3, 2}, {0, 2, 1}, {2, 6, 5}, {1, 2, 5},
                                        {6, 7, 4}, {5, 6, 4}, {4, 7, 3}, {4, 3, 0},
                                        {5, 4, 0}, {5, 0, 1}, {3, 7, 6}, {2, 3, 6}};
  m.triangles.clear();
  for (auto& t : kTris) {
    ScnTriangle tri;
    tri.v[0] = t[0], tri.v[1] = t[1], tri.v[2] = t[2];
    m.triangles.push_back(tri);
  }
}

// Both angles run the whole circle in n steps, which gives n * n points with repeats: for n = 16
// the step is about 0.3927 and the pole at theta 0 comes out 16 times. The callers feed the list
// to a hull, so neither order nor repeats matter there.
ScnVec3Array SpherePoints(float r, int n) {
  ScnVec3Array out;
  float d = 6.2831855f / float(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      float theta = float(i) * d, phi = float(j) * d;
      out.push_back({r * std::sin(theta) * std::cos(phi), r * std::sin(theta) * std::sin(phi),
                     r * std::cos(theta)});
    }
  return out;
}

// The hull of the points, shrunk about the centre of its bounds; no vertices when
// the hull cannot be built.
void HullSkeleton(const ScnVec3Array& points, float s, int limit, TempMesh& m) {
  m.points.clear();
  m.triangles.clear();
  if (points.empty()) return;
  HullRequest req;
  req.flags = kHullTriangles;
  req.pointCount = uint32_t(points.size());
  req.points = &points[0].x;
  req.stride = sizeof(ScnVec3);
  req.mergeTolerance = 0.001f;
  req.skinWidth = 0.01f;
  req.maxVertices = limit > 0 ? uint32_t(limit) : 0;
  HullOutput out;
  // A failed build leaves m empty, and the caller takes empty points as "no skeleton for this
  // shape".
  if (buildConvexHull(req, out) != 0) return;
  ScnVec3 lo{out.vertices[0], out.vertices[1], out.vertices[2]}, hi = lo;
  for (uint32_t i = 0; i < out.vertexCount; ++i) {
    const float* v = out.vertices + i * 3;
    lo = {std::fmin(lo.x, v[0]), std::fmin(lo.y, v[1]), std::fmin(lo.z, v[2])};
    hi = {std::fmax(hi.x, v[0]), std::fmax(hi.y, v[1]), std::fmax(hi.z, v[2])};
  }
  // The centre of the bounds, not the mean of the vertices, so a cluster of vertices on one side
  // does not pull it over. With bounds 0 to 4 on x and s 0.5, c.x is 2 and a vertex at 4 moves to
  // 3.
  ScnVec3 c{lo.x + (hi.x - lo.x) * 0.5f, lo.y + (hi.y - lo.y) * 0.5f, lo.z + (hi.z - lo.z) * 0.5f};
  for (uint32_t i = 0; i < out.vertexCount; ++i) {
    const float* v = out.vertices + i * 3;
    m.points.push_back({c.x + (v[0] - c.x) * s, c.y + (v[1] - c.y) * s, c.z + (v[2] - c.z) * s});
  }
  for (uint32_t f = 0; f < out.faceCount; ++f) {
    ScnTriangle t;
    for (int k = 0; k < 3; ++k) t.v[k] = out.indices[f * 3 + uint32_t(k)];
    m.triangles.push_back(t);
  }
  releaseHullOutput(out);
}

void CapsuleSkeleton(float r, float h, int axis, float s, int limit, TempMesh& m) {
  ScnVec3Array pts = SpherePoints(r, 16);
  for (ScnVec3& p : pts) {
    // Cuts the sphere at z = 0 and moves each part h / 2 outwards: with r 1 and h 2 the poles land
    // at z 2 and -2. The swap below turns the long axis from z to y or x and has to come after
    // this shift, which works on z.
    p.z += p.z < 0 ? -h * 0.5f : h * 0.5f;
    if (axis == 1) std::swap(p.y, p.z);
    else if (axis == 0) std::swap(p.x, p.z);
  }
  HullSkeleton(pts, s, limit, m);
}

// Sizes are compared exactly, without a tolerance, so 1.0 and 1.0001 get separate skeletons. A
// size that a kind does not use is passed as 0 and must also be stored as 0, which the zeroed key
// array of autoGenerateCCDSkeletons sees to.
ScnCCDSkeletonDesc* FindGenerated(ScnPhysicsCollection& c, int kind, float a, float b, float d) {
  for (auto& sk : c.mSkeletons.items)
    if (sk->mAutoKind == kind && sk->mAutoSize[0] == a && sk->mAutoSize[1] == b &&
        sk->mAutoSize[2] == d)
      return sk.get();
  return nullptr;
}

ScnConvexMeshDesc* FindConvex(ScnPhysicsCollection& c, const char* id) {
  if (!id) return nullptr;
  for (auto& m : c.mConvexMeshes.items)
    if (m->mId && !std::strcmp(m->mId, id)) return m.get();
  return nullptr;
}

// The number after "AutoCCD_" of a generated id, or -1 for another text.
long GeneratedNumber(const char* id) {
  if (!id || std::strncmp(id, "AutoCCD_", 8) != 0 || !id[8]) return -1;
  char* end = nullptr;
  long n = std::strtol(id + 8, &end, 10);
  // Trailing text or a negative number disqualifies the id: "AutoCCD_7" gives 7, while
  // "AutoCCD_7b" and "AutoCCD_-7" give -1.
  return (*end || n < 0) ? -1 : n;
}

}  // namespace

// Returns how many skeletons were made; a shape that was given a shared one does not add to it.
// Sizes are looked up in the collection itself, so skeletons of an earlier call are reused as
// well.
int autoGenerateCCDSkeletons(ScnPhysicsCollection* collection, float shrink, int hullVertexLimit) {
  if (!collection) return 0;
  ScnPhysicsCollection& c = *collection;
  // A later run numbers its skeletons after those of earlier runs (and of the file),
  // so no two skeletons share an id.
  long next = 0;
  for (auto& sk : c.mSkeletons.items) {
    long n = GeneratedNumber(sk->mId);
    if (n >= next) next = n + 1;
  }
  int made = 0;
  for (auto& scene : c.mScenes.items)
    for (auto& actor : scene->mActors.items) {
      if (!actor->mHasBody) continue;
      for (auto& shapeRecord : actor->mShapes.items) {
        ScnShapeDesc& shape = shapeRecord->shape;
        if (shape.mCCDSkeleton && *shape.mCCDSkeleton) continue;
        TempMesh mesh;
        int kind = shapeRecord->kind();
        float key[3] = {0, 0, 0};
        ScnConvexMeshDesc* convex = nullptr;
        ScnCCDSkeletonDesc* shared = nullptr;
        switch (kind) {
          case SC_NxBoxShapeDesc: {
            auto& box = static_cast<ScnBoxShapeDesc&>(*shapeRecord);
            key[0] = box.dimensions.x, key[1] = box.dimensions.y, key[2] = box.dimensions.z;
            if (!(shared = FindGenerated(c, kind, key[0], key[1], key[2])))
              BoxSkeleton(box.dimensions, shrink, mesh);
            break;
          }
          case SC_NxSphereShapeDesc: {
            key[0] = static_cast<ScnSphereShapeDesc&>(*shapeRecord).radius;
            if (!(shared = FindGenerated(c, kind, key[0], 0, 0)))
              HullSkeleton(SpherePoints(key[0], 16), shrink, hullVertexLimit, mesh);
            break;
          }
          case SC_NxCapsuleShapeDesc: {
            auto& cap = static_cast<ScnCapsuleShapeDesc&>(*shapeRecord);
            key[0] = cap.radius, key[1] = cap.height;
            if (!(shared = FindGenerated(c, kind, key[0], key[1], 0)))
              CapsuleSkeleton(cap.radius, cap.height, 1, shrink, hullVertexLimit, mesh);
            break;
          }
          case SC_NxConvexShapeDesc: {
            convex = FindConvex(c, static_cast<ScnConvexShapeDesc&>(*shapeRecord).mMeshData);
            if (!convex || convex->mPoints.empty()) continue;
            // Convex shapes share by mesh record, not by size: the first shape that uses the mesh
            // builds the hull, and mAutoSkeleton hands it to the later ones.
            if (!(shared = convex->mAutoSkeleton))
              HullSkeleton(convex->mPoints, shrink, hullVertexLimit, mesh);
            break;
          }
          default:
            continue;
        }
        if (shared) {
          shape.mCCDSkeleton = shared->mId;
          continue;
        }
        // No hull came out, so the shape stays without a skeleton and no number is used up.
        if (mesh.points.empty()) continue;
        char id[40];
        std::snprintf(id, sizeof id, "AutoCCD_%ld", next++);
        ScnCCDSkeletonDesc& sk = c.mSkeletons.add();
        sk.mId = internString(id);
        sk.mSimpleMesh.mPoints = std::move(mesh.points);
        sk.mSimpleMesh.mTriangles = std::move(mesh.triangles);
        sk.mSimpleMesh.flags = 0;
        sk.mAutoKind = kind;
        std::memcpy(sk.mAutoSize, key, sizeof key);
        if (convex) convex->mAutoSkeleton = &sk;
        shape.mCCDSkeleton = sk.mId;
        ++made;
      }
    }
  return made;
}

}  // namespace SCN
