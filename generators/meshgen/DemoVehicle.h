#pragma once
// The demo buggy: its meshes (written by kavel_meshgen vehicles) and its
// placement in the demo scene (the scene writer), shared with the tests.
//   models/vehicles/buggy.msh        kind 10, a vehicle body: 200 long along x
//                                    (its forward), 60 high, 120 wide, one
//                                    collider of that size
//   models/vehicles/buggy_wheel.msh  kind 11, a wheel: 70 high (radius 35), 15
//                                    wide along its axle x, one collider
#include <string>
#include <vector>

#include "PhysX/BodyServices.h"
#include "load3d/Scene.h"
#include "generators/scenegen/SceneWriter.h"
#include "generators/meshgen/MeshWriter.h"

namespace demovehicle {

constexpr const char* kBodyMesh = "models/vehicles/buggy.msh";
constexpr const char* kWheelMesh = "models/vehicles/buggy_wheel.msh";
constexpr const char* kScript = "scripts/demo_buggy.script";

inline meshwriter::Mesh Box(const char* bone, const D3DXVECTOR3& half, uint32_t kind, float mass) {
  meshwriter::Mesh m = meshwriter::Cube(1.0f);
  for (D3DXVECTOR3& p : m.positions) p = D3DXVECTOR3(p.x * half.x, p.y * half.y, p.z * half.z);
  m.texture = "textures/models/crate.dds";
  m.bones[0].name = bone;
  m.bones[0].colliderHalfExtents = half;
  m.boxes[0].halfSize = half;
  m.modelKind = kind;
  m.mass = mass;
  return m;
}

inline std::vector<uint8_t> BodyMesh() { return meshwriter::Write(Box("Buggy", D3DXVECTOR3(100, 30, 60), 10, 800)); }
inline std::vector<uint8_t> WheelMesh() { return meshwriter::Write(Box("Wheel", D3DXVECTOR3(7.5f, 35, 35), 11, 20)); }

// Adds the buggy at `at` (world units), facing +x, with its four wheels held
// by the body's wheel slots (17 rear, 18 front); the body's index.
inline size_t AddToScene(scenewriter::Scene& s, const Vec3& at) {
  scenewriter::PlacedModelDef body;
  body.mesh = kBodyMesh;
  body.position = at;
  body.dynamic = 1;
  body.script = kScript;
  body.physicsRecord.assign(SCENE_NAK_PHYSICS_SIZE, 0);
  const float x[4] = {-100, -100, 100, 100}, z[4] = {-70, 70, -70, 70};
  const size_t index = s.placedModels.size();
  for (int w = 0; w < 4; ++w) {
    JointSlot slot;
    slot.used = 1;
    slot.linked = int32_t(index + 1 + size_t(w));
    slot.kind = w < 2 ? 17 : 18;
    WriteJointSlot(body.physicsRecord.data(), w, slot);
  }
  s.placedModels.push_back(body);
  for (int w = 0; w < 4; ++w) {
    scenewriter::PlacedModelDef wheel;
    wheel.mesh = kWheelMesh;
    wheel.position = Vec3(at.x + x[w], at.y - 20, at.z + z[w]);
    s.placedModels.push_back(wheel);
  }
  return index;
}

// Where the demo scene puts it: the yard beside room C.
inline Vec3 DemoPlace() { return Vec3(2700, 80, 400); }

}  // namespace demovehicle
