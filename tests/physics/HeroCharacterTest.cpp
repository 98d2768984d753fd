// The hero moved by its character controller over a small hand-made level of
// triangles: walls stop it, low steps are climbed and high ones are not, it
// falls and lands, jumps once, and stays crouched under a low ceiling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "PhysX/CommonCode/Stream.h"
#include "Hero/HeroCharacter.h"
#include "PhysX/Nx/NxController.h"
#include "PhysX/Nx/NxCooking.h"
#include "PhysX/PhysX.h"
#include "Hero/HeroController.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/physics/CookedMeshes.h"

namespace {

// Triangles of axis-aligned boxes, in metres.
struct LevelMesh {
  std::vector<NxVec3> points;
  std::vector<NxU32> triangles;
  void Quad(const NxVec3& a, const NxVec3& b, const NxVec3& c, const NxVec3& d) {
    const NxU32 base = NxU32(points.size());
    points.insert(points.end(), {a, b, c, d});
    triangles.insert(triangles.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
  void Box(const NxVec3& lo, const NxVec3& hi) {
    const NxVec3 p[8] = {NxVec3(lo.x, lo.y, lo.z), NxVec3(hi.x, lo.y, lo.z), NxVec3(hi.x, lo.y, hi.z),
                         NxVec3(lo.x, lo.y, hi.z), NxVec3(lo.x, hi.y, lo.z), NxVec3(hi.x, hi.y, lo.z),
                         NxVec3(hi.x, hi.y, hi.z), NxVec3(lo.x, hi.y, hi.z)};
    Quad(p[4], p[7], p[6], p[5]);  // top
    Quad(p[0], p[1], p[2], p[3]);  // bottom
    Quad(p[0], p[4], p[5], p[1]);
    Quad(p[1], p[5], p[6], p[2]);
    Quad(p[2], p[6], p[7], p[3]);
    Quad(p[3], p[7], p[4], p[0]);
  }
};

constexpr float kFrameSeconds = 1.0f / 30.0f;

class HeroCharacterTest : public ::testing::Test {
 protected:
  ScopedServices services;
  void SetUp() override {
    TestDir::Write("scripts/.keep", "");
    log_ = SetLogMgr(new LogMgr(LOG_FILE_NAME));
    PhysicsAvailable = 1;
    physics_ = new Physics();
    ASSERT_NE(physics_->m_scene, nullptr);
    WireHeroController();
    g_HeroControl = HeroControlSettings();
    g_HeroCamera = HeroCameraRecord();
    g_CameraPlayback = CameraPlayback();
    g_HeroCapsule = HeroCapsuleParams();

    // Lanes along +x from x = 0: a wall (z near 0), a low and a high step, a
    // low ceiling; the floor under everything at y = 0.
    LevelMesh m;
    m.Box(NxVec3(-20, -1, -20), NxVec3(20, 0, 20));
    m.Box(NxVec3(3, 0, -1), NxVec3(4, 3, 1));           // wall, face at x = 3
    m.Box(NxVec3(1.5f, 0, 5), NxVec3(10, 0.2f, 7));     // step under the step offset
    m.Box(NxVec3(1.5f, 0, 9), NxVec3(10, 0.45f, 11));   // step over it
    m.Box(NxVec3(1, 1.35f, 13), NxVec3(2.8f, 1.5f, 15)); // ceiling at 1.35
    m.Box(NxVec3(1.5f, 0, 16), NxVec3(10, 0.4f, 20));   // a riser of 40 units
    AddTerrain(m);
  }
  void TearDown() override {
    delete physics_;
    delete log_;
    g_Hero = HeroMoveState();
  }

  void AddTerrain(const LevelMesh& m) {
    NxTriangleMeshShapeDesc shape;
    shape.meshData = CookTriangleMesh(*physics_->m_physSDK, m.points, m.triangles);
    ASSERT_NE(shape.meshData, nullptr);
    shape.group = PSG_TERRAIN;
    NxActorDesc ad;
    ad.group = PAG_TERRAIN;
    ad.shapes.push_back(&shape);
    ASSERT_NE(physics_->m_scene->createActor(ad), nullptr);
  }

  // The hero at `feet` (world units) looking along +x, its controller made
  // there, standing after a few frames.
  void Start(const D3DXVECTOR3& feet) {
    PlaceHero(feet, 0.0f);
    ASSERT_NE(CreateHeroController(*physics_, feet), nullptr);
    Frames(HeroFrameInput(), 5);
  }
  void Frames(const HeroFrameInput& in, int n, float frameFactor = 1.0f) {
    for (int i = 0; i < n; ++i) {
      HeroControllerStep(in, frameFactor, frameFactor, time_);
      time_ += kFrameSeconds * frameFactor;
    }
  }

  LogMgr* log_ = nullptr;
  Physics* physics_ = nullptr;
  float time_ = 10.0f;
  TestDir dir_;
};

HeroFrameInput Forward() {
  HeroFrameInput in;
  in.forward = true;
  return in;
}

TEST_F(HeroCharacterTest, WallsAndStepsStopTheWalkWhereTheStepOffsetEnds) {
  struct Case {
    const char* name;
    float laneZ;
    float stopX, standY;  // world units
  } cases[] = {
      {"wall", 0, 300 - 50, 0},        // the capsule and its skin are 50 units wide
      {"low step", 600, 0, 20},  // climbed
      {"high step", 1000, 150 - 50, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(D3DXVECTOR3(0, 0, c.laneZ));
    EXPECT_NEAR(g_Hero.position.y, 0.0f, 1.0f) << "standing on the floor";
    EXPECT_GT(g_Hero.groundCountdown, 0);
    Frames(Forward(), 40);
    const float x = g_Hero.position.x;
    if (c.standY > 0) {
      EXPECT_GT(x, 300.0f) << "onto the step";
    } else {
      EXPECT_NEAR(x, c.stopX, 3.0f);
    }
    EXPECT_NEAR(g_Hero.position.y, c.standY, 1.5f);
    EXPECT_NEAR(g_Hero.position.z, c.laneZ, 1.0f) << "a straight walk stays straight";
    EXPECT_GT(g_Hero.groundCountdown, 0) << "on the ground at the end";
  }
}

// The hero set against a riser higher than his step offset, his capsule's
// rounded bottom touching its edge or half a millimetre into it, walks into
// it in frames from a quarter of the usual length to six times it: it stops
// him on the floor, and he walks on along it.
TEST_F(HeroCharacterTest, ARiserHeStartsAgainstStopsHimAtEveryFrameLength) {
  for (const float inside : {0.0f, 0.0005f})
    for (const float factor : {0.25f, 1.0f, 2.0f, 6.0f}) {
      SCOPED_TRACE(std::to_string(inside * 1000) + " mm inside, frame factor " + std::to_string(factor));
      Start(D3DXVECTOR3(0, 0, 1800));
      NxCapsuleController* c = static_cast<NxCapsuleController*>(physics_->m_heroController);
      // The riser's edge at x 1.5 m, 0.4 m up, below the bottom sphere's centre.
      const NxExtendedVec3 at = c->getPosition();
      const double grown = c->getRadius() + g_HeroCapsule.skinWidth - inside;
      const double over = at.y - c->getHeight() / 2 - 0.4;
      ASSERT_GT(over, 0.0);
      const double x = 1.5 - std::sqrt(grown * grown - over * over);
      c->setPosition(NxExtendedVec3(x, at.y, at.z));
      ASSERT_TRUE(HeroControllerFeet(*physics_, &g_Hero.position));
      const D3DXVECTOR3 from = g_Hero.position;
      Frames(Forward(), int(std::ceil(8 / factor)), factor);
      EXPECT_LT(g_Hero.position.x, from.x + 0.05f) << "not into the riser";
      EXPECT_NEAR(g_Hero.position.y, 0.0f, 1.0f) << "on the floor, not on the riser";
      HeroFrameInput along;
      along.left = true;
      Frames(along, int(std::ceil(8 / factor)), factor);
      EXPECT_GT(std::fabs(g_Hero.position.z - from.z), 50.0f) << "along it";
      EXPECT_LT(g_Hero.position.x, from.x + 0.05f);
      EXPECT_NEAR(g_Hero.position.y, 0.0f, 1.0f);
    }
}

TEST_F(HeroCharacterTest, FallsAndLandsOnTheFloorWithoutPassingThrough) {
  Start(D3DXVECTOR3(-500, 400, -500));
  EXPECT_GT(g_Hero.position.y, 300.0f) << "falling";
  for (int i = 0; i < 60; ++i) {
    Frames(HeroFrameInput(), 1);
    ASSERT_GT(g_Hero.position.y, -1.0f) << "frame " << i;
  }
  EXPECT_NEAR(g_Hero.position.y, 0.0f, 1.0f);
  EXPECT_GT(g_Hero.groundCountdown, 0);
  EXPECT_EQ(g_Hero.jumpCounter, 0);
  EXPECT_EQ(g_Hero.push.y, -0.5f) << "the ground holds the fall back";
  // Still on the floor after many more frames.
  Frames(HeroFrameInput(), 60);
  EXPECT_NEAR(g_Hero.position.y, 0.0f, 1.0f);
}

// A capsule left inside the level (pushed into the wall, sunk into the floor)
// is first pushed out: the walk goes on along the wall, or along the floor
// with the feet back on it, as far as from a free start.
TEST_F(HeroCharacterTest, ACapsuleLeftInsideTheLevelComesOutAndWalksOn) {
  struct Case {
    const char* name;
    D3DXVECTOR3 feet;  // where the capsule is put (the wall's face at x 300, the floor at 0)
    bool strafe;       // along the wall (sideways) or forward along +x
    float outX, outY;  // where the feet are after (x: the capsule's width off the wall; -1 not checked)
  } cases[] = {
      {"10 into the wall", D3DXVECTOR3(260, 0, 80), true, 250, 0},
      {"10 into the floor", D3DXVECTOR3(-500, -10, -500), false, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(D3DXVECTOR3(c.feet.x - 100, 0, c.feet.z));
    PlaceHeroController(*physics_, c.feet);
    g_Hero.position = c.feet;
    const D3DXVECTOR3 from = c.feet;
    HeroFrameInput in;
    in.right = c.strafe;
    in.forward = !c.strafe;
    Frames(in, 10);
    const float step = (c.strafe ? 10.0f : 13.0f) * g_Hero.speedFactor;
    const D3DXVECTOR3 d = g_Hero.position - from;
    EXPECT_GT(std::hypot(d.x, d.z), 0.9f * 10 * step) << "walked on";
    if (c.outX >= 0) EXPECT_NEAR(g_Hero.position.x, c.outX, 1.0f);
    EXPECT_NEAR(g_Hero.position.y, c.outY, 1.0f);
  }
}

TEST_F(HeroCharacterTest, JumpsOnlyFromTheGround) {
  Start(D3DXVECTOR3(-500, 0, 500));
  HeroFrameInput jump;
  jump.jumpPressed = jump.jumpHeld = true;
  float peak = 0, lastPush = 1e9f;
  bool left = false;
  for (int i = 0; i < 40; ++i) {
    time_ += 1.0f;  // the time between jumps never holds one back here
    Frames(jump, 1);
    peak = std::max(peak, g_Hero.position.y);
    if (g_Hero.position.y > 1.0f) {
      left = true;
      EXPECT_LT(g_Hero.push.y, lastPush) << "no new upward push in the air, frame " << i;
    } else if (left) {
      break;  // back on the ground
    }
    lastPush = g_Hero.push.y;
  }
  EXPECT_TRUE(left);
  // One jump of 20 up against 2.5 down per frame rises about 70 units.
  EXPECT_GT(peak, 40.0f);
  EXPECT_LT(peak, 100.0f);
}

TEST_F(HeroCharacterTest, StaysCrouchedUnderALowCeilingAndStandsUpPastIt) {
  Start(D3DXVECTOR3(0, 0, 1400));
  // Standing, the ceiling's edge stops the walk.
  Frames(Forward(), 30);
  EXPECT_LT(g_Hero.position.x, 70.0f);
  // Crouched, the hero walks under it.
  HeroFrameInput crouch = Forward();
  crouch.crouch = true;
  Frames(crouch, 14);
  EXPECT_GT(g_Hero.position.x, 120.0f);
  EXPECT_LT(g_Hero.position.x, 250.0f);
  EXPECT_LT(HeroCrouchRatio(*physics_), 1.0f);
  // Released under the ceiling: still crouched, and the feet stay on the floor.
  EXPECT_EQ(g_Hero.crouching, 1);
  EXPECT_LT(HeroCrouchRatio(*physics_), 1.0f);
  EXPECT_NEAR(g_Hero.position.y, 0.0f, 1.0f);
  // Out from under it, the hero stands up.
  Frames(Forward(), 30);
  EXPECT_GT(g_Hero.position.x, 330.0f);
  Frames(HeroFrameInput(), 10);
  EXPECT_EQ(g_Hero.crouching, 0);
  EXPECT_EQ(HeroCrouchRatio(*physics_), 1.0f);
  EXPECT_NEAR(g_Hero.position.y, 0.0f, 1.0f);
}

TEST_F(HeroCharacterTest, TheControllerFollowsTheRecordWhenItIsPutElsewhere) {
  Start(D3DXVECTOR3(0, 0, 0));
  // A level start or a script puts the record somewhere else: the next move
  // starts there, not from where the capsule was.
  g_Hero.position = D3DXVECTOR3(-800, 0, -800);
  Frames(HeroFrameInput(), 3);
  EXPECT_NEAR(g_Hero.position.x, -800.0f, 0.5f);
  EXPECT_NEAR(g_Hero.position.z, -800.0f, 0.5f);
  D3DXVECTOR3 feet;
  ASSERT_TRUE(HeroControllerFeet(*physics_, &feet));
  EXPECT_NEAR(feet.x, -800.0f, 0.5f);
  // The physics object's release takes the controller with it.
  delete physics_;
  physics_ = nullptr;
  EXPECT_NE(TestDir::Read(LOG_FILE_NAME).find("Hero character controller released at [-800.0"), std::string::npos);
}

TEST_F(HeroCharacterTest, WalkingIntoABodyPushesIt) {
  NxBoxShapeDesc box;
  box.dimensions = NxVec3(0.25f, 0.25f, 0.25f);
  box.group = PSG_DYNAMIC;
  NxBodyDesc body;
  NxActorDesc ad;
  ad.body = &body;
  ad.density = 10;
  ad.group = PAG_DYNAMIC_BODY;
  ad.shapes.push_back(&box);
  ad.globalPose.t = NxVec3(1.2f, 0.25f, -8);
  NxActor* crate = physics_->m_scene->createActor(ad);
  ASSERT_NE(crate, nullptr);
  Start(D3DXVECTOR3(0, 0, -800));
  for (int i = 0; i < 20; ++i) {
    Frames(Forward(), 1);
    physics_->simulate(kFrameSeconds);
    physics_->getPhysicsResults();
  }
  EXPECT_GT(crate->getGlobalPosition().x, 1.3f) << "pushed along the walk";
  EXPECT_GT(g_Hero.position.x, 60.0f);
}

TEST_F(HeroCharacterTest, WithoutTheLevelsPhysicsTheHeroWalksWithoutCollisionsAndSaysSo) {
  delete physics_;
  physics_ = nullptr;
  D3DXVECTOR3 feet(0, 50, 0);
  EXPECT_TRUE(CallService(g_App.hero.moveMainHero, D3DXVECTOR3(10, -5, 3), &feet));
  EXPECT_EQ(feet, D3DXVECTOR3(10, 50, 3)) << "on the height it stands";
  EXPECT_FALSE(CallService(g_App.hero.crouchMainHero, false, 0.1f));
  EXPECT_NE(TestDir::Read(LOG_FILE_NAME).find("The hero moves without collisions: the level has no physics"),
            std::string::npos);
}

// The hero's capsule where he stands: the stand-in's until the player's mover
// takes him over, then the mover's (its own skin), the stand-in set aside so
// that the mover walks through the place it was left at.
TEST_F(HeroCharacterTest, TheCapsuleWhereHeStandsIsTheMoversOnceItCarriesHim) {
  Start(D3DXVECTOR3(0, 0, 0));
  NxActor* standIn = physics_->m_heroController->getActor();
  HeroCapsuleShape c;
  ASSERT_TRUE(HeroCapsuleWhereHeStands(*physics_, &c));
  EXPECT_EQ(c.actor, standIn);
  EXPECT_NEAR(c.top.x, 0.0f, 0.01f);
  EXPECT_NEAR(c.radius, 0.5f, 1e-4f);  // 0.3 + the stand-in's skin 0.2

  // A mover of radius 0.3, height 0.5 and skin 0.05 at x = -2 m.
  NxCapsuleControllerDesc d;
  d.position = NxExtendedVec3(-2.0, 0.6, 0.0);
  d.upDirection = NX_Y;
  d.radius = 0.3f;
  d.height = 0.5f;
  d.skinWidth = 0.05f;
  d.stepOffset = 0.3f;
  d.interactionFlag = NXIF_INTERACTION_USE_FILTER;
  NxController* mover = physics_->m_controllers.manager->createController(physics_->m_scene, d);
  ASSERT_NE(mover, nullptr);
  SetHeroMoverCapsule(*physics_, mover, 0.05f);
  ASSERT_TRUE(HeroCapsuleWhereHeStands(*physics_, &c));
  EXPECT_EQ(c.actor, mover->getActor());
  EXPECT_NEAR(c.radius, 0.35f, 1e-4f);
  EXPECT_NEAR(c.top.y - c.bottom.y, 0.5f, 1e-4f);
  EXPECT_NEAR((c.top.x + c.bottom.x) / 2, -2.0f, 0.01f);
  EXPECT_TRUE(standIn->readActorFlag(NX_AF_DISABLE_COLLISION));
  // Walking +x through the stand-in's place: nothing stops the mover there.
  for (int i = 0; i < 40; ++i) {
    NxU32 flags = 0;
    mover->move(NxVec3(0.1f, -0.05f, 0), kHeroActiveGroups, 0.000001f, flags, 1.0f);
  }
  EXPECT_GT(mover->getPosition().x, 1.5);
  ASSERT_TRUE(HeroCapsuleWhereHeStands(*physics_, &c));
  EXPECT_NEAR(c.top.x, float(mover->getPosition().x), 1e-3f);

  // Given back, the stand-in is the hero's capsule again and collides.
  SetHeroMoverCapsule(*physics_, nullptr, 0);
  ASSERT_TRUE(HeroCapsuleWhereHeStands(*physics_, &c));
  EXPECT_EQ(c.actor, standIn);
  EXPECT_FALSE(standIn->readActorFlag(NX_AF_DISABLE_COLLISION));
  // A mover released without telling is never read again.
  SetHeroMoverCapsule(*physics_, mover, 0.05f);
  physics_->m_controllers.manager->releaseController(*mover);
  ASSERT_TRUE(HeroCapsuleWhereHeStands(*physics_, &c));
  EXPECT_EQ(c.actor, standIn);
}

}  // namespace
