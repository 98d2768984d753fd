#pragma once
// The aim angles of a direction relative to a forward vector, shared by the
// turret brain and the placed-model turrets.
#include "Misc/Vec3.h"

// Both vectors are turned so that `forward` lies along +x; the result is the
// horizontal (yaw, as Vec3::ToAngles gives it) and vertical (elevation) angle
// of the turned direction, in radians.
void ComputeAimAngles(const Vec3& forward, const Vec3& direction, float* horizontal, float* vertical);
