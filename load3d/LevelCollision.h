#pragma once
// Geometric questions about the loaded level: segment against the level's
// faces, the ground under a point, persons too close to a point, and segment
// casts through the physics scene; plus the small vector helpers the swept
// movement is built from. All queries read the first collision map when it is
// loaded, else the main map, chosen afresh on every call.
#include <cstdint>
#include <vector>

#include "Platform/D3DXMath.h"

struct LevelMap;

// A segment prepared for the box tests (64 bytes of data).
struct Segment {
  D3DXVECTOR3 origin;
  D3DXVECTOR3 direction;  // unit
  D3DXVECTOR3 absHalf;    // |half| per component
  D3DXVECTOR3 half;       // half the segment vector
  D3DXVECTOR3 midpoint;
  float length = 0;
};

// The one shared record of the last segment query (cleared by every query).
struct LevelSegmentQuery {
  D3DXVECTOR3 start, direction, end;
  uint8_t twoSided = 0;
  Segment segment;
};
extern LevelSegmentQuery g_LevelSegmentQuery;

// The map the queries read: CollideMap1 when loaded with objects, else MainMap.
LevelMap& CollisionMap();

void InitSegment(Segment* out, const D3DXVECTOR3& a, const D3DXVECTOR3& b);
// The six-axis separating test of a segment against an axis-aligned box; true
// when they may overlap.
bool SegmentOverlapsBox(const Segment& s, const D3DXVECTOR3& centre, const D3DXVECTOR3& halfExtent);

// Drops a point onto the level's floor triangles (from 100 above it). On
// success `out` holds the floor point; otherwise `out` is left as it was.
bool PlaceOnTerrain(D3DXVECTOR3* point, D3DXVECTOR3* out);
// Whether a level face lies between a and b (the game's rules).
bool IntersectSegmentLevel(const D3DXVECTOR3* a, const D3DXVECTOR3* b, uint8_t twoSided);
// The same walk with the map loader's rules (always one-sided, the segment
// exclusion flag ignored, the second solid flag not honoured).
bool IntersectSegmentLevelForMapBuild(const D3DXVECTOR3* a, const D3DXVECTOR3* b);
// The same questions asked of one given map (the two above ask CollisionMap()).
bool IntersectSegmentMap(const LevelMap& map, const D3DXVECTOR3& a, const D3DXVECTOR3& b, uint8_t twoSided,
                         bool mapBuildRules);

// Line of sight through the physics scene (shape type 3); a segment of length
// 0 reports no hit, as does an unset physics service.
bool RayCastAnySegment(const D3DXVECTOR3* a, const D3DXVECTOR3* b, int groups);
// The closest physics hit between a and b; each out pointer may be null and is
// written only on a hit.
bool RayCastClosestSegment(const D3DXVECTOR3* a, const D3DXVECTOR3* b, D3DXVECTOR3* hitPoint, int groups,
                           D3DXVECTOR3* hitNormal, uint8_t* material, float* distance);
// The physics material under a point (a cast from 5 above to 25 below), 255
// when there is none.
uint8_t ProbeGroundByRay(D3DXVECTOR3* point);
// The first person (slot order) standing too close to `point` for person
// `index` to move there, or -1: over the person table, and over the given
// probes of the person slots (index i describes slot i).
int32_t FindPersonCollision(int32_t index, const D3DXVECTOR3* point);
int32_t FindPersonCollisionAmong(const std::vector<struct PersonCollisionProbe>& probes, int32_t index,
                                 const D3DXVECTOR3* point);

// Vector helpers.
void SetVectorLength(D3DXVECTOR3* v, float length);
// The ray parameter where the ray meets the plane; -1 (no hit) for a ray
// parallel to the plane.
float IntersectRayPlane(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const D3DXVECTOR3& planePoint,
                        const D3DXVECTOR3& planeNormal);
// -1 when the unit ray misses the sphere, else the distance to its first meeting.
float IntersectRaySphere(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const D3DXVECTOR3& centre,
                         float radius);
bool IsPointInTriangle(const D3DXVECTOR3& point, const D3DXVECTOR3* triangle, const D3DXVECTOR3& direction);
void ClosestPointOnSegment(D3DXVECTOR3* out, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& p);
void ClosestPointOnLine(D3DXVECTOR3* out, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& p);
void ClosestPointOnTriangle(D3DXVECTOR3* out, const D3DXVECTOR3* triangle, const D3DXVECTOR3& p);
void ClosestPointOnQuad(D3DXVECTOR3* out, const D3DXVECTOR3* quad, const D3DXVECTOR3& p);
// slack + radiusSq >= |p - centre|^2 (a squared radius plus a linear slack, as stored).
bool IsWithinSphereSq(const D3DXVECTOR3& p, float slack, const D3DXVECTOR3& centre, float radiusSq);
