/*
 * Builds a complete description in its constructor, so a test can change single fields before
 * creating a vehicle from it.
 */
#pragma once
// A buggy-sized vehicle description: an 800 kg box body, two driven rear
// wheels and two steered driven front wheels on swept capsules.
#include "PhysX/CommonCode/Vehicles/VehicleDesc.h"

struct VehicleTestBuggy {
  NxBoxShapeDesc box;
  VehicleDesc desc;
  explicit VehicleTestBuggy(const NxVec3& position = NxVec3(0, 1, 0)) {
    box.dimensions = NxVec3(1.0f, 0.3f, 0.6f);
    // The description keeps the address of this object's own box, so the buggy must outlive its
    // use, and a copy would still point at the first one's box.
    desc.shapes.push_back(&box);
    desc.position = position;
    desc.mass = 800;
    desc.motorForce = 8000;
    desc.steeringMaxAngle = 30;
    desc.digitalSteeringDelta = 0.04f;
    // Rear wheels come first, then front ones; the tests index wheels[0] and wheels[2] by this
    // order.
    const float x[4] = {-1.0f, -1.0f, 1.0f, 1.0f}, z[4] = {-0.7f, 0.7f, -0.7f, 0.7f};
    for (int i = 0; i < 4; ++i) {
      WheelDesc w;
      w.position = NxVec3(x[i], -0.2f, z[i]);
      w.wheelRadius = 0.35f;
      w.wheelWidth = 0.15f;
      w.wheelSuspension = 0.3f;
      w.springRestitution = 7500;
      w.springDamping = 800;
      w.wheelApproximation = 0;
      w.frontFriction = 0.99f;
      w.sideFriction = 0.2f;
      w.flags = i < 2 ? (NX_WF_AFFECTED_BY_HANDBRAKE | NX_WF_ACCELERATED)
                      : (NX_WF_STEERABLE_INPUT | NX_WF_AFFECTED_BY_HANDBRAKE | NX_WF_ACCELERATED);
      desc.wheels.push_back(w);
    }
    desc.turnAxlePoint = NxVec3(-1.0f, 0, 0);
    desc.steerAxlePoint = NxVec3(1.0f, 0, 0);
  }
};
