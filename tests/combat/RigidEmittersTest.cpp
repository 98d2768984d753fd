// The rigid emitter factory: description files, starts served a few per frame
// and the expiry of particles (physics off, so particles get no bodies).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RigidEmitters/RigidEmitters.h"
#include "persons/Model.h"
#include "tests/TestDir.h"

namespace {

namespace fs = std::filesystem;

RigidEmitterDesc ThreeMeshes(const std::string& name, uint32_t total) {
  RigidEmitterDesc d;
  d.name = name;
  d.total_num = total;
  d.life_time = 1.0f;
  d.meshes = {{0, 100}, {1, 101}, {2, 102}};
  return d;
}

TEST(RigidEmitters, DescriptionFilesFirstDefinitionWinsAndBadLinesAreSkipped) {
  TestDir game;  // the descriptions are data inside the game folder
  const fs::path dir = "particles";
  fs::create_directories(dir);
  std::ofstream(dir / "a.ini") << "[debris]\n"
                                  "total_num = 4\nlife_time = 2\nrnd_type = 7\nmesh = 3\nemitter = 1\n"
                                  "velocity = 1;2;3\nrnd_velocity = 1;2\ncollision_type = 0\n"
                                  "[empty]\ntotal_num = 0\nlife_time = 5\n";
  RigidEmittersFactory f(dir.c_str());
  std::ofstream(dir / "b.ini") << "[debris]\ntotal_num = 9\n[other]\ntotal_num = 1\n";
  f.LoadDescFile((dir / "b.ini").string());
  fs::remove_all(dir);

  ASSERT_EQ(f.Descs().size(), 2u);
  const RigidEmitterDesc& d = f.Descs().at("debris");
  EXPECT_EQ(d.total_num, 4u);  // the file read first defines it
  EXPECT_FLOAT_EQ(d.life_time, 2);
  EXPECT_EQ(d.rnd_type, 0u);  // above 1 counts as 0
  EXPECT_TRUE(d.meshes.empty());  // "mesh" and "emitter" lines without a file
  EXPECT_TRUE(d.emitters.empty());
  EXPECT_EQ(d.velocity, D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(d.rnd_velocity, D3DXVECTOR3(0, 0, 0));  // two tokens: zero
  EXPECT_EQ(d.min_scale, D3DXVECTOR3(1, 1, 1));
  EXPECT_FLOAT_EQ(d.emitter_life_time, 0);  // unset life times are 0
  EXPECT_EQ(d.collision_type, 0);
  EXPECT_EQ(f.Descs().count("empty"), 0u);
}

TEST(RigidEmitters, StartsAreServedFivePerStartAndAboutFifteenPerFrameLastOrderFirst) {
  RigidEmittersFactory f("/nonexistent-folder");
  ASSERT_TRUE(f.AddDesc(ThreeMeshes("three", 10)));
  EXPECT_FALSE(f.AddDesc(ThreeMeshes("three", 2)));
  EXPECT_FALSE(f.AddDesc(ThreeMeshes("none", 0)));
  f.StartEmitter("three", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 300, 0));
  f.StartEmitter("three", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0));
  f.StartEmitter("three", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0));
  f.StartEmitter("unknown", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0));
  f.StartEmitter("", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0));
  ASSERT_EQ(f.Pending().size(), 3u);
  ASSERT_EQ(f.Pending().front().orders.size(), 30u);

  f.Update(0.0f);
  ASSERT_EQ(f.Particles().size(), 15u);  // three starts of 5; the third served after 10
  EXPECT_EQ(f.Particles().front()->model, 102);  // the last order of the list first
  // Without bodies every particle expires at the next update.
  int frames = 1, total = 15;
  while (!f.Pending().empty()) {
    f.Update(0.0f);
    total += int(f.Particles().size());
    EXPECT_LE(f.Particles().size(), 15u);
    ++frames;
  }
  EXPECT_EQ(total, 90);
  EXPECT_EQ(frames, 6);
  f.Update(0.0f);
  EXPECT_TRUE(f.Particles().empty());
}

// A particle's model turns about its pivot: scaled, moved by minus the pivot,
// then turned and placed by the body's pose (metres; the pivot in units).
TEST(RigidEmitters, ParticleModelsTurnAboutTheirPivot) {
  NxMat34 pose;
  pose.M.rotY(1.5707964f);  // a quarter turn: +x goes to -z
  pose.t = NxVec3(1, 2, 3);
  Model m;
  struct Case {
    D3DXVECTOR3 pivot;
    NxVec3 position;
  } cases[] = {{D3DXVECTOR3(0, 0, 0), NxVec3(1, 2, 3)},
               {D3DXVECTOR3(100, 0, 0), NxVec3(1, 2, 4)},
               {D3DXVECTOR3(0, 50, 0), NxVec3(1, 1.5f, 3)}};
  for (const Case& c : cases) {
    m.pivot = c.pivot;
    const NxMat34 drawn = PivotedPose(pose, &m);
    EXPECT_NEAR(drawn.t.x, c.position.x, 1e-5f) << c.pivot.x << " " << c.pivot.y;
    EXPECT_NEAR(drawn.t.y, c.position.y, 1e-5f);
    EXPECT_NEAR(drawn.t.z, c.position.z, 1e-5f);
    // The pivot itself lands where the body is.
    const NxVec3 pivotAt = drawn * (NxVec3(c.pivot.x, c.pivot.y, c.pivot.z) * 0.01f);
    EXPECT_NEAR(pivotAt.x, 1, 1e-5f);
    EXPECT_NEAR(pivotAt.y, 2, 1e-5f);
    EXPECT_NEAR(pivotAt.z, 3, 1e-5f);
  }
  const NxVec3 unmoved = PivotedPose(pose, nullptr).t;
  EXPECT_TRUE(unmoved.x == 1 && unmoved.y == 2 && unmoved.z == 3);
}

}  // namespace
