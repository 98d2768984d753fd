#pragma once
// A box body of 1 m edges for the script tests' placed models: dynamic
// (density 10) or static, at a position in metres.
#include "PhysX/PhysX.h"

inline NxActor* AddTestBox(Physics& physics, const NxVec3& pos, bool dynamic) {
  NxBoxShapeDesc box;
  box.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
  NxBodyDesc body;
  NxActorDesc ad;
  if (dynamic) {
    ad.body = &body;
    ad.density = 10;
  }
  ad.shapes.push_back(&box);
  ad.globalPose.t = pos;
  return physics.m_scene->createActor(ad);
}
