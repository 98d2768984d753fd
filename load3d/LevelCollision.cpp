/*
 * Answers geometric questions about the level: whether map faces block a segment, where the ground
 * lies under a point, which person stands in the way, and which point of an edge or line is
 * nearest. Map searches go from grid cells to the objects listed in them and then to faces, with
 * cheap bounds tests ahead of the exact triangle test. The ray cast functions go through the
 * physics services in g_App instead and report no hit when the service is not set.
 */
#include "load3d/LevelCollision.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Misc/MathUtils.h"
#include "Misc/PersonProbe.h"
#include "Misc/Services.h"
#include "Platform/MathHelpers.h"
#include "load3d/LevelMap.h"
#include "load3d/SweptMove.h"
#include "persons/Persons.h"

// Holds the set-up of the latest segment test. IntersectSegmentMap resets it and reads it by
// reference throughout, so two tests must not run at the same time.
LevelSegmentQuery g_LevelSegmentQuery;

namespace {

float LengthSq(const D3DXVECTOR3& v) { return Dot(v, v); }

// A face names a slot and the slot names a material; an index out of range at either step counts
// as colliding.
bool MaterialNoCollide(const LevelMap& map, uint16_t slot) {
  if (slot >= map.materialSlots.size()) return false;
  uint16_t m = map.materialSlots[slot].material;
  return m < map.materials.size() && map.materials[m].noCollide() != 0;
}

// Whether a sphere (squared radius r2) lies out of reach of a segment of
// squared length l2 whose start is at squared distance d2 from its centre:
// d > r + l, tested without a root as e > 0 and e^2 > 4 r^2 l^2 with
// e = d^2 - r^2 - l^2. (Taking d^2 - r^2 > l^2 instead would skip spheres the
// segment does reach, and let a sight line pass through a wall.)
bool OutOfReach(float d2, float r2, float l2) {
  const float e = d2 - r2 - l2;
  // With r = 3, l = 4 and d = 8, e is 39 and 1521 > 576, so the sphere is out of reach; with d =
  // 6, e is 11 and 121 < 576. The sign check is needed because squaring would turn a strongly
  // negative e, a start deep inside the sphere, into a rejection.
  return e > 0 && e * e > 4.0f * r2 * l2;
}

}  // namespace

// A separate collision map takes over from the main map as soon as it has objects.
LevelMap& CollisionMap() { return CollideMap1.hasObjects() ? CollideMap1 : MainMap; }

void InitSegment(Segment* out, const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  D3DXVECTOR3 d = b - a;
  out->origin = a;
  out->length = std::sqrt(LengthSq(d));
  // A segment of no length gets a zero direction instead of a division by zero.
  out->direction = out->length > 0 ? d * (1.0f / out->length) : D3DXVECTOR3(0, 0, 0);
  out->half = d * 0.5f;
  out->absHalf = D3DXVECTOR3(std::fabs(out->half.x), std::fabs(out->half.y), std::fabs(out->half.z));
  out->midpoint = a + out->half;
}

// Separating axis test with box centre c and half extents e: the two are apart when their
// projections on some axis do not meet. The first three axes are the box's own. Touching counts as
// overlap.
bool SegmentOverlapsBox(const Segment& s, const D3DXVECTOR3& c, const D3DXVECTOR3& e) {
  const D3DXVECTOR3 d = s.midpoint - c;
  const D3DXVECTOR3& h = s.half;
  const D3DXVECTOR3& ah = s.absHalf;
  if (std::fabs(d.x) > e.x + ah.x) return false;
  if (std::fabs(d.y) > e.y + ah.y) return false;
  if (std::fabs(d.z) > e.z + ah.z) return false;
  // The cross products of the segment with the box axes catch diagonal misses. For a box of half
  // extent 1 at the origin and a segment from (0,3,0) to (3,0,0), the first three tests pass, but
  // the last one finds 4.5 > 3.
  if (std::fabs(d.y * h.z - d.z * h.y) > e.y * ah.z + e.z * ah.y) return false;
  if (std::fabs(d.z * h.x - d.x * h.z) > e.x * ah.z + e.z * ah.x) return false;
  if (std::fabs(d.x * h.y - d.y * h.x) > e.x * ah.y + e.y * ah.x) return false;
  return true;
}

// The slack is added to the squared radius: with slack 1 and radius 10 the limit is about 10.05,
// not 11.
bool IsWithinSphereSq(const D3DXVECTOR3& p, float slack, const D3DXVECTOR3& centre, float radiusSq) {
  return slack + radiusSq >= LengthSq(p - centre);
}

// Casts a ray straight down from 100 above the point, so ground up to that much higher is found
// too, and keeps the nearest hit. Cells and objects are searched when their bounding sphere holds
// the raised point. Without a hit, out is left untouched.
bool PlaceOnTerrain(D3DXVECTOR3* point, D3DXVECTOR3* out) {
  const LevelMap& map = CollisionMap();
  point->y += 100.0f;
  const D3DXVECTOR3 down(0, -1, 0);
  float best = 1e11f;
  D3DXVECTOR3 hit;
  for (int c = 0; c < MAP_CELLS; ++c) {
    const CollisionCell& cell = map.cells[size_t(c)];
    if (cell.objectIndices.empty()) continue;
    if (!IsWithinSphereSq(*point, 1, map.cellCentre[size_t(c)], map.cellRadiusSq[size_t(c)])) continue;
    for (uint32_t o : cell.objectIndices) {
      if (o >= map.objects.size() || o >= map.objectTriangles.size()) continue;
      const MapObject& obj = map.objects[o];
      if (!IsWithinSphereSq(*point, 1, obj.centre, obj.radiusSq)) continue;
      for (const MapTriangle& t : map.objectTriangles[o]) {
        float dist = 0;
        if (D3DXIntersectTri(&t.corners[2], &t.corners[1], &t.corners[0], point, &down, nullptr, nullptr, &dist) &&
            dist <= best) {
          best = dist;
          hit = *point + down * dist;
        }
      }
    }
  }
  // The point is put back before out is written, so a caller may pass the same vector for both.
  point->y -= 100.0f;
  if (best >= 1e11f) return false;
  *out = hit;
  return true;
}

// Returns at the first blocking face found, which need not be the nearest. The map build rules
// keep the back-face test on whatever twoSided says, disregard FaceNoSegmentHit, and do not let
// FaceSolidB make a no-collide material solid.
bool IntersectSegmentMap(const LevelMap& map, const D3DXVECTOR3& a, const D3DXVECTOR3& b, uint8_t twoSided,
                         bool mapBuildRules) {
  LevelSegmentQuery& q = g_LevelSegmentQuery;
  q = LevelSegmentQuery();
  q.start = a;
  q.end = b;
  q.twoSided = twoSided;
  InitSegment(&q.segment, a, b);
  q.direction = q.segment.direction;
  const float L = q.segment.length;
  if (!(L > 0)) return false;
  const float L2 = L * L;
  const D3DXVECTOR3& dir = q.direction;
  const bool backFaceTest = mapBuildRules || twoSided == 0;
  const uint32_t solidFlags = mapBuildRules ? (FaceSolidA | FaceForceCollide)
                                            : (FaceSolidA | FaceSolidB | FaceForceCollide);
  for (int c = 0; c < MAP_CELLS; ++c) {
    const CollisionCell& cell = map.cells[size_t(c)];
    if (cell.objectIndices.empty()) continue;
    if (!SegmentOverlapsBox(q.segment, map.cellCentre[size_t(c)], map.cellHalfExtent[size_t(c)])) continue;
    for (uint32_t o : cell.objectIndices) {
      if (o >= map.objects.size()) continue;
      const MapObject& obj = map.objects[o];
      if (OutOfReach(LengthSq(a - obj.centre), obj.radiusSq, L2)) continue;
      if (!SegmentOverlapsBox(q.segment, obj.centre, obj.halfExtent)) continue;
      for (size_t fi = 0; fi < obj.faces.size(); ++fi) {
        const MapFace& f = obj.faces[fi];
        // The segment's start lies behind the face's plane, so a one-sided test lets it pass
        // through.
        if (backFaceTest && Dot(f.planeNormal, a) + f.planeDist < 0) continue;
        if (!mapBuildRules && (f.flags & FaceNoSegmentHit)) continue;
        const FaceBounds& fb = obj.faceBounds[fi];
        if (OutOfReach(LengthSq(a - fb.centre), fb.radiusSq, L2)) continue;
        if (!SegmentOverlapsBox(q.segment, fb.centre, fb.halfExtent)) continue;
        if (MaterialNoCollide(map, f.materialSlot) && !(f.flags & solidFlags)) continue;
        float den = Dot(f.planeNormal, dir);
        // A segment nearly parallel to the plane is skipped, which also keeps the division below
        // away from zero.
        if (den > -0.001f && den < 0.001f) continue;
        // Distance along the unit direction to the plane. From height 50 straight down to a floor
        // at 0, t is 50: a segment of length 60 reaches it, one of length 50 does not, as the end
        // point is excluded.
        float t = (-f.planeDist - Dot(f.planeNormal, a)) / den;
        if (!(t >= 0 && t < L)) continue;
        if (size_t(f.firstVertex) + size_t(f.cornerCount()) > obj.vertices.size()) continue;
        const MapVertex* v = &obj.vertices[f.firstVertex];
        if (RayHitsTriangle(a, dir, v[0].position, v[1].position, v[2].position)) return true;
        // Quad corners are in strip order, so the second triangle 3 2 1 shares the edge 1-2 and
        // keeps the winding of the first.
        if ((f.flags & FaceQuad) && RayHitsTriangle(a, dir, v[3].position, v[2].position, v[1].position)) return true;
      }
    }
  }
  return false;
}

bool IntersectSegmentLevel(const D3DXVECTOR3* a, const D3DXVECTOR3* b, uint8_t twoSided) {
  return IntersectSegmentMap(CollisionMap(), *a, *b, twoSided, false);
}

bool IntersectSegmentLevelForMapBuild(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  return IntersectSegmentMap(CollisionMap(), *a, *b, 0, true);
}

bool RayCastAnySegment(const D3DXVECTOR3* a, const D3DXVECTOR3* b, int groups) {
  D3DXVECTOR3 d = *b - *a;
  float len = std::sqrt(LengthSq(d));
  if (!(len > 0) || !g_App.physics.rayCastAny) return false;
  return g_App.physics.rayCastAny(*a, d * (1.0f / len), len, uint32_t(groups), 3);
}

bool RayCastClosestSegment(const D3DXVECTOR3* a, const D3DXVECTOR3* b, D3DXVECTOR3* hitPoint, int groups,
                           D3DXVECTOR3* hitNormal, uint8_t* material, float* distance) {
  D3DXVECTOR3 d = *b - *a;
  float len = std::sqrt(LengthSq(d));
  if (!(len > 0) || !g_App.physics.rayCastHitInfo) return false;
  D3DXVECTOR3 point, normal;
  uint8_t mat = 0;
  float dist = 0;
  // The service writes to locals, so the caller's outputs, each of which may be null, change only
  // on a hit.
  if (!g_App.physics.rayCastHitInfo(*a, d * (1.0f / len), len, uint32_t(groups), &point, &normal, &mat, &dist)) return false;
  if (hitPoint) *hitPoint = point;
  if (hitNormal) *hitNormal = normal;
  if (material) *material = mat;
  if (distance) *distance = dist;
  return true;
}

// The ray runs from 5 above the point to 25 below it. The caller's point is moved for the cast and
// moved back; 255 means that nothing was hit.
uint8_t ProbeGroundByRay(D3DXVECTOR3* point) {
  point->y += 5.0f;
  D3DXVECTOR3 below(point->x, point->y - 30.0f, point->z);
  uint8_t material = 255;
  bool hit = RayCastClosestSegment(point, &below, nullptr, 135, nullptr, &material, nullptr);
  point->y -= 5.0f;
  return hit ? material : 255;
}

int32_t FindPersonCollision(int32_t index, const D3DXVECTOR3* point) {
  std::vector<PersonCollisionProbe> probes(size_t(std::max(g_Persons.count, 0)));
  for (int32_t j = 0; j < g_Persons.count; ++j)
    if (!ProbePersonForCollision(j, &probes[size_t(j)])) probes[size_t(j)] = PersonCollisionProbe();
  return FindPersonCollisionAmong(probes, index, point);
}

// Returns the lowest index that collides, not the nearest person, or -1. An index outside the list
// excludes nobody and compares with a default probe.
int32_t FindPersonCollisionAmong(const std::vector<PersonCollisionProbe>& probes, int32_t index,
                                 const D3DXVECTOR3* point) {
  const int32_t count = int32_t(probes.size());
  const PersonCollisionProbe self =
      index >= 0 && index < count ? probes[size_t(index)] : PersonCollisionProbe();
  for (int32_t j = 0; j < count; ++j) {
    if (j == index) continue;
    const PersonCollisionProbe& other = probes[size_t(j)];
    if (!other.eligible) continue;
    float rSq;
    if (other.mainHero) {
      float r = other.heroBoxMaxX + self.collisionRadius;
      rSq = r * r;
    } else if (other.boundsBuilt && self.boundsBuilt) {
      if (other.boundsHalfHeight < 30 || self.boundsHalfHeight < 30) continue;
      float r = other.collisionRadius + self.collisionRadius;
      rSq = r * r;
    } else {
      // Without bounds on both sides the reach is 70 units, compared as its square.
      rSq = 4900.0f;
    }
    if (std::fabs(point->y - other.position.y) < 200 && LengthSq(*point - other.position) < rSq) return j;
  }
  return -1;
}

void SetVectorLength(D3DXVECTOR3* v, float length) {
  float len = std::sqrt(LengthSq(*v));
  if (len > 0) *v = *v * (length / len);
}

// The result counts in lengths of direction. Both a parallel ray and a plane behind the origin
// give a negative value.
float IntersectRayPlane(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const D3DXVECTOR3& planePoint,
                        const D3DXVECTOR3& n) {
  float den = Dot(n, direction);
  if (den == 0) return -1.0f;
  return -(Dot(n, origin) - Dot(n, planePoint)) / den;
}

// Expects a unit direction and returns the distance to the nearer crossing: a centre 10 straight
// ahead with radius 3 gives 10 - 3 = 7. A miss gives -1, and an origin inside the sphere also
// gives a negative value.
float IntersectRaySphere(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const D3DXVECTOR3& centre,
                         float radius) {
  D3DXVECTOR3 q = centre - origin;
  float c = std::sqrt(LengthSq(q));
  float v = Dot(q, direction);
  float d = radius * radius - (c * c - v * v);
  if (d < 0) return -1.0f;
  return v - std::sqrt(d);
}

// The ray starts one direction length behind the point and has no far limit, so the point need not
// lie in the triangle's plane.
bool IsPointInTriangle(const D3DXVECTOR3& point, const D3DXVECTOR3* tri, const D3DXVECTOR3& direction) {
  D3DXVECTOR3 from = point - direction;
  return D3DXIntersectTri(&tri[0], &tri[1], &tri[2], &from, &direction, nullptr, nullptr, nullptr);
}

void ClosestPointOnSegment(D3DXVECTOR3* out, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& p) {
  D3DXVECTOR3 ab = b - a;
  float len = std::sqrt(LengthSq(ab));
  if (!(len > 0)) {
    *out = a;
    return;
  }
  D3DXVECTOR3 t = ab * (1.0f / len);
  float s = Dot(t, p - a);
  if (s < 0) *out = a;
  else if (s > len) *out = b;
  else *out = a + t * s;
}

// Unlike the segment version this does not clamp, so the result may lie beyond a or b.
void ClosestPointOnLine(D3DXVECTOR3* out, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& p) {
  D3DXVECTOR3 ab = b - a;
  float len = std::sqrt(LengthSq(ab));
  if (!(len > 0)) {
    *out = a;
    return;
  }
  D3DXVECTOR3 t = ab * (1.0f / len);
  *out = a + t * Dot(t, p - a);
}

namespace {
// Takes the edges as a flat list of end point pairs; on a tie the earlier edge wins.
void NearestOnEdges(D3DXVECTOR3* out, const D3DXVECTOR3* const* edges, int count, const D3DXVECTOR3& p) {
  float best = 0;
  for (int e = 0; e < count; ++e) {
    D3DXVECTOR3 c;
    ClosestPointOnSegment(&c, *edges[2 * e], *edges[2 * e + 1], p);
    float d = LengthSq(p - c);
    if (e == 0 || d < best) {
      best = d;
      *out = c;
    }
  }
}
}  // namespace

// Searches the three edges alone, so the result lies on the outline even when p is over the
// interior.
void ClosestPointOnTriangle(D3DXVECTOR3* out, const D3DXVECTOR3* t, const D3DXVECTOR3& p) {
  const D3DXVECTOR3* edges[6] = {&t[0], &t[1], &t[1], &t[2], &t[2], &t[0]};
  NearestOnEdges(out, edges, 3, p);
}

void ClosestPointOnQuad(D3DXVECTOR3* out, const D3DXVECTOR3* q, const D3DXVECTOR3& p) {
  // Strip order again: the outline runs 0, 1, 3, 2, and the diagonal 1-2 is left out.
  const D3DXVECTOR3* edges[8] = {&q[0], &q[1], &q[1], &q[3], &q[3], &q[2], &q[2], &q[0]};
  NearestOnEdges(out, edges, 4, p);
}
