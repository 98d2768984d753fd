// The wall mine's spot test.
#include "Combat/WallMineSpot.h"

#include <cmath>

#include "Combat/HandHitTracer.h"
#include "PhysX/PhysX.h"
#include "PhysX/RayCast.h"
#include "Render/Camera.h"

namespace {

// Looks for a place on a wall where a mine can sit: one ray picks the surface, a ring of probes
// checks that the wall around it is flat, and a swept sphere checks the way there.
// FindWallMineSpot runs the sweep only after the spot has passed, because the sweep reads the
// position written by then. The physics scene counts in hundredths of world units, so each impact
// is multiplied by 100.
constexpr float kReach = 200.0f;
constexpr float kMaxNormalY = 0.2f;
constexpr float kProbeOut = 15.0f, kProbeLength = 30.0f, kProbeTolerance = 2.0f;
constexpr int kProbes = 8;
constexpr float kProbeStep = 0.7853982f;
constexpr float kSweepRadius = 15.0f;
constexpr uint32_t kSweepHits = 10;

}  // namespace

bool FindWallMineSpot(D3DXVECTOR3* outPosition, D3DXVECTOR3* outNormal) {
  const D3DXVECTOR3 origin = g_Camera.eye, target = g_Camera.target;
  return FindWallSpot(&origin, &target, outPosition, outNormal) && !IsPathToWallBlocked(&origin, outPosition);
}

bool FindWallSpot(const D3DXVECTOR3* origin, const D3DXVECTOR3* target, D3DXVECTOR3* outPosition,
                  D3DXVECTOR3* outNormal) {
  const D3DXVECTOR3 d = UnitOrZero(*target - *origin);
  NxRaycastHit hit;
  NxShape* shape = RayCastClosest(Vec3(*origin), Vec3(d), kReach, hit, kWallSpotGroups, NX_ALL_SHAPES);
  if (!shape) return false;
  const NxActorGroup group = shape->getActor().getGroup();
  if (group != PAG_TERRAIN && group != PAG_STATIC_MODEL) return false;
  const D3DXVECTOR3 p(hit.worldImpact.x * 100.0f, hit.worldImpact.y * 100.0f, hit.worldImpact.z * 100.0f);
  const D3DXVECTOR3 n(hit.worldNormal.x, hit.worldNormal.y, hit.worldNormal.z);
  *outNormal = n;
  // For a unit normal, 0.2 allows a lean of about 11.5 degrees from the vertical, either way.
  if (std::fabs(n.y) > kMaxNormalY) return false;
  *outPosition = p;
  // The ring of probes: every one must find the wall plane 15 units away.
  const D3DXVECTOR3 base = p + n * kProbeOut;
  // Horizontal and at right angles to n; the test above has ruled out a vertical normal, for which
  // this vector would be zero.
  const D3DXVECTOR3 side = UnitOrZero(D3DXVECTOR3(n.z, 0, -n.x));
  D3DXVECTOR3 across;
  D3DXVec3Cross(&across, &n, &side);
  for (int i = 0; i < kProbes; ++i) {
    const float a = float(i) * kProbeStep;
    const D3DXVECTOR3 r = side * std::cos(a) + across * std::sin(a);
    const D3DXVECTOR3 start = base + r * kProbeOut;
    NxRaycastHit probe;
    if (!RayCastClosest(Vec3(start), Vec3(-n), kProbeLength, probe, kWallSpotGroups, NX_ALL_SHAPES)) return false;
    const D3DXVECTOR3 at(probe.worldImpact.x * 100.0f, probe.worldImpact.y * 100.0f, probe.worldImpact.z * 100.0f);
    const D3DXVECTOR3 gap = at - start;
    // The distance must lie between 13 and 17 units, so a ledge or recess deeper than 2 fails the
    // spot.
    if (std::fabs(D3DXVec3Length(&gap) - kProbeOut) > kProbeTolerance) return false;
  }
  return true;
}

bool IsPathToWallBlocked(const D3DXVECTOR3* origin, const D3DXVECTOR3* spot) {
  const D3DXVECTOR3 d = UnitOrZero(*spot - *origin);
  const D3DXVECTOR3 q = *spot - d * kSweepRadius;
  NxSweepQueryHit hits[kSweepHits];
  // Stopping short keeps the sphere from touching the target wall itself: over 100 units it
  // travels 85 * 0.95 = 80.75, and its front ends 4.25 units before the spot.
  const D3DXVECTOR3 motion = (q - *origin) * 0.95f;
  return SweepSphere(Vec3(*origin), kSweepRadius, Vec3(motion), NX_SF_STATICS | NX_SF_DYNAMICS, kWallSpotGroups,
                     hits, kSweepHits) > 0;
}
