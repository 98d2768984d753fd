/*
 * Tests a point against a zone axis by axis; the half tests build on the full one.
 */
#include "LUA/ScriptTypes.h"

#include <cmath>

int sphereZone::isInZone(const vector3& p) const {
  return std::fabs(p.x - position.x) <= radius && std::fabs(p.y - position.y) <= radius &&
                 std::fabs(p.z - position.z) <= radius
             ? 1
             : 0;
}

int sphereZone::isInZoneUp(const vector3& p) const {
  return isInZone(p) && position.y <= p.y ? 1 : 0;
}

int sphereZone::isInZoneDown(const vector3& p) const {
  // A point level with the centre passes both halves.
  return isInZone(p) && position.y >= p.y ? 1 : 0;
}
