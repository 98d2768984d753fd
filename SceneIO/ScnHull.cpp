// Convex hull construction: our preparation of the points (bounds, a box for
// degenerate input, merging of near-duplicates in normalised space), then Bullet's
// hull library grows the hull with the vertex limit, and the result is compacted
// into the output in the order its triangles use the vertices.
#include "SceneIO/ScnHull.h"

#include <LinearMath/btConvexHull.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace SCN {

namespace {

constexpr float kTiny = 0.000001f;

struct P3 {
  float x, y, z;
};

struct Bounds {
  P3 min{FLT_MAX, FLT_MAX, FLT_MAX};
  P3 max{-FLT_MAX, -FLT_MAX, -FLT_MAX};
  void add(const P3& p) {
    min.x = std::fmin(min.x, p.x), min.y = std::fmin(min.y, p.y), min.z = std::fmin(min.z, p.z);
    max.x = std::fmax(max.x, p.x), max.y = std::fmax(max.y, p.y), max.z = std::fmax(max.z, p.z);
  }
  P3 extent() const { return {max.x - min.x, max.y - min.y, max.z - min.z}; }
  P3 centre() const {
    P3 e = extent();
    return {min.x + e.x * 0.5f, min.y + e.y * 0.5f, min.z + e.z * 0.5f};
  }
};

// The eight corners centre +- extent of a degenerate cloud. Extents below the
// threshold become 5 % of the smallest one that qualifies (strictly greater than
// the threshold on the input, at least it after merging), or 0.01 when none does.
void MakeBox(const Bounds& b, bool strict, std::vector<P3>& out) {
  P3 e = b.extent(), c = b.centre();
  float* ext[3] = {&e.x, &e.y, &e.z};
  float len = FLT_MAX;
  for (float* v : ext) {
    bool qualifies = strict ? *v > kTiny : *v >= kTiny;
    if (qualifies && *v < len) len = *v;
  }
  for (float* v : ext) {
    if (len == FLT_MAX) *v = 0.01f;
    else if (*v < kTiny) *v = len * 0.05f;
  }
  out.clear();
  float x0 = c.x - e.x, x1 = c.x + e.x, y0 = c.y - e.y, y1 = c.y + e.y, z0 = c.z - e.z,
        z1 = c.z + e.z;
  out = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
         {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
}

float Dist2(const P3& a, const P3& b) {
  float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// Near-duplicate merging: a point within `tolerance` of an earlier kept point on
// every axis replaces it when it lies farther from the centre, else it is dropped.
// A grid of cells twice the tolerance wide finds the candidates (a point's
// tolerance box then meets at most two cells per axis); the first kept point
// (lowest index) among them is the one compared, as a plain scan would. The
// cells are an open-addressed table of chains through the kept points.
class MergeGrid {
 public:
  // `points`: how many may be added. The table is sized for them once (a
  // growing table cost more than the merge itself), and its storage is kept by
  // the thread from call to call, so that its pages are not faulted in afresh.
  MergeGrid(float tolerance, size_t points) : cell_(2.0 * std::fmax(tolerance, 1e-5f)) {
    size_t size = 1024;
    while (size < points * 2 + 2) size *= 2;
    heads_.assign(size, Cell{});
    next_.assign(points, -1);
  }
  void add(int index, const P3& p) { link(index, key(p)); }
  void move(int index, const P3& from, const P3& to) {
    uint64_t a = key(from), b = key(to);
    if (a == b) return;
    int* at = &heads_[slot(a)].head;
    while (*at >= 0 && *at != index) at = &next_[size_t(*at)];
    if (*at == index) *at = next_[size_t(index)];
    link(index, b);
  }
  // The lowest kept index within tolerance of p on all three axes, or -1.
  int find(const P3& p, const std::vector<P3>& kept, float tolerance) const {
    if (used_ == 0) return -1;
    int best = -1;
    // A little wider than the tolerance, so that no rounding of the
    // comparison below reaches a point in a cell left out.
    const double reach = double(tolerance) * (1 + 1e-5) + 1e-30;
    const int64_t x0 = coord(double(p.x) - reach), x1 = coord(double(p.x) + reach);
    const int64_t y0 = coord(double(p.y) - reach), y1 = coord(double(p.y) + reach);
    const int64_t z0 = coord(double(p.z) - reach), z1 = coord(double(p.z) + reach);
    for (int64_t i = x0; i <= x1; ++i)
      for (int64_t j = y0; j <= y1; ++j)
        for (int64_t k = z0; k <= z1; ++k) {
          const Cell& c = heads_[slot(pack(i, j, k))];
          if (c.head < 0) continue;
          for (int idx = c.head; idx >= 0; idx = next_[size_t(idx)]) {
            if (best >= 0 && idx > best) continue;
            const P3& q = kept[size_t(idx)];
            if (std::fabs(q.x - p.x) < tolerance && std::fabs(q.y - p.y) < tolerance &&
                std::fabs(q.z - p.z) < tolerance)
              best = idx;
          }
        }
    return best;
  }

 private:
  struct Cell {
    uint64_t key = 0;
    int head = -1;  // -1: a free slot (a cell that empties keeps its slot)
    bool taken = false;
  };
  int64_t coord(double v) const {
    double c = std::floor(v / cell_);
    if (c > 1e12) c = 1e12;
    if (c < -1e12) c = -1e12;
    return int64_t(c);
  }
  static uint64_t pack(int64_t x, int64_t y, int64_t z) {
    uint64_t h = uint64_t(x) * 0x9E3779B97F4A7C15ull;
    h ^= uint64_t(y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    h ^= uint64_t(z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
    return h;
  }
  uint64_t key(const P3& p) const { return pack(coord(p.x), coord(p.y), coord(p.z)); }
  // The slot of `key`: its own, or the free one where it would go.
  size_t slot(uint64_t key) const {
    if (heads_.empty()) return 0;
    const size_t mask = heads_.size() - 1;
    size_t i = size_t((key ^ (key >> 29)) * 0xBF58476D1CE4E5B9ull >> 20) & mask;
    while (heads_[i].taken && heads_[i].key != key) i = (i + 1) & mask;
    return i;
  }
  void link(int index, uint64_t key) {
    if (size_t(index) >= next_.size()) next_.resize(size_t(index) + 1, -1);
    if ((used_ + 1) * 2 > heads_.size()) grow();
    Cell& c = heads_[slot(key)];
    if (!c.taken) c.taken = true, c.key = key, ++used_;
    next_[size_t(index)] = c.head;
    c.head = index;
  }
  void grow() {
    std::vector<Cell> old;
    old.swap(heads_);
    heads_.assign(old.empty() ? 1024 : old.size() * 2, Cell{});
    for (const Cell& c : old)
      if (c.taken) heads_[slot(c.key)] = c;
  }
  static std::vector<Cell>& HeadStorage() {
    static thread_local std::vector<Cell> storage;
    return storage;
  }
  static std::vector<int>& NextStorage() {
    static thread_local std::vector<int> storage;
    return storage;
  }
  double cell_;
  std::vector<Cell>& heads_ = HeadStorage();
  std::vector<int>& next_ = NextStorage();
  size_t used_ = 0;
};

// Prepared points in the caller's units; false for no points.
bool PreparePoints(const HullRequest& r, std::vector<P3>& out) {
  if (r.pointCount == 0 || !r.points) return false;
  const char* base = reinterpret_cast<const char*>(r.points);
  size_t stride = r.stride ? r.stride : 12;
  auto input = [&](uint32_t i) {
    P3 p;
    std::memcpy(&p, base + size_t(i) * stride, sizeof p);
    return p;
  };
  Bounds b;
  for (uint32_t i = 0; i < r.pointCount; ++i) b.add(input(i));
  P3 e = b.extent();
  if (e.x < kTiny || e.y < kTiny || e.z < kTiny || r.pointCount < 3) {
    MakeBox(b, true, out);
    return true;
  }
  P3 scale = e;
  P3 centre = b.centre();
  centre = {centre.x / scale.x, centre.y / scale.y, centre.z / scale.z};
  float tol = r.mergeTolerance;
  std::vector<P3> kept;
  kept.reserve(r.pointCount);
  MergeGrid grid(tol, tol > 0 ? r.pointCount : 0);
  for (uint32_t i = 0; i < r.pointCount; ++i) {
    P3 p = input(i);
    p = {p.x / scale.x, p.y / scale.y, p.z / scale.z};
    int k = tol > 0 ? grid.find(p, kept, tol) : -1;
    if (k < 0) {
      if (tol > 0) grid.add(int(kept.size()), p);
      kept.push_back(p);
    } else if (Dist2(p, centre) > Dist2(kept[size_t(k)], centre)) {
      grid.move(k, kept[size_t(k)], p);
      kept[size_t(k)] = p;
    }
  }
  Bounds kb;
  for (const P3& p : kept) kb.add(p);
  P3 ke = kb.extent();
  if (ke.x < kTiny || ke.y < kTiny || ke.z < kTiny || kept.size() < 3) MakeBox(kb, false, kept);
  for (P3& p : kept) p = {p.x * scale.x, p.y * scale.y, p.z * scale.z};
  out.swap(kept);
  return true;
}

// Drops points that lie well inside the hull of a few extreme points: they can
// never be the farthest point along any direction, so the hull grown from the
// rest is the same, and the hull library's quadratic steps see far fewer points.
// The order of the points kept is unchanged.
void DropInteriorPoints(std::vector<P3>& points) {
  if (points.size() < 256) return;
  Bounds b;
  for (const P3& p : points) b.add(p);
  P3 e = b.extent();
  float diagonal = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
  // Extreme points along directions spread over the sphere, all directions in
  // one pass over the points (each keeps the first point of its greatest dot).
  constexpr int kDirections = 96;
  float dx[kDirections], dy[kDirections], dz[kDirections], bestDot[kDirections];
  int best[kDirections];
  for (int k = 0; k < kDirections; ++k) {
    float y = 1 - 2 * (float(k) + 0.5f) / float(kDirections), r = std::sqrt(1 - y * y);
    float a = 2.3999632f * float(k);
    dx[k] = r * std::cos(a) * e.x, dy[k] = y * e.y, dz[k] = r * std::sin(a) * e.z;
    best[k] = 0, bestDot[k] = -FLT_MAX;
  }
  for (size_t i = 0; i < points.size(); ++i) {
    const P3 p = points[i];
    for (int k = 0; k < kDirections; ++k) {
      float dot = p.x * dx[k] + p.y * dy[k] + p.z * dz[k];
      if (dot > bestDot[k]) bestDot[k] = dot, best[k] = int(i);
    }
  }
  std::vector<int> extreme;
  for (int k = 0; k < kDirections; ++k) {
    bool known = false;
    for (int x : extreme) known |= x == best[k];
    if (!known) extreme.push_back(best[k]);
  }
  if (extreme.size() < 8) return;
  btAlignedObjectArray<btVector3> few;
  for (int i : extreme) few.push_back(btVector3(points[size_t(i)].x, points[size_t(i)].y, points[size_t(i)].z));
  HullDesc desc;
  desc.mFlags = QF_TRIANGLES;
  desc.mVcount = unsigned(few.size());
  desc.mVertices = &few[0];
  desc.mVertexStride = sizeof(btVector3);
  desc.mNormalEpsilon = 0;
  HullLibrary library;
  HullResult inner;
  if (library.CreateConvexHull(desc, inner) != QE_OK || inner.mNumIndices < 12) {
    library.ReleaseResult(inner);
    return;
  }
  btVector3 centre(0, 0, 0);
  for (int i = 0; i < inner.m_OutputVertices.size(); ++i) centre += inner.m_OutputVertices[i];
  centre /= btScalar(inner.m_OutputVertices.size());
  struct Plane {
    btVector3 n;
    btScalar d;
  };
  std::vector<Plane> planes;
  for (unsigned t = 0; t + 2 < inner.mNumIndices; t += 3) {
    const btVector3& a = inner.m_OutputVertices[int(inner.m_Indices[int(t)])];
    const btVector3& b2 = inner.m_OutputVertices[int(inner.m_Indices[int(t + 1)])];
    const btVector3& c = inner.m_OutputVertices[int(inner.m_Indices[int(t + 2)])];
    btVector3 n = (b2 - a).cross(c - a);
    if (n.length2() <= btScalar(0)) continue;
    n.normalize();
    if (n.dot(centre - a) > 0) n = -n;
    planes.push_back({n, n.dot(a)});
  }
  library.ReleaseResult(inner);
  // Well inside: more than 0.2 % of the diagonal below every face. The hull grows
  // by the farthest point along a face's normal, which is never one that lies
  // inside the polytope of other input points; the margin is only against
  // rounding and the growth's 0.1 % stop (the hulls were the same with no drop
  // at all on 800 generated clouds of six shapes, down to a margin of 0.05 %).
  btScalar margin = btScalar(0.002) * diagonal;
  // A point nearer the centre than every face less the margin is well inside
  // them all: only the others are tested face by face. A hundredth of that
  // distance is kept back, far more than the rounding of the face tests, so a
  // point taken here is one they take too.
  btScalar nearest = BT_LARGE_FLOAT;
  for (const Plane& pl : planes) nearest = std::min(nearest, pl.d - pl.n.dot(centre) - margin);
  const btScalar sure = planes.empty() || !(nearest > 0) ? btScalar(0) : nearest * btScalar(0.99);
  const btScalar sure2 = sure * sure;
  size_t kept = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    btVector3 p(points[i].x, points[i].y, points[i].z);
    if ((p - centre).length2() < sure2) continue;
    bool inside = !planes.empty();
    for (const Plane& pl : planes)
      if (pl.n.dot(p) - pl.d > -margin) {
        inside = false;
        break;
      }
    if (!inside) points[kept++] = points[i];
  }
  points.resize(kept);
}

}  // namespace

int buildConvexHull(const HullRequest& request, HullOutput& output) {
  output = HullOutput();
  std::vector<P3> points;
  if (!PreparePoints(request, points) || points.size() < 4) return 1;
  DropInteriorPoints(points);

  btAlignedObjectArray<btVector3> source;
  source.resize(int(points.size()));
  for (size_t i = 0; i < points.size(); ++i)
    source[int(i)] = btVector3(points[i].x, points[i].y, points[i].z);
  HullDesc desc;
  desc.mFlags = QF_TRIANGLES;
  desc.mVcount = unsigned(points.size());
  desc.mVertices = &source[0];
  desc.mVertexStride = sizeof(btVector3);
  desc.mNormalEpsilon = request.mergeTolerance;
  desc.mMaxVertices = request.maxVertices ? request.maxVertices : 1000000000u;
  desc.mMaxFaces = 1000000000u;
  HullLibrary library;
  HullResult result;
  if (library.CreateConvexHull(desc, result) != QE_OK || result.mNumIndices < 12 ||
      result.mNumIndices % 3 != 0) {
    library.ReleaseResult(result);
    return 1;
  }

  // Compaction in the order the triangles meet the vertices.
  uint32_t n = result.mNumIndices;
  std::vector<int> renumber(size_t(result.mNumOutputVertices), -1);
  auto* indices = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * n));
  auto* vertices = static_cast<float*>(std::malloc(sizeof(float) * 3 * renumber.size()));
  uint32_t used = 0;
  bool ok = indices && vertices;
  for (uint32_t i = 0; ok && i < n; ++i) {
    unsigned v = result.m_Indices[int(i)];
    if (v >= renumber.size()) {
      ok = false;
      break;
    }
    if (renumber[v] < 0) {
      const btVector3& p = result.m_OutputVertices[int(v)];
      vertices[used * 3 + 0] = float(p.x());
      vertices[used * 3 + 1] = float(p.y());
      vertices[used * 3 + 2] = float(p.z());
      renumber[v] = int(used++);
    }
    indices[i] = uint32_t(renumber[v]);
  }
  library.ReleaseResult(result);
  if (!ok) {
    std::free(indices);
    std::free(vertices);
    return 1;
  }
  output.polygons = false;
  output.vertexCount = used;
  output.vertices = vertices;
  output.faceCount = n / 3;
  output.indexCount = n;
  output.indices = indices;
  return 0;
}

void releaseHullOutput(HullOutput& output) {
  std::free(output.vertices);
  std::free(output.indices);
  output.vertices = nullptr;
  output.indices = nullptr;
  output.vertexCount = output.faceCount = output.indexCount = 0;
}

}  // namespace SCN
