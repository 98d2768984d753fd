/*
 * Provides the torque curve lookup, the preset motor and gear values, and the checks that
 * Vehicle::create() runs before it copies a motor or gear description. Both descriptions start
 * from a preset in their constructors, so a caller changes only what differs.
 */
#include "PhysX/CommonCode/Vehicles/VehicleDesc.h"

#include <cstdio>

void TorqueCurve::insert(float rpm, float torque) {
  if (points.empty()) {
    // The first point sets both bounds; otherwise the initial 0 would remain as the smallest key.
    minKey = maxKey = rpm;
  } else {
    minKey = std::min(minKey, rpm);
    maxKey = std::max(maxKey, rpm);
  }
  points[rpm] = torque;
}

float TorqueCurve::getValue(float rpm) const {
  if (points.empty()) return 0;
  if (rpm < minKey) return points.begin()->second;
  if (rpm > maxKey) return points.rbegin()->second;
  auto b = points.lower_bound(rpm);
  if (b == points.end()) return points.rbegin()->second;
  if (b == points.begin()) return b->second;
  auto a = std::prev(b);
  // Each neighbour is weighted by the distance to the other one. At 2500 rpm between 2000 (434)
  // and 4000 (475) the result is (500 * 475 + 1500 * 434) / 2000 = 444.25. Keys are distinct, so
  // the divisor is not zero.
  const float da = rpm - a->first, db = b->first - rpm;
  return (da * b->second + db * a->second) / (da + db);
}

void NxVehicleMotorDesc::setToCorvette() {
  // Points already in the curve under other keys stay, as nothing is cleared first.
  for (auto p : {std::pair<float, float>{1000, 393}, {2000, 434}, {4000, 475}, {5000, 475}, {6000, 366}})
    torqueCurve.insert(p.first, p.second);
  maxRpmToGearUp = 5000;
  minRpmToGearDown = 2500;
  maxRpm = 6000;
  minRpm = 1500;
}

void NxVehicleMotorDesc::setToDefault() {
  // Leaves the curve empty, so isValid() refuses the description until points are inserted.
  torqueCurve.clear();
  maxRpmToGearUp = 4000;
  minRpmToGearDown = 1500;
  maxRpm = 5000;
  minRpm = 1000;
}

bool NxVehicleMotorDesc::isValid() const {
  if (torqueCurve.points.empty()) {
    std::fprintf(stderr, "NxVehicleMotorDesc::isValid(): Empty TorqueCurve\n");
    return false;
  }
  if (maxRpmToGearUp < minRpmToGearDown) {
    std::fprintf(stderr, "NxVehicleMotorDesc::isValid(): maxRpmToGearUp (%2.3f) is smaller than minRpmToGearDown (%2.3f)\n",
                 maxRpmToGearUp, minRpmToGearDown);
    return false;
  }
  return true;
}

void NxVehicleGearDesc::setToCorvette() {
  const float ratios[6] = {2.66f, 1.78f, 1.3f, 1.0f, 0.74f, 0.5f};
  nbForwardGears = 6;
  for (int i = 0; i < 6; ++i) forwardGearRatios[i] = ratios[i];
  backwardGearRatio = -2.9f;
}

bool NxVehicleGearDesc::isValid() const {
  // Guards the fixed-size ratio arrays here and in VehicleGears against an overrun.
  if (nbForwardGears > kMaxForwardGears) {
    std::fprintf(stderr, "NxVehicleGearDesc::isValid(): nbForwardGears(%d) is bigger than max (%d)\n",
                 int(nbForwardGears), int(kMaxForwardGears));
    return false;
  }
  if (nbForwardGears == 0) {
    std::fprintf(stderr, "NxVehicleGearDesc::isValid(): nbForwardGears(%d) smaller or equal 0\n", int(nbForwardGears));
    return false;
  }
  if (backwardGearRatio > 0) {
    std::fprintf(stderr, "NxVehilceGearDesc::isValid(): backwardGearRatio(%2.3f) is bigger than 0, make it negative\n",
                 backwardGearRatio);
    return false;
  }
  for (uint32_t i = 0; i < nbForwardGears; ++i)
    if (forwardGearRatios[i] < 0) {
      std::fprintf(stderr, "NxVehilceGearDesc::isValid(): forwardGearRatios[%d] (%2.3f) has value smaller 0\n", int(i),
                   forwardGearRatios[i]);
      return false;
    }
  return true;
}
