#include "LUA/ScriptTypes.h"

#include <cmath>

float vector3::distSq(const vector3& o) const { return (*this - o).lenSq(); }
float vector3::dist(const vector3& o) const { return std::sqrt(distSq(o)); }
float vector3::len() const { return std::sqrt(lenSq()); }

void vector3::norm() {
  float l = len();
  if (l == 0.0f) return;
  x /= l;
  y /= l;
  z /= l;
}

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
  return isInZone(p) && position.y >= p.y ? 1 : 0;
}
