// The swept movement and the person movement on the compiled demo level, as
// the game loads it: a person-sized body walks into room A's wall, up the ramp
// onto the platform and down the stairs; a person sent across room A's
// way-point loop, whose straight way the solid block closes, takes the way
// points leg by leg.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "App/WinMain.h"
#include "Control/GameMgr.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/TextureTables.h"
#include "load3d/LevelMap.h"
#include "load3d/LoadLevel.h"
#include "load3d/LoadMap.h"
#include "PersonsWorld/PersonMovement.h"
#include "load3d/PropertyZone.h"
#include "load3d/SweptMove.h"
#include "persons/Model.h"
#include "persons/Persons.h"
#include "persons/WayPoint.h"
#include "tests/ScopedServices.h"
#include "tests/PrivateGameFolder.h"

namespace {

// A person-sized body with its feet at `feet`: 50 wide and 140 tall, so that
// it fits under the ceiling (300) on the platform and the stairs' top (150).
GroundProbeBody PersonBody(const D3DXVECTOR3& feet) {
  GroundProbeBody b;
  b.position = feet;
  b.boxMin = D3DXVECTOR3(-25, 0, -25);
  b.boxMax = D3DXVECTOR3(25, 140, 25);
  return b;
}

// Frames of a walking step and a fall of 8 each (two moves of mode 0), as a
// person's update moves its body, until `done` holds or the frames run out.
template <class Done>
void Walk(GroundProbeBody& b, const D3DXVECTOR3& step, int frames, Done done) {
  for (int i = 0; i < frames && !done(b); ++i) {
    for (const D3DXVECTOR3& move : {step, D3DXVECTOR3(0, -8, 0)}) {
      b.moveDelta = move;
      MoveWithCollision(b, 0, 0, -1);
    }
    ASSERT_GT(b.position.y, -2.0f) << "through the floor at frame " << i;
  }
}

class SweptMoveDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path game(KAVEL_GAME_DIR);
    if (!std::filesystem::exists(game / "maps/demo/demo.map")) GTEST_SKIP() << "no compiled demo level";
    const std::filesystem::path own = ProcessGameFolder(game);
    ASSERT_FALSE(own.empty()) << "no folder of its own for the game";
    here_ = std::filesystem::current_path();
    std::filesystem::current_path(own);
    SetLogMgr(new LogMgr("scripts/swept_move_test.html"));
    GameConfig = GameConfigData();
    DisplaySettings s;
    s.windowed = 1;
    s.clientWidth = 320;
    s.clientHeight = 240;
    ASSERT_EQ(InitDisplayDevice(nullptr, s), D3D_OK);
    WireSubsystems();
    ASSERT_TRUE(LoadLevel("levels/demo.txt", 0));
    opened_ = true;
  }
  void TearDown() override {
    if (!opened_ && here_.empty()) return;
    if (opened_) {
      CallService(g_App.level.releaseLevel);
      g_Game.Release();
      ReleaseLevelTextures();
      ClearModelTable();
      ReleaseShaderTables();
    }
    ReleaseDisplayDevice();
    g_App = AppServices();
    GameConfig = GameConfigData();
    delete SetLogMgr(nullptr);
    std::filesystem::current_path(here_);
  }

  ScopedServices services_;
  std::filesystem::path here_;
  bool opened_ = false;
};

TEST_F(SweptMoveDemo, BodiesWalkTheRoomsAndPersonsRouteAroundTheBlock) {
  // Into room A's wall (z = 0): the body stops with its radius before it,
  // within one step.
  GroundProbeBody wall = PersonBody({400, 20, 200});
  Walk(wall, {0, 0, -10}, 40, [](const GroundProbeBody&) { return false; });
  EXPECT_GE(wall.position.z, 25.0f - 0.5f);
  EXPECT_LE(wall.position.z, 35.0f + 0.5f);

  // Up the ramp (x 1000..1300 to height 150) onto the platform.
  GroundProbeBody ramp = PersonBody({900, 0, 400});
  Walk(ramp, {8, 0, 0}, 200, [](const GroundProbeBody& b) { return b.position.x >= 1400; });
  EXPECT_GE(ramp.position.x, 1400.0f);
  EXPECT_GE(ramp.position.y, 145.0f);
  EXPECT_LE(ramp.position.y, 160.0f);
  EXPECT_EQ(ramp.onGround, 1);

  // Down the stairs (steps of 30 from x 2040 down to 1800) to the floor.
  GroundProbeBody stairs = PersonBody({2070, 152, 400});
  Walk(stairs, {-8, 0, 0}, 200, [](const GroundProbeBody& b) { return b.position.x <= 1700; });
  EXPECT_LE(stairs.position.x, 1700.0f);
  EXPECT_LE(stairs.position.y, 10.0f);
  EXPECT_EQ(stairs.onGround, 1);

  // The solid block lies on the straight way across room A's loop (its four
  // way points come first; the demo guard's route follows them).
  ASSERT_GE(g_WayPoints.size(), 4u);
  bool solid = false;
  for (const PropertyZone& z : PropertyZones) solid = solid || (z.kind == ZoneSolid && !z.free && z.active);
  ASSERT_TRUE(solid);
  const int32_t soldier = 1;
  Person* p = GetPerson(soldier);
  ASSERT_NE(p, nullptr);
  p->position = Vec3(160, 0, 160);
  const D3DXVECTOR3 target(440, 0, 440);
  D3DXVECTOR3 across = target - D3DXVECTOR3(p->position);
  const float length = std::sqrt(across.x * across.x + across.z * across.z);
  across /= length;
  EXPECT_TRUE(PersCapsuleBlocked(across, length, soldier, 1)) << "the block closes the straight way";
  EXPECT_FALSE(PersCapsuleBlocked(D3DXVECTOR3(1, 0, 0), 280, soldier, 1)) << "the loop's edge is free";

  MovePersonToPoint(soldier, target, 1, 0, 0);
  EXPECT_EQ(p->routeFollowing, 1);
  EXPECT_EQ(p->destinationWayPoint, 2);
  EXPECT_TRUE(p->routePoint == 1 || p->routePoint == 3) << p->routePoint;
  // Leg by leg: each arrival takes the next leg, the last heads for the target.
  int legs = 0;
  for (; legs < 6 && !(p->routeFollowing == 0 && D3DXVECTOR3(p->lookTarget) == target); ++legs) {
    p->position = p->lookTarget;
    FollowPersonPath(soldier);
  }
  EXPECT_EQ(D3DXVECTOR3(p->lookTarget), target);
  EXPECT_EQ(p->routeFollowing, 0);
  EXPECT_GE(legs, 2);
}

}  // namespace
