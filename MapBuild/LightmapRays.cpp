// The occluder cell grid, the light ray occlusion test and the light gathering
// of the lightmap pass.
#include <algorithm>
#include <cmath>

#include "MapBuild/Lightmaps.h"
#include "Platform/MathHelpers.h"

namespace mapbuild {

// ---- Occluder cells -----------------------------------------------------------

void OccluderGridSize(uint32_t polygons, const D3DXVECTOR3& min, const D3DXVECTOR3& max, int& nx, int& ny, int& nz) {
  // Integer division drops the remainder, so 40000 polygons give a factor of 2, and counts below
  // 16384 give 0, which the next line raises to 1.
  float k = float(polygons / 16384);
  if (k < 1) k = 1;
  // Cells along one axis, held between 5 and 32. With k = 1, an extent of 13000 over a unit of
  // 2000 gives 6.5 and so 7 cells. The limits are applied while the value is still a float, so the
  // cast to int only sees values in range.
  auto cells = [k](float extent, float unit) {
    const float n = std::ceil(extent / unit * k);
    if (!(n >= 5)) return 5;  // also NaN
    return n > 32 ? 32 : int(n);
  };
  // The y unit is half the others, so the grid is cut twice as finely in height for the same
  // extent until a limit applies.
  nx = cells(max.x - min.x, 2000);
  ny = cells(max.y - min.y, 1000);
  nz = cells(max.z - min.z, 2000);
}

namespace {

// Cell bounds along one axis, accumulated by repeated addition of the size.
std::vector<float> Boundaries(float min, float max, int n) {
  const float size = (max - min) / float(n);
  // One more entry than there are cells: cell i spans b[i] to b[i + 1]. FirstCell relies on this
  // layout and on ascending values.
  std::vector<float> b(size_t(n) + 1);
  b[0] = min;
  for (int i = 0; i < n; ++i) b[size_t(i) + 1] = b[size_t(i)] + size;
  return b;
}

// The first cell whose closed span holds v; -1 when none does.
int FirstCell(const std::vector<float>& b, float v) {
  const int n = int(b.size()) - 1;
  // The first boundary not below v ends the first span that can hold it.
  const auto it = std::lower_bound(b.begin() + 1, b.end(), v);
  // A value on a shared boundary belongs to the lower cell. With boundaries 0, 10, 20, 30 the
  // value 10 finds entry 1 and gives cell 0, while 31 finds nothing and gives -1.
  if (it == b.end()) return -1;
  const int i = int(it - b.begin()) - 1;
  // The search starts at the second boundary, so a value below the grid also arrives here as cell
  // 0. The test against the lower bound turns it into -1, and its negated form does the same for
  // NaN.
  if (i < 0 || i >= n || !(b[size_t(i)] <= v)) return -1;
  return i;
}

// Widens the box in place. Callers start it either inverted, so that the first point sets both
// ends, or at a point that belongs to it.
void Grow(D3DXVECTOR3& lo, D3DXVECTOR3& hi, const D3DXVECTOR3& p) {
  lo.x = std::min(lo.x, p.x), lo.y = std::min(lo.y, p.y), lo.z = std::min(lo.z, p.z);
  hi.x = std::max(hi.x, p.x), hi.y = std::max(hi.y, p.y), hi.z = std::max(hi.z, p.z);
}

}  // namespace

// Files each polygon under at most one cell, then fits each used cell's box to the whole of its
// polygons. That box can reach beyond the cell's own grid span, which is why one cell per polygon
// is enough for the ray test.
void BuildOccluderGrid(const MapGeometry& geo, const D3DXVECTOR3& min, const D3DXVECTOR3& max, OccluderGrid& grid,
                       CompileContext& ctx) {
  const uint32_t n = geo.PolygonCount();
  OccluderGridSize(n, min, max, grid.nx, grid.ny, grid.nz);
  grid.cells.assign(size_t(grid.nx) * grid.ny * grid.nz, OccluderCell());
  // -1 marks a polygon with no vertex inside the grid; it joins no cell list.
  grid.cellOf.assign(n, -1);
  const std::vector<float> bx = Boundaries(min.x, max.x, grid.nx), by = Boundaries(min.y, max.y, grid.ny),
                           bz = Boundaries(min.z, max.z, grid.nz);
  ctx.Progress("Generate BSphere\n Y:%d X:%d Z:%d\n", grid.ny - 1, grid.nx - 1, grid.nz - 1);
  // The cells are visited y, x, z with ascending indices, so the first cell
  // in that order holding a vertex of a polygon is the smallest index over
  // the first cells of its vertices.
  for (uint32_t p = 0; p < n; ++p) {
    const MapPolygon& poly = geo.polygons[p];
    int32_t best = -1;
    for (int k = 0; k < poly.CornerCount(); ++k) {
      const D3DXVECTOR3& v = geo.positions[poly.firstVertex + size_t(k)];
      const int y = FirstCell(by, v.y), x = FirstCell(bx, v.x), z = FirstCell(bz, v.z);
      // A vertex outside the grid is passed over, but the polygon's other vertices can still place
      // it.
      if (x < 0 || y < 0 || z < 0) continue;
      // z runs fastest, then x, then y. With nx = nz = 5, the cell y 1, x 2, z 3 has index (1 * 5
      // + 2) * 5 + 3 = 38.
      const int32_t cell = (y * grid.nx + x) * grid.nz + z;
      if (best < 0 || cell < best) best = cell;
    }
    grid.cellOf[p] = best;
  }

  ctx.Progress("Build BBox");
  for (uint32_t p = 0; p < n; ++p)
    if (grid.cellOf[p] >= 0) grid.cells[size_t(grid.cellOf[p])].polygons.push_back(p);

  ctx.Progress("Build BBox2");
  grid.bounds.assign(n, PolygonBounds());
  for (uint32_t p = 0; p < n; ++p) {
    const MapPolygon& poly = geo.polygons[p];
    PolygonBounds& b = grid.bounds[p];
    // An inverted box, so the first corner replaces both ends. This holds for coordinates within
    // plus or minus 1e8.
    b.min = D3DXVECTOR3(1e8f, 1e8f, 1e8f);
    b.max = D3DXVECTOR3(-1e8f, -1e8f, -1e8f);
    for (int k = 0; k < poly.CornerCount(); ++k) Grow(b.min, b.max, geo.positions[poly.firstVertex + size_t(k)]);
    // Centre and half extents are stored because SegmentMissesBox takes a box in that form.
    b.centre = (b.min + b.max) * 0.5f;
    b.halfExtents = (b.max - b.min) * 0.5f;
  }
  // Lists the cells that hold polygons, so the ray test can walk these alone. Cells left out keep
  // their default bounds, which must not be read as real ones.
  grid.filled.clear();
  for (size_t c = 0; c < grid.cells.size(); ++c) {
    OccluderCell& cell = grid.cells[c];
    if (cell.polygons.empty()) continue;
    grid.filled.push_back(uint32_t(c));
    cell.min = D3DXVECTOR3(1e8f, 1e8f, 1e8f);
    cell.max = D3DXVECTOR3(-1e8f, -1e8f, -1e8f);
    for (uint32_t p : cell.polygons) {
      const MapPolygon& poly = geo.polygons[p];
      for (int k = 0; k < poly.CornerCount(); ++k)
        Grow(cell.min, cell.max, geo.positions[poly.firstVertex + size_t(k)]);
    }
    cell.centre = (cell.min + cell.max) * 0.5f;
    cell.halfExtents = (cell.max - cell.min) * 0.5f;
    const D3DXVECTOR3 d = cell.max - cell.min;
    const float sq = d.x * d.x + d.y * d.y + d.z * d.z;
    // These two are different measures: a 6 by 8 by 0 box has a squared diagonal of 100, so this
    // is 50 while the radius is 5. The ray test uses the radius.
    cell.halfSquaredDiagonal = sq / 2;
    cell.radius = std::sqrt(sq) / 2;
  }
}

// ---- Light rays ---------------------------------------------------------------

namespace {

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  return D3DXVECTOR3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// A segment prepared for separating-axis tests against boxes.
struct Segment {
  // Midpoint, half vector from the midpoint to the end, and that vector's absolute components,
  // which give the segment's reach along each box axis.
  D3DXVECTOR3 mid, half, absHalf;
};

Segment MakeSegment(const D3DXVECTOR3& from, const D3DXVECTOR3& to) {
  Segment s;
  s.mid = (from + to) * 0.5f;
  s.half = (to - from) * 0.5f;
  s.absHalf = D3DXVECTOR3(std::fabs(s.half.x), std::fabs(s.half.y), std::fabs(s.half.z));
  return s;
}

// True when the segment misses the box (centre c, half extents e).
bool SegmentMissesBox(const Segment& s, const D3DXVECTOR3& c, const D3DXVECTOR3& e) {
  const D3DXVECTOR3 d = s.mid - c;
  const D3DXVECTOR3& h = s.half;
  const D3DXVECTOR3& a = s.absHalf;
  // The three box axes: the segment misses when the centres lie further apart than both reaches
  // together. The strict comparison means that touching does not count as a miss, and flat boxes
  // with a zero extent still work.
  if (std::fabs(d.x) > a.x + e.x || std::fabs(d.y) > a.y + e.y || std::fabs(d.z) > a.z + e.z) return true;
  // The cross products of the segment with each box axis, which catch diagonal segments that pass
  // a corner of the box.
  if (std::fabs(h.y * d.z - h.z * d.y) > a.y * e.z + a.z * e.y) return true;
  if (std::fabs(h.z * d.x - h.x * d.z) > a.x * e.z + a.z * e.x) return true;
  // Example: a segment from (0,0,0) to (10,10,0) and a box at (8,2,0) with half extents of 1
  // overlap on all three box axes, but here 30 exceeds 10, so it is a miss.
  if (std::fabs(h.x * d.y - h.y * d.x) > a.y * e.x + a.x * e.y) return true;
  return false;
}

// The line through `origin` along `direction` against a triangle, both faces,
// without a distance test.
bool LineHitsTriangle(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const D3DXVECTOR3& c0,
                      const D3DXVECTOR3& c1, const D3DXVECTOR3& c2) {
  const D3DXVECTOR3 e1 = c1 - c0, e2 = c2 - c0;
  const D3DXVECTOR3 p = Cross(direction, e2);
  const float det = Dot(e1, p);
  // The determinant nears zero when the line runs along the triangle's plane, and also for very
  // small triangles, since it scales with their area. Both signs pass, which makes the test
  // two-sided.
  if (det >= -0.001f && det <= 0.001f) return false;
  const D3DXVECTOR3 t = origin - c0;
  const float u = Dot(t, p) / det;
  // signbit refuses minus zero as well as negative values, so a hit exactly on this edge depends
  // on the sign of the zero. A plain comparison with 0 would accept both.
  if (std::signbit(u) || u > 1.0f) return false;
  const D3DXVECTOR3 q = Cross(t, e1);
  const float v = Dot(direction, q) / det;
  if (std::signbit(v) || u + v > 1.0f) return false;
  return true;
}

// The two coordinates of a point in a polygon's lightmap axes.
inline void Project(const D3DXVECTOR3& p, uint8_t axis, float& a, float& b) {
  // Drops one coordinate: z for axis 1, y for axis 2, x for the rest. Point and corners must use
  // the same axis.
  switch (axis) {
    case 1: a = p.x, b = p.y; break;
    case 2: a = p.x, b = p.z; break;
    default: a = p.y, b = p.z; break;
  }
}

// Shared part of the projected triangle tests: the weights of point p in
// triangle (a, b, c). Returns false when the first weight test fails.
struct Weights {
  // Offsets from corner a, not yet weights: a0, a1, a2 are the first coordinate of p, b and c, and
  // b0, b1, b2 the second. The callers solve them for the weights.
  float a0, a1, a2, b0, b1, b2;
};
Weights ProjectedWeights(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                         uint8_t axis) {
  float pa, pb, aa, ab, ba, bb, ca, cb;
  Project(p, axis, pa, pb);
  Project(a, axis, aa, ab);
  Project(b, axis, ba, bb);
  Project(c, axis, ca, cb);
  return {pa - aa, ba - aa, ca - aa, pb - ab, bb - ab, cb - ab};
}

}  // namespace

// Meets the ray with q's plane, then solves p - a = w1 * (b - a) + w2 * (c - a) in two dimensions.
// w1 therefore belongs to b and w2 to c. The distance t is not limited here, so the caller checks
// the range, and the weights are written only on a hit.
int RayHitsProjectedTriangle(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const D3DXVECTOR3& a,
                             const D3DXVECTOR3& b, const D3DXVECTOR3& c, const MapPolygon& q, RayState& ray) {
  const float den = Dot(q.normal, direction);
  if (den > -0.0001f && den < 0.0001f) return 0;
  const float t = -(Dot(q.normal, origin) + q.planeDistance) / den;
  const D3DXVECTOR3 p = origin + direction * t;
  const Weights w = ProjectedWeights(p, a, b, c, q.axis);
  float w1, w2;
  // The general form divides by a1, so a zero needs its own path. With a (0,0), b (0,4), c (4,0)
  // and p (1,1), w2 = 1 / 4 and w1 = 1 / 4.
  if (w.a1 == 0) {
    w2 = w.a0 / w.a2;
    // Written as a negated range so that NaN, from a triangle that projects to a line, is refused
    // too.
    if (!(w2 >= 0 && w2 <= 1)) return 0;
    w1 = (w.b0 - w2 * w.b2) / w.b1;
  } else {
    // Example: a (0,0), b (4,0), c (0,4) and p (1,2) give w2 = 8 / 16 = 0.5, then w1 = 1 / 4.
    w2 = (w.b0 * w.a1 - w.b1 * w.a0) / (w.b2 * w.a1 - w.b1 * w.a2);
    if (!(w2 >= 0 && w2 <= 1)) return 0;
    w1 = (w.a0 - w2 * w.a2) / w.a1;
  }
  if (!(w1 >= 0) || w1 + w2 > 1) return 0;
  ray.w1 = w1;
  ray.w2 = w2;
  return 1;
}

// The same solve for a point taken as given. Its distance from the plane is not looked at; only
// the projection counts.
int PointInProjectedTriangle(const D3DXVECTOR3& point, const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                             const D3DXVECTOR3& c, const MapPolygon& q, RayState& ray) {
  const Weights w = ProjectedWeights(point, a, b, c, q.axis);
  float w1, w2;
  bool inside;
  if (w.a1 == 0) {
    w2 = w.a0 / w.a2;
    inside = w2 >= 0 && w2 <= 1;
    w1 = (w.b0 - w2 * w.b2) / w.b1;
  } else {
    w2 = (w.b0 * w.a1 - w.b1 * w.a0) / (w.b2 * w.a1 - w.b1 * w.a2);
    // The tolerance admits points just over an edge, so the weights of an accepted point can lie
    // slightly outside 0 to 1.
    inside = w2 >= -0.001f && w2 <= 1.001f;
    w1 = (w.a0 - w2 * w.a2) / w.a1;
  }
  // Stored before the final tests, so ray holds new weights even when the result is 0.
  ray.w1 = w1;
  ray.w2 = w2;
  if (w1 < -0.001f || w1 + w2 > 1.001f) return 0;
  return inside ? 1 : 0;
}

namespace {

// The placed static models against a segment already prepared: its unit
// direction, length and separating-axis record.
bool SegmentHitsStatics(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXVECTOR3& u, float length,
                        const Segment& seg, const std::vector<StaticModel>& statics) {
  D3DXVECTOR3 segMin = from, segMax = from;
  Grow(segMin, segMax, to);
  for (const StaticModel& s : statics) {
    if (s.modelIndex == -1 || s.triangles.empty()) continue;
    // Box against the segment's box, the sphere against the end planes,
    // then the separating axes.
    if (s.boundsMax.x < segMin.x || s.boundsMin.x > segMax.x || s.boundsMax.y < segMin.y ||
        s.boundsMin.y > segMax.y || s.boundsMax.z < segMin.z || s.boundsMin.z > segMax.z)
      continue;
    // u has unit length, so these are distances: the sphere is skipped when it lies wholly behind
    // the start or wholly beyond the end.
    if (Dot(u, s.sphereCentre - from) < -s.sphereRadius || Dot(u, to - s.sphereCentre) < -s.sphereRadius) continue;
    if (SegmentMissesBox(seg, (s.boundsMin + s.boundsMax) * 0.5f, (s.boundsMax - s.boundsMin) * 0.5f)) continue;
    for (size_t t = 0; t + 2 < s.triangles.size(); t += 3) {
      const D3DXVECTOR3& a = s.positions[s.triangles[t]];
      const D3DXVECTOR3& b = s.positions[s.triangles[t + 1]];
      const D3DXVECTOR3& c = s.positions[s.triangles[t + 2]];
      // A triangle with a corner exactly at the start is left out; otherwise a ray leaving a
      // model's vertex could be stopped at distance zero by the triangles that meet there.
      if (a == from || b == from || c == from) continue;
      float dist = 0;
      // The distance comes back in multiples of u, which is a unit vector, so it can be compared
      // with length directly.
      if (D3DXIntersectTri(&a, &b, &c, &from, &u, nullptr, nullptr, &dist) && dist < length) return true;
    }
  }
  return false;
}

}  // namespace

bool RayVsLevelObject(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const std::vector<StaticModel>& statics) {
  const D3DXVECTOR3 d = to - from;
  const float length = std::sqrt(Dot(d, d));
  // Coinciding points have no direction to divide out; they count as unobstructed.
  if (!(length > 0)) return false;
  return SegmentHitsStatics(from, to, d / length, length, MakeSegment(from, to), statics);
}

namespace {

float WrapCoordinate(float t) {
  // Large values are replaced to keep the loops below short, which gives up their fraction:
  // anything above 50 ends at 1 and anything below -50 at 0. Otherwise 2.25 becomes 0.25 and -0.25
  // becomes 0.75, while whole numbers above 1 stop at 1.
  if (t > 50) t = 10;
  if (t < -50) t = -10;
  while (t > 1) t -= 1;
  while (t < 0) t += 1;
  // The argument order matters: NaN passes every test above, and max with 0 first turns it into 0.
  return std::min(1.0f, std::max(0.0f, t));
}

}  // namespace

// True means fully blocked. On false, ray may still hold coverage and colour added by translucent
// polygons, which the caller must weigh; the sums are only added to here, so they must be cleared
// first. In mode 0, r is the receiving polygon.
bool IsLightRayBlocked(const LightingScene& scene, const D3DXVECTOR3& from, const D3DXVECTOR3& to, uint32_t r,
                       int mode, RayState& ray) {
  const D3DXVECTOR3 d = to - from;
  const float length = std::sqrt(Dot(d, d));
  if (!(length > 0)) return false;
  const D3DXVECTOR3 u = d / length;
  const Segment seg = MakeSegment(from, to);
  if (scene.statics && !scene.statics->empty() && SegmentHitsStatics(from, to, u, length, seg, *scene.statics))
    return true;
  const MapGeometry& geo = *scene.geo;
  const OccluderGrid& grid = *scene.grid;
  const MapPolygon* receiver = mode == 0 ? &geo.polygons[r] : nullptr;
  // Plane A through `from` facing the light, plane B through `to` facing back.
  const float planeA = -Dot(u, from), planeB = Dot(u, to);

  for (uint32_t c : grid.filled) {
    const OccluderCell& cell = grid.cells[c];
    // With from at the origin, u along x and length 100, planeB is 100. A cell centred at x 130
    // with radius 20 gives -30, below -20, and is skipped.
    if (Dot(u, cell.centre) + planeA < -cell.radius || -Dot(u, cell.centre) + planeB < -cell.radius) continue;
    if (SegmentMissesBox(seg, cell.centre, cell.halfExtents)) continue;
    for (uint32_t qi : cell.polygons) {
      if (mode == 0 && qi == r) continue;
      const MapPolygon& q = geo.polygons[qi];
      if (q.flags & kPolyNoShadow) continue;
      const PolygonBounds& qb = grid.bounds[qi];
      if (SegmentMissesBox(seg, qb.centre, qb.halfExtents)) continue;
      const float den = Dot(q.normal, u);
      if (den > -0.001f && den < 0.001f) continue;
      // Distance along the ray to q's plane. The range check that follows is what allows the
      // triangle tests below to treat the ray as an endless line.
      const float s = (-q.planeDistance - Dot(q.normal, from)) / den;
      if (!(s >= 0 && s < length)) continue;

      const D3DXVECTOR3* P = &geo.positions[q.firstVertex];
      const bool quad = (q.flags & kPolyQuad) != 0;
      if (receiver) {
        // A neighbour sharing an edge (or a corner, when nearly parallel)
        // does not shadow the samples near that edge.
        const float cosine = std::fabs(Dot(receiver->normal, q.normal));
        // The absolute cosine treats opposite facings alike; 0.6 is about 53 degrees between the
        // planes.
        if (cosine >= 0.6f && s <= 100) {
          const D3DXVECTOR3* R = &geo.positions[receiver->firstVertex];
          int shared = 0;
          for (int i = 0; i < receiver->CornerCount(); ++i)
            for (int j = 0; j < q.CornerCount(); ++j)
              if (R[i] == P[j]) {
                ++shared;
                // Stops at the first match so that each receiver corner counts once. Corners match
                // only when their positions are exactly equal.
                break;
              }
          if (shared >= 2 || (shared >= 1 && cosine > 0.85f)) continue;
        }
      }

      // A material index outside the table is treated as blend 0, that is, as opaque.
      const uint8_t blend = q.material < scene.materials->size() ? (*scene.materials)[q.material].blend : 0;
      if (blend == 0) {
        if (LineHitsTriangle(from, u, P[0], P[1], P[2])) return true;
        if (quad && LineHitsTriangle(from, u, P[3], P[2], P[1])) return true;
        continue;
      }
      bool second = false;
      int hit = RayHitsProjectedTriangle(from, u, P[0], P[1], P[2], q, ray);
      // The second half of a quad is tried only when the first missed, so a hit on the shared
      // diagonal is not added twice.
      if (!hit && quad) {
        hit = RayHitsProjectedTriangle(from, u, P[3], P[2], P[1], q, ray);
        second = hit != 0;
      }
      if (!hit) continue;
      if (blend != 4 && blend != 255) return true;

      // A translucent occluder: its texture's alpha at the hit, or a quarter
      // when it has no texture to sample.
      const TwinImage* twin = q.material < scene.twins.size() ? &scene.twins[q.material] : nullptr;
      if (!twin || twin->texels.empty() || twin->width == 0 || twin->height == 0) {
        ray.coverage += 0.25f, ray.red += 0.25f, ray.green += 0.25f, ray.blue += 0.25f;
        continue;
      }
      const MapTexCoord* T = &geo.texCoords[q.firstVertex];
      // The texture corners must follow the order given to the hit test. For the second half that
      // was 3, 2, 1, so w1 goes with corner 2 and w2 with corner 1.
      const MapTexCoord& t0 = second ? T[3] : T[0];
      const MapTexCoord& t1 = second ? T[2] : T[1];
      const MapTexCoord& t2 = second ? T[1] : T[2];
      const float tu = WrapCoordinate(t0.u + ray.w1 * (t1.u - t0.u) + ray.w2 * (t2.u - t0.u));
      const float tv = WrapCoordinate(t0.v + ray.w1 * (t1.v - t0.v) + ray.w2 * (t2.v - t0.v));
      // Scaling by width - 1 keeps a coordinate of 1 on the last column. For a width of 256, 0.5
      // gives 127.5 and so column 127.
      const uint32_t col = uint32_t(float(twin->width - 1) * tu), row = uint32_t(float(twin->height - 1) * tv);
      const uint32_t texel = twin->texels[size_t(row) * twin->width + col];
      float alpha = float(texel >> 24) / 255.0f;
      // Weaker alpha counts half: 0.6 adds 0.3, while 0.8 is added in full. Together they make 1.1
      // and block the ray.
      if (alpha < 0.75f) alpha *= 0.5f;
      ray.coverage += alpha;
      ray.red += float((texel >> 16) & 0xFF) / 255.0f;
      ray.green += float((texel >> 8) & 0xFF) / 255.0f;
      ray.blue += float(texel & 0xFF) / 255.0f;
      if (ray.coverage >= 0.9f) return true;
    }
  }
  return false;
}

// ---- Light gathering ----------------------------------------------------------

namespace {

// The full contribution of light L at p with normal n (false: none).
bool LightContribution(const LightingScene& scene, const MapLight& L, const D3DXVECTOR3& p, const D3DXVECTOR3& n,
                       uint32_t r, int mode, Bgr& out) {
  const D3DXVECTOR3 d = L.position - p;
  const float dist = std::sqrt(Dot(d, d));
  float att = 1;
  if (L.attenuation) {
    if (dist > L.attenEnd) return false;
    if (dist >= L.attenStart)
      att = L.attenEnd == L.attenStart ? 0 : 1 - (dist - L.attenStart) / (L.attenEnd - L.attenStart);
  }
  // A sample at the light's own position gets a zero vector, hence a zero cosine and no light,
  // except for type 1, which does not use toLight for its cosine.
  const D3DXVECTOR3 toLight = dist > 0 ? d / dist : D3DXVECTOR3(0, 0, 0);
  float cosine;
  if (L.type == 1) {
    // The direction points back towards the source, so a surface facing along it is lit, and
    // samples beyond the light's position on that side get nothing.
    cosine = Dot(n, L.direction);
    if (Dot(L.direction, p - L.position) > 0) return false;
  } else if (L.type == 2) {
    if (Dot(L.direction, p - L.position) > 0) return false;
    // The absolute value would also admit a mirrored cone behind the light; the side test above
    // has already removed it.
    const float c = std::fabs(Dot(toLight, L.direction));
    if (c <= L.falloffCos) return false;
    // Fades by cosine, not by angle: with falloffCos 0.5 and hotspotCos 0.9, a c of 0.7 gives half
    // strength.
    if (c <= L.hotspotCos && L.hotspotCos != L.falloffCos)
      att *= (c - L.falloffCos) / (L.hotspotCos - L.falloffCos);
    cosine = Dot(toLight, n);
  } else {
    cosine = Dot(toLight, n);
  }
  if (mode == 0) {
    const MapPolygon& poly = scene.geo->polygons[r];
    // Polygons whose material has culling 0 are lit from both sides.
    if (poly.material < scene.materials->size() && (*scene.materials)[poly.material].culling == 0)
      cosine = std::fabs(cosine);
  }
  if (!(cosine > 0)) return false;
  const float k = L.intensity * cosine * att;
  out.r = L.colour[0] * k, out.g = L.colour[1] * k, out.b = L.colour[2] * k;
  return true;
}

// Shadowing of light L: adds its full or partial contribution to `sum`;
// false when nothing reaches the sample. `dynamicEnd` picks the end point of
// a directional light's ray.
bool ShadowedContribution(const LightingScene& scene, const MapLight& L, const D3DXVECTOR3& p, uint32_t r, int mode,
                          bool dynamicEnd, const Bgr& full, RayState& ray, Bgr& sum) {
  const bool test = L.castShadows && !(mode == 0 && (scene.geo->polygons[r].flags & kPolyNoCastShadow));
  if (!test) {
    sum.r += full.r, sum.g += full.g, sum.b += full.b;
    return true;
  }
  D3DXVECTOR3 end = L.position;
  // A directional light's ray does not run to its position. GatherLight ends it using the light's
  // plane, GatherDynamicLight using targetDistance.
  if (L.type == 1) {
    if (dynamicEnd) {
      end = p + L.direction * (Dot(L.direction, p) + L.targetDistance);
    } else {
      const float s = L.plane[0] * p.x + L.plane[1] * p.y + L.plane[2] * p.z + L.plane[3];
      end = p - L.direction * s;
    }
  }
  // The occlusion test only adds to these sums, so coverage left from the previous light would
  // darken this one.
  ray.ClearCoverage();
  if (IsLightRayBlocked(scene, p, end, r, mode, ray)) return false;
  if (ray.coverage == 0) {
    sum.r += full.r, sum.g += full.g, sum.b += full.b;
    return true;
  }
  const float coverage = std::min(ray.coverage, 1.0f);
  // Can be reached without a blocked result: polygons without a texture add a quarter each and
  // skip the limit check, so four of them arrive here with exactly 1.
  if (coverage >= 1) return false;
  const float rc = std::min(ray.red, 1.0f), gc = std::min(ray.green, 1.0f), bc = std::min(ray.blue, 1.0f);
  const float t = 1 - coverage;
  // Each channel is tinted by its own share of the light.
  sum.r += (rc + t) * full.r * t;
  sum.g += (gc + t) * full.g * t;
  sum.b += (bc + t) * full.b * t;
  return true;
}

}  // namespace

// Sums the lights that reach the sample, but animated ones can instead claim a channel on polygon
// or model r. That write outlasts the call, so later samples of the same r see it and the results
// depend on the order of calls.
Bgr GatherLight(const LightingScene& scene, const D3DXVECTOR3& p, const D3DXVECTOR3& n, uint32_t r, int mode,
                RayState& ray) {
  Bgr colour;
  if (scene.ambientOcclusion) return Bgr{1, 1, 1};
  const std::vector<MapLight>& lights = *scene.lights;
  for (uint32_t i = 0; i < lights.size(); ++i) {
    const MapLight& L = lights[i];
    if (L.useLight == 0) continue;
    const bool dynamic = L.animationKind != -1;
    int freeChannel = -1;
    if (dynamic) {
      bool present = false;
      // Runs through all eight channels, because the light may be held in one that comes after the
      // first free one. The polygon's free marker is mapped to -1 so that both receiver kinds
      // compare alike.
      for (int k = 0; k < 8; ++k) {
        const int32_t held = mode == 0 ? (scene.geo->polygons[r].channelLight[size_t(k)] == kFreeChannel
                                              ? -1
                                              : int32_t(scene.geo->polygons[r].channelLight[size_t(k)]))
                                       : (*scene.statics)[r].channelLights[size_t(k)];
        if (held == int32_t(i)) present = true;
        if (held == -1 && freeChannel < 0) freeChannel = k;
      }
      // Once a light holds a channel its contribution must stay out of this sum, so no ray is cast
      // for it.
      if (present) continue;
    }
    Bgr full;
    if (!LightContribution(scene, L, p, n, r, mode, full)) continue;
    Bgr reached;
    if (!ShadowedContribution(scene, L, p, r, mode, false, full, ray, reached)) continue;
    // Claimed only after the light has been shown to reach a sample. With all eight channels
    // taken, an animated light falls through and is added to the colour like a fixed one.
    if (dynamic && freeChannel >= 0) {
      // The light gets a channel of its own; its block is assigned later.
      if (mode == 0) {
        MapPolygon& poly = scene.geo->polygons[r];
        poly.channelLight[size_t(freeChannel)] = uint16_t(i);
        poly.channelPage[size_t(freeChannel)] = kPendingBlock;
      } else {
        (*scene.statics)[r].channelLights[size_t(freeChannel)] = int32_t(i);
      }
      continue;
    }
    colour.r += reached.r, colour.g += reached.g, colour.b += reached.b;
  }
  return colour;
}

// The light of one given index at a sample, for lights kept apart from the GatherLight sum. It
// claims no channel and does not look at the ambient occlusion setting.
Bgr GatherDynamicLight(const LightingScene& scene, const D3DXVECTOR3& p, const D3DXVECTOR3& n, uint32_t r,
                       uint32_t light, int mode, RayState& ray) {
  Bgr colour;
  if (light >= scene.lights->size()) return colour;
  const MapLight& L = (*scene.lights)[light];
  if (L.useLight == 0) return colour;
  Bgr full;
  if (!LightContribution(scene, L, p, n, r, mode, full)) return colour;
  // The result can be ignored because a false return leaves colour as it was.
  ShadowedContribution(scene, L, p, r, mode, true, full, ray, colour);
  return colour;
}

}  // namespace mapbuild
