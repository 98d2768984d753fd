#pragma once
// Convex hulls of point clouds, for the automatic CCD skeletons and for convex
// geometry read from interchange documents. The points are prepared here (a box
// for flat or tiny input, near-duplicates merged) and the hull itself is grown by
// Bullet's hull library; only ScnHull.cpp sees Bullet.
#include <cstdint>

namespace SCN {

enum HullFlags : uint32_t { kHullTriangles = 1 };  // triangle-list output (the only form)

struct HullRequest {
  uint32_t flags = kHullTriangles;
  uint32_t pointCount = 0;
  const float* points = nullptr;  // x, y, z floats, `stride` bytes apart
  uint32_t stride = 12;
  float mergeTolerance = 0.001f;  // per axis, as a fraction of the cloud's extent
  float skinWidth = 0.01f;        // carried, not applied
  uint32_t maxVertices = 0;       // 0: no limit
};

struct HullOutput {
  bool polygons = false;  // always a triangle list
  uint32_t vertexCount = 0;
  float* vertices = nullptr;  // vertexCount packed triples, owned by the output
  uint32_t faceCount = 0;
  uint32_t indexCount = 0;    // 3 per face
  uint32_t* indices = nullptr;  // owned by the output
};

// 0 on success, 1 on failure (no points, fewer than four points left after
// preparation, or all points on one plane or line that is not flat along an axis);
// on failure the output stays empty.
int buildConvexHull(const HullRequest& request, HullOutput& output);
// Frees the output's arrays and nulls them; safe on an empty output.
void releaseHullOutput(HullOutput& output);

}  // namespace SCN
