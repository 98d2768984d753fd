// Property zones, the swept movement against a hand-made level, and the
// person movement: yaws, routes and the side probes' cooldown.
#include <cmath>
#include <vector>

#include "Misc/AiSwitch.h"
#include "Misc/DebugQueue.h"
#include "Misc/Services.h"
#include "Misc/WorldTrace.h"
#include "PersonsWorld/PersonMovement.h"
#include "Render/DebugDraw.h"
#include "load3d/PropertyZone.h"
#include "load3d/Scene.h"
#include "load3d/SweptMove.h"
#include "persons/Groups.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/PersonMotion.h"
#include "persons/PersonSounds.h"
#include "persons/Persons.h"
#include "persons/WayPoint.h"
#include "tests/GameTime.h"
#include "tests/ScopedServices.h"
#include "tests/level/LevelTestUtil.h"
#include "generators/scenegen/SceneWriter.h"
#include "tests/level/TestPersons.h"
#include "tests/level/LevelMapFixture.h"

namespace {

constexpr float kPi = 3.1415927f;

using scenewriter::ActiveZone;

class SweptMoveTest : public LevelTest {
 protected:
  bool WithDevice() const override { return false; }
  void SetUp() override {
    LevelTest::SetUp();
    // The moves a bumped person makes (the persons world's; the table is the
    // test's own, restored after).
    g_App.level.personAdvance = [](int32_t person) { return PersTrySideMoveBy(person, 1); };
    g_App.level.personSideMove = PersTrySideMove;
    g_App.level.personSideMoveRandom = PersTrySideMoveRandom;
    ClearPersons();
    MainHeroIndex = -1;
    PropertyZones.clear();
    g_WayPoints.clear();
    ResetHurtZoneGate();
  }
  void TearDown() override {
    FreePersons();
    ClearPersons();
    MainHeroIndex = -1;
    PropertyZones.clear();
    g_WayPoints.clear();
    LevelTest::TearDown();
  }
  // A floor 0..1000 at y 0 and a wall at z 500 (0..200 high).
  void LoadRoom() {
    using namespace world;
    WriteMap("levels/room.map", QuadMap({{Floor(0, 0, 1000, 1000, 0)}, {WallFacingMinusZ(0, 0, 1000, 200, 500)}},
                                        {Material("floor.tga", true), Material("wall.tga", false)}));
    ASSERT_TRUE(LoadMap(&MainMap, "levels/room.map", 2));
  }
  static GroundProbeBody Body(const D3DXVECTOR3& at, const D3DXVECTOR3& move) {
    GroundProbeBody b;
    b.position = at;
    b.moveDelta = move;
    b.boxMin = D3DXVECTOR3(-25, 0, -25);
    b.boxMax = D3DXVECTOR3(25, 150, 25);
    return b;
  }
  void AddZone(const PropertyZone& z) {
    PropertyZones.push_back(z);
    UpdatePropertyZoneMatrices();
  }
  Person& AddPerson(const D3DXVECTOR3& at) { return AddTestPerson(at); }

  ScopedServices services;
  ScopedGameTime gameTime_{100.0f};
  float& now_ = g_FrameTiming.gameTime;
};

TEST_F(SweptMoveTest, ZoneContainmentFollowsTheZoneFrame) {
  AddZone(ActiveZone(ZoneSolid, {0, 0, 0}, {10, 10, 20}, 0, kPi / 2));    // yaw only: local z along world x
  AddZone(ActiveZone(ZoneSolid, {0, 0, 0}, {10, 10, 20}, 0.5f, 0.3f, 0.7f));
  AddZone(ActiveZone(ZoneMarker, {0, 50, 0}, {50, 50, 50}));  // reaches 100 above its bottom face
  AddZone(ActiveZone(ZoneMarker, {0, 4, 0}, {50, 4, 50}));    // only 8 high
  struct Case {
    const char* what;
    D3DXVECTOR3 point;
    int32_t zone;
    bool inside;
  } cases[] = {
      {"within the turned long axis", {19, 0, 0}, 0, true},
      {"on the turned face: outside", {20, 0, 0}, 0, false},
      {"past the turned short axis", {0, 0, 15}, 0, false},
      {"within the turned short axis", {0, 0, 9}, 0, true},
      {"a bad index", {0, 0, 0}, 9, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPointInPropertyZone(c.point, c.zone), c.inside) << c.what;

  // Pitch and roll together: containment is decided in the frame worldToZone
  // gives (the negated angles in the same order), not by the exact inverse.
  const PropertyZone& z = PropertyZones[1];
  int differs = 0;
  for (float x = -24; x <= 24; x += 4)
    for (float y = -24; y <= 24; y += 4)
      for (float w = -24; w <= 24; w += 4) {
        const D3DXVECTOR3 p(x, y, w);
        D3DXVECTOR3 local;
        D3DXVec3TransformCoord(&local, &p, &z.worldToZone);
        const bool byMatrix = std::fabs(local.x) < 10 && std::fabs(local.y) < 10 && std::fabs(local.z) < 20;
        ASSERT_EQ(IsPointInPropertyZone(p, 1), byMatrix) << x << " " << y << " " << w;
        D3DXMATRIX rotate, inverse;
        D3DXMatrixRotationYawPitchRoll(&rotate, z.yaw, z.pitch, z.roll);
        D3DXMatrixInverse(&inverse, nullptr, &rotate);
        D3DXVec3TransformCoord(&local, &p, &inverse);
        const bool exact = std::fabs(local.x) < 10 && std::fabs(local.y) < 10 && std::fabs(local.z) < 20;
        differs += exact != byMatrix;
      }
  EXPECT_GT(differs, 0);

  // A person lying on the bottom face counts when the zone reaches 10 above it.
  Person& p = AddPerson({0, 0, 0});
  EXPECT_TRUE(IsPersonInPropertyZone(0, 2));
  EXPECT_FALSE(IsPersonInPropertyZone(0, 3));
  p.dead = 1;
  p.centre = Vec3(0, 30, 0);
  EXPECT_TRUE(IsPersonInPropertyZone(0, 2));  // its centre, raised
  EXPECT_FALSE(IsPersonInPropertyZone(0, 3));

  // A free slot keeps whatever it holds.
  PropertyZone freeSlot = ActiveZone(ZoneSolid, {5, 5, 5}, {1, 1, 1});
  freeSlot.free = 1;
  freeSlot.boxMin = D3DXVECTOR3(-7, -7, -7);
  PropertyZones.push_back(freeSlot);
  UpdatePropertyZoneMatrix(4);
  EXPECT_EQ(PropertyZones[4].boxMin, D3DXVECTOR3(-7, -7, -7));
}

TEST_F(SweptMoveTest, WaterZoneSurfaceIsItsTopFace) {
  AddZone(ActiveZone(ZoneWater, {200, -20, 600}, {100, 25, 100}));
  AddZone(ActiveZone(ZoneSolid, {0, 0, 0}, {10, 10, 10}));
  BuildPropertyZoneSurface(0);
  BuildPropertyZoneSurface(1);  // not water: no surface
  BuildPropertyZoneSurface(7);  // bad index
  ASSERT_EQ(ZoneWaterSurfaces.size(), 1u);
  EXPECT_EQ(PropertyZones[0].surfaceSlot, 0);
  EXPECT_EQ(PropertyZones[1].surfaceSlot, -1);
  const ZoneWaterSurface& s = ZoneWaterSurfaces[0];
  EXPECT_FLOAT_EQ(s.centre.y, 5.0f);
  EXPECT_FLOAT_EQ(s.boundsMin.x, 100.0f);
  EXPECT_FLOAT_EQ(s.boundsMax.z, 700.0f);
  for (const ZoneWaterVertex& v : s.vertices) {
    EXPECT_FLOAT_EQ(v.position.y, 5.0f);
    EXPECT_FLOAT_EQ(v.u, v.position.x / 800.0f);
  }
  ZoneWaterSurfaces.clear();
}

TEST_F(SweptMoveTest, SweepStopsOnFloorsAndSlidesAlongWalls) {
  LoadRoom();
  // No displacement: nothing moves, the ground flag is cleared.
  GroundProbeBody still = Body({300, 0, 300}, {0, 0, 0});
  still.onGround = 1;
  EXPECT_FALSE(MoveWithCollision(still, 0, 0, -1));
  EXPECT_EQ(still.onGround, 0);
  EXPECT_EQ(still.position, D3DXVECTOR3(300, 0, 300));

  // Falling onto the floor: on ground, the fall settles at -0.5, never below the floor.
  GroundProbeBody fall = Body({300, 5, 300}, {0, -20, 0});
  fall.fallVelocity = D3DXVECTOR3(0, -8, 0);
  EXPECT_FALSE(MoveWithCollision(fall, 0, 0, -1));
  EXPECT_EQ(fall.onGround, 1);
  EXPECT_FLOAT_EQ(fall.fallVelocity.y, -0.5f);
  EXPECT_GE(fall.position.y, 0.0f);
  EXPECT_EQ(fall.prevPosition, D3DXVECTOR3(300, 5, 300));

  // A diagonal walk into the wall slides along it within the call.
  GroundProbeBody walk = Body({300, 10, 440}, {60, 0, 60});
  MoveWithCollision(walk, 0, 0, -1);
  EXPECT_GT(walk.position.x, 340.0f);
  EXPECT_LE(walk.position.z + 25, 500.0f);

  // Wall probes report walls, not floors; mode 1 settles on floors only.
  struct Case {
    const char* what;
    uint8_t mode;
    D3DXVECTOR3 at, move;
    bool result;
  } cases[] = {
      {"a wall probe into the wall", MoveWallProbe, {300, 10, 440}, {0, 0, 60}, true},
      {"a wall probe down to the floor", MoveWallProbe, {300, 5, 300}, {0, -20, 0}, false},
      {"settling onto the floor", MoveWalkableOnly, {300, 5, 300}, {0, -20, 0}, true},
      {"settling into the wall", MoveWalkableOnly, {300, 10, 440}, {0, 0, 60}, false},
  };
  for (const Case& c : cases) {
    GroundProbeBody b = Body(c.at, c.move);
    EXPECT_EQ(MoveWithCollision(b, c.mode, 0, -1), c.result) << c.what;
  }
}

// In the collision view ("debug" 2) each contact a move slides on shows as a
// sphere of radius 4 round the contact: green against a wall, green then
// white on walkable ground; in any other view nothing is drawn.
TEST_F(SweptMoveTest, TheCollisionViewShowsTheContactsAMoveSlidesOn) {
  LoadRoom();
  const uint8_t keepDebug = DebugLevel;
  struct Case {
    const char* what;
    uint8_t debug;
    D3DXVECTOR3 at, move;
    std::vector<uint32_t> colours;  // one per sphere, in the order queued
    float contactZ, contactY;       // where the first sphere stands (NAN: anywhere)
  } cases[] = {
      {"a walk at an angle into the wall", 2, {300, 10, 440}, {60, 0, 60}, {0xFF00FF00u}, 500.0f, NAN},
      {"a fall onto the floor on the slant", 2, {300, 5, 300}, {40, -20, 0}, {0xFF00FF00u, 0xFFFFFFFFu}, NAN, 0.0f},
      {"the same walk out of the collision view", 1, {300, 10, 440}, {60, 0, 60}, {}, NAN, NAN},
  };
  for (const Case& c : cases) {
    DropDebugQueues();
    DebugLevel = c.debug;
    GroundProbeBody b = Body(c.at, c.move);
    MoveWithCollision(b, 0, 0, -1);
    const std::vector<DebugLine>& lines = QueuedDebugLines();
    std::vector<uint32_t> colours;
    for (size_t i = 0; i < lines.size(); i += 36) colours.push_back(lines[i].colour);
    EXPECT_EQ(lines.size() % 36, 0u) << c.what;
    ASSERT_GE(colours.size(), c.colours.size()) << c.what;
    colours.resize(c.colours.size());
    EXPECT_EQ(colours, c.colours) << c.what;
    if (lines.empty()) continue;
    // The first circle's points lie 4 from its centre, the contact.
    D3DXVECTOR3 centre(0, 0, 0);
    for (int k = 0; k < 12; ++k) centre += D3DXVECTOR3(lines[size_t(k)].from[0], lines[size_t(k)].from[1], lines[size_t(k)].from[2]);
    centre /= 12.0f;
    const D3DXVECTOR3 radius = D3DXVECTOR3(lines[0].from[0], lines[0].from[1], lines[0].from[2]) - centre;
    EXPECT_NEAR(D3DXVec3Length(&radius), 4.0f, 1e-3f) << c.what;
    if (!std::isnan(c.contactZ)) {
      EXPECT_NEAR(centre.z, c.contactZ, 0.5f) << c.what;
    }
    if (!std::isnan(c.contactY)) {
      EXPECT_NEAR(centre.y, c.contactY, 0.5f) << c.what;
    }
  }
  DropDebugQueues();
  DebugLevel = keepDebug;
}

TEST_F(SweptMoveTest, SolidZonesBlockByTheirSideAndHurtOncePerSecond) {
  LoadRoom();
  AddZone(ActiveZone(ZoneHurtingSolid, {300, 75, 300}, {50, 75, 50}));
  PropertyZone heroOnly = ActiveZone(ZoneSolid, {700, 75, 300}, {50, 75, 50});
  heroOnly.blockSide = 1;
  AddZone(heroOnly);
  AddPerson({0, 0, 0});
  MainHeroIndex = 0;
  int flashes = 0;
  g_App.menus.showDamageDirection = [&](int32_t, const D3DXVECTOR3*) { ++flashes; };

  auto walkInto = [&](float x, int32_t mover) {
    GroundProbeBody b = Body({x, 10, 200}, {0, 0, 60});
    MoveWithCollision(b, 0, 0, mover);
    return b.position.z;
  };
  // The hurting block stops the hero and flashes once within a second.
  EXPECT_LE(walkInto(300, 0) + 25, 250.0f);
  EXPECT_LE(walkInto(300, 0) + 25, 250.0f);
  EXPECT_EQ(flashes, 1);
  now_ += 1.0f;
  walkInto(300, 0);
  EXPECT_EQ(flashes, 2);
  // A nobody (-1) is blocked but never hurt.
  now_ += 2.0f;
  EXPECT_LE(walkInto(300, -1) + 25, 250.0f);
  EXPECT_EQ(flashes, 2);
  // Block side 1: only the hero is stopped.
  EXPECT_LE(walkInto(700, 0) + 25, 250.0f);
  EXPECT_FLOAT_EQ(walkInto(700, -1), 260.0f);
}

TEST_F(SweptMoveTest, AFriendBumpedTwiceWithinFiveSecondsSpeaksOnce) {
  LoadRoom();
  AddPerson({300, 0, 100});  // the hero
  Person& mate = AddPerson({300, 0, 320});
  MainHeroIndex = 0;
  GameConfig.soundOn = 1;
  // Two variants of the set: each sound played switches the variant played last.
  PersonSoundSet& set = mate.soundSets[kBumpSoundSet];
  set = PersonSoundSet{{-1, -1, -1, -1}, 0, 2, -1};
  auto bump = [&] {
    GroundProbeBody b = Body({300, 10, 200}, {0, 0, 60});
    MoveWithCollision(b, 0, 0, 0);
    return b.position.z;
  };
  EXPECT_LE(bump() + 25, 265.0f);  // the mate's box, grown by 30, stops the hero
  EXPECT_EQ(set.playedLast, 1);
  now_ += 4;
  bump();
  EXPECT_EQ(set.playedLast, 1) << "no second sound within 5 seconds";
  now_ += 1.5f;
  bump();
  EXPECT_EQ(set.playedLast, 0);
}

TEST_F(SweptMoveTest, AMoveStartedByAReactionToAMoveDoesNothing) {
  LoadRoom();
  AddPerson({300, 0, 100});  // the hero
  AddPerson({300, 0, 320});  // steps aside when the hero bumps it, probing the ground ahead
  MainHeroIndex = 0;
  int inner = 0;
  GroundProbeBody probe;
  g_App.level.moveWithCollision = [&](GroundProbeBody& body, uint8_t mode, int32_t mover) {
    ++inner;
    probe = body;
    probe.onGround = 7;
    const bool moved = MoveWithCollision(probe, mode, 0, mover);
    EXPECT_TRUE(moved) << "a call inside a move answers true at once";
    EXPECT_EQ(probe.position, body.position) << "the inner body is left as it was";
    EXPECT_EQ(probe.onGround, 7);
    return moved;
  };
  GroundProbeBody hero = Body({300, 10, 200}, {0, 0, 60});
  MoveWithCollision(hero, 0, 0, 0);
  EXPECT_GT(inner, 0) << "the bumped person's probe ran inside the hero's move";
  EXPECT_LE(hero.position.z + 25, 265.0f);
  // Outside a move the same call works.
  GroundProbeBody fall = Body({300, 5, 300}, {0, -20, 0});
  EXPECT_TRUE(MoveWithCollision(fall, MoveWalkableOnly, 0, -1));
}

TEST_F(SweptMoveTest, ManyCandidateFacesStillStopTheBody) {
  // 40,000 copies of one floor quad under the body, in ten objects.
  using namespace world;
  std::vector<std::vector<Quad>> objects(10, std::vector<Quad>(4000, Floor(0, 0, 1000, 1000, 0)));
  WriteMap("levels/many.map", QuadMap(objects, {Material("floor.tga", true)}));
  ASSERT_TRUE(LoadMap(&MainMap, "levels/many.map", 2));
  GroundProbeBody fall = Body({300, 5, 300}, {0, -50, 0});
  MoveWithCollision(fall, 0, 0, -1);
  EXPECT_EQ(fall.onGround, 1);
  EXPECT_GE(fall.position.y, 0.0f);
}

TEST(PersonAngles, YawsOfDirectionsAndWrappedAngles) {
  struct Case {
    D3DXVECTOR3 dir;
    float yaw;
  } cases[] = {{{1, 0, 0}, -2 * kPi}, {{0, 0, 1}, -kPi / 2}, {{-1, 0, 0}, -kPi}};
  for (const Case& c : cases) EXPECT_NEAR(DirToYaw(c.dir), c.yaw, 1e-5f) << c.dir.x << " " << c.dir.z;
  EXPECT_FLOAT_EQ(WrapAngle(kPi), -kPi);
  EXPECT_FLOAT_EQ(WrapAngle(-kPi), -kPi);
}

TEST_F(SweptMoveTest, BlockedWalksTakeTheWayPointsUnlessTheTargetIsOnTheSameLevel) {
  // Two way points; every long segment is blocked by a person in the way.
  for (const D3DXVECTOR3& at : {D3DXVECTOR3(50, 0, 0), D3DXVECTOR3(300, 0, 0)}) {
    WayPoint w;
    w.position = at;
    w.enabled = 1;
    w.linkCount = 1;
    w.links = {uint16_t(g_WayPoints.empty() ? 1 : 0)};
    g_WayPoints.push_back(w);
  }
  BuildWayPointRoutes();
  g_App.combat.findPersOnSegment = [](const D3DXVECTOR3& a, const D3DXVECTOR3& b, int32_t, int32_t) {
    const D3DXVECTOR3 d = b - a;
    return d.x * d.x + d.z * d.z > 150.0f * 150.0f ? 7 : -1;
  };
  Person& p = AddPerson({0, 0, 0});
  struct Case {
    float height;
    bool routed;
  } cases[] = {{249, false}, {250, true}};
  for (const Case& c : cases) {
    p.routeFollowing = 0;
    p.routePoint = -1;
    MovePersonToPoint(0, D3DXVECTOR3(300, c.height, 0), 0, 0, 0);
    EXPECT_EQ(p.routeFollowing != 0, c.routed) << c.height;
    if (c.routed) {
      EXPECT_EQ(p.routePoint, 0);
      EXPECT_EQ(p.destinationWayPoint, 1);
    } else {
      EXPECT_EQ(p.walkTarget, D3DXVECTOR3(300, c.height, 0));
    }
  }
}

TEST_F(SweptMoveTest, MoveTracesAskTheOneWorldTraceWithoutTheHero) {
  MainHeroIndex = 2;
  EXPECT_EQ(TraceMoveVsWorldAndPersons({0, 0, 0}, {1, 0, 0}, 100), -1) << "no world trace: nobody is hit";
  // One world trace (the level, the models, then the persons): the hero
  // skipped, a hostile person it passes may notice it; its person answers.
  WorldTrace seen;
  bool personThere = true;
  g_App.combat.traceWorld = [&](const WorldTrace& q) {
    seen = q;
    WorldTraceHit r;
    if (personThere) r.person = {true, D3DXVECTOR3(60, 0, 0), D3DXVECTOR3(-1, 0, 0), 0, 4};
    return r;
  };
  EXPECT_EQ(TraceMoveVsWorldAndPersons({0, 0, 0}, {1, 0, 0}, 100), 4);
  EXPECT_EQ(seen.start, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(seen.end, D3DXVECTOR3(100, 0, 0));
  EXPECT_EQ(seen.dir, D3DXVECTOR3(1, 0, 0));
  EXPECT_EQ(seen.shooter, 2);  // the hero is never the answer
  EXPECT_EQ(seen.levelGroups, 3u);
  EXPECT_TRUE(seen.models && seen.persons);
  EXPECT_EQ(seen.nearShots, 1);
  personThere = false;
  EXPECT_EQ(TraceMoveVsWorldAndPersons({0, 0, 0}, {1, 0, 0}, 100), -1);
}

TEST_F(SweptMoveTest, FreePointNearTriesTheMiddleThenLowThenHigh) {
  AddPerson({0, 0, 0});                   // the shooter
  Person& target = AddPerson({500, 0, 0});
  target.boundsHalfSize = Vec3(20, 75, 20);
  float blockBelow = 0;
  g_App.combat.findPersOnSegment = [&](const D3DXVECTOR3&, const D3DXVECTOR3& b, int32_t, int32_t) {
    return b.y < blockBelow ? 5 : -1;
  };
  struct Case {
    const char* what;
    float blockBelow;
    bool aimsBack;
    uint8_t side;  // the side state given
    int result;
    uint32_t flags;
    uint8_t sideAfter;  // checked unless a random side succeeded
  } cases[] = {
      {"the middle is free", -100, false, 0, 2, 0, 0},
      {"only the high line is free", 150, true, 3, 3, kPersonInTheWay, 3},
      {"nothing is free, the target aims back", 1000, true, 2, 0, kPersonInTheWay, 0},
      {"nothing is free, the state is kept", 1000, false, 2, 0, kPersonInTheWay, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    blockBelow = c.blockBelow;
    target.aiTarget = c.aimsBack ? 0 : -1;
    D3DXVECTOR3 S(0, 100, 0), U(500, 150, 0), L(500, 0, 0);
    uint32_t flags = 99;
    uint8_t side = c.side;
    EXPECT_EQ(FindFreePointNear(&S, &U, &L, 0, 1, &flags, &side), c.result);
    EXPECT_EQ(flags, c.flags);
    // A random side against a target aiming elsewhere; else the state given.
    if (c.aimsBack || !c.result) {
      EXPECT_EQ(side, c.sideAfter);
    }
    if (c.aimsBack && c.side == 3) {
      EXPECT_NEAR(std::fabs(U.z), 20.0f, 1e-3f);  // side 2: moved across the line by half the width
    }
  }
}

// Without a target person (a turret aiming at a placed model's box) the
// points are tested as they stand, with no side step.
TEST_F(SweptMoveTest, FreePointNearWithoutATargetPersonTestsThePointsAlone) {
  AddPerson({0, 0, 0});  // the shooter
  float blockBelow = 0;
  g_App.combat.findPersOnSegment = [&](const D3DXVECTOR3&, const D3DXVECTOR3& b, int32_t, int32_t) {
    return b.y < blockBelow ? 5 : -1;
  };
  const struct {
    float blockBelow;
    int result;
  } cases[] = {{-100, 2}, {1000, 0}};
  for (const auto& c : cases) {
    blockBelow = c.blockBelow;
    D3DXVECTOR3 S(0, 100, 0), U(530, 30, 30), L(470, -30, -30);
    uint8_t side = 0;
    EXPECT_EQ(FindFreePointNear(&S, &U, &L, 0, -1, nullptr, &side), c.result) << c.blockBelow;
    EXPECT_EQ(U, D3DXVECTOR3(530, 30, 30));  // not moved aside
  }
}

// Placed models for the sweep: model 0 one box (its collision type given),
// model 1 a collision mesh; instances with their world boxes set by hand.
class SweptModelTest : public SweptMoveTest {
 protected:
  void SetUp() override {
    SweptMoveTest::SetUp();
    LoadRoom();
    auto box = std::make_unique<Model>();
    box->loaded = 1;
    box->modelKind = 2;
    box->collisionBoxes[0].used = 1;
    g_Models.models[0] = std::move(box);
    g_Models.count = 1;
  }
  void TearDown() override {
    g_NakModels.models.clear();
    g_Models.models[0].reset();
    g_Models.models[1].reset();
    g_Models.count = 0;
    GroupRelationTable[1][2] = GroupRelationTable[2][1] = 0;
    SweptMoveTest::TearDown();
  }
  // An instance of model 0 whose box spans lo..hi (corner k: +x bit 0, +z bit 1, +y bit 2).
  NakModel& AddBoxInstance(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi) {
    NakModel m = NewNakModel();
    m.active = m.enabled = m.hasModel = 1;
    m.model = 0;
    m.boxCornersWorld.resize(8);
    for (int k = 0; k < 8; ++k)
      m.boxCornersWorld[size_t(k)] =
          Vec3((k & 1) ? hi.x : lo.x, (k & 4) ? hi.y : lo.y, (k & 2) ? hi.z : lo.z);
    m.centre = (lo + hi) * 0.5f;
    m.boundsMax = (hi - lo) * 0.5f;
    g_NakModels.models.push_back(m);
    return g_NakModels.models.back();
  }
  // A platform deck 200 wide, its top at y 100.
  NakModel& AddDeck() {
    GetModel(0)->collisionBoxes[0].reserved[2] = 1;  // the moving part
    NakModel& deck = AddBoxInstance({200, 80, 200}, {400, 100, 400});
    deck.platform = 1;
    deck.kind = 1;
    return deck;
  }
};

TEST_F(SweptModelTest, APlatformStartsWhenLandedOnAndHoldsWhatStandsOnItDown) {
  struct Case {
    const char* what;
    uint8_t platform, startOnContact, running;
    int32_t stands;
    float fall;
    uint8_t runningAfter;
  } cases[] = {
      {"a resting platform set to start on contact starts", 1, 1, 0, 0, -0.5f, 1},
      {"a running platform holds the body down", 1, 1, 1, 0, -10.5f, 1},
      {"a resting platform that waits for its trigger stays", 1, 0, 0, 0, -0.5f, 0},
      {"a model that is no platform", 0, 1, 0, 0, -0.5f, 0},
  };
  for (const Case& c : cases) {
    g_NakModels.models.clear();
    NakModel& deck = AddDeck();
    deck.platform = c.platform;
    deck.platformStartOnContact = c.startOnContact;
    deck.running = c.running;
    GroundProbeBody b = Body({300, 104, 300}, {0, -10, 0});
    b.fallVelocity = D3DXVECTOR3(3, -8, 0);
    MoveWithCollision(b, 0, 0, -1);
    EXPECT_EQ(b.onGround, 1) << c.what;
    EXPECT_EQ(b.standNakModel, c.stands) << c.what;
    EXPECT_FLOAT_EQ(b.fallVelocity.y, c.fall) << c.what;
    EXPECT_GE(b.position.y, 99.0f) << c.what;
    EXPECT_EQ(g_NakModels.models[0].running, c.runningAfter) << c.what;
  }
}

TEST_F(SweptModelTest, ARunningDeckIsTouchedFromBelowAgainstItsTravelAndCollidesFromInside) {
  struct Case {
    const char* what;
    uint8_t running;
    Vec3 lastStep;
    uint8_t touched;
  } cases[] = {
      {"running down onto the body", 1, Vec3(0, -2, 0), 1},
      {"running away upwards", 1, Vec3(0, 2, 0), 0},
      {"at rest", 0, Vec3(0, -2, 0), 0},
  };
  for (const Case& c : cases) {
    g_NakModels.models.clear();
    NakModel& deck = AddDeck();
    deck.running = c.running;
    deck.lastStep = c.lastStep;
    GroundProbeBody b = Body({300, 10, 300}, {0, 30, 0});
    b.boxMax = D3DXVECTOR3(25, 50, 25);  // its top 20 under the deck
    MoveWithCollision(b, 0, 0, -1);
    EXPECT_EQ(b.touchedPlatform, c.touched) << c.what;
    EXPECT_LE(b.position.y + 50, 80.5f) << c.what << ": the deck stops it";
  }
  // A model of kind 7 whose box is a moving part counts whether it runs or not.
  g_NakModels.models.clear();
  GetModel(0)->collisionBoxes[0].reserved[2] = 1;
  GetModel(0)->modelKind = 7;
  AddBoxInstance({200, 80, 200}, {400, 100, 400});
  GroundProbeBody b = Body({300, 10, 300}, {0, 30, 0});
  b.boxMax = D3DXVECTOR3(25, 50, 25);
  MoveWithCollision(b, 0, 0, -1);
  EXPECT_EQ(b.touchedPlatform, 1);

  // While it runs the deck's faces are two-sided: a body caught inside its
  // box is stopped by the face it moves towards; at rest it walks out.
  for (uint8_t running : {1, 0}) {
    g_NakModels.models.clear();
    NakModel& deck = AddDeck();
    deck.running = running;
    GroundProbeBody inside = Body({300, 85, 300}, {0, 0, 150});
    inside.boxMin = D3DXVECTOR3(-10, 0, -10);
    inside.boxMax = D3DXVECTOR3(10, 10, 10);  // 85..95: inside the deck's 80..100
    MoveWithCollision(inside, 0, 0, -1);
    if (running)
      EXPECT_LT(inside.position.z, 400.0f) << "the running deck holds it";
    else
      EXPECT_NEAR(inside.position.z, 450.0f, 0.01f) << "the deck at rest lets it out";
  }
}

TEST_F(SweptModelTest, BoxesOfCollisionTypeTwentySixLetMoversThrough) {
  struct Case {
    const char* what;
    uint8_t boxHasMaterial;
    int32_t boxMaterial, modelMaterial;
    bool blocks;
  } cases[] = {
      {"an ordinary box", 0, 0, 0, true},
      {"the box's own type 26", 1, 26, 0, false},
      {"the model's type 26", 0, 0, 26, false},
      {"the box's own type overrides the model's", 1, 3, 26, true},
  };
  for (const Case& c : cases) {
    g_NakModels.models.clear();
    Model& model = *GetModel(0);
    model.collisionBoxes[0].hasMaterial = c.boxHasMaterial;
    model.collisionBoxes[0].material = c.boxMaterial;
    model.materialId = c.modelMaterial;
    AddBoxInstance({200, 0, 300}, {400, 200, 350});
    GroundProbeBody b = Body({300, 10, 200}, {0, 0, 200});
    MoveWithCollision(b, 0, 0, -1);
    EXPECT_EQ(b.position.z + 25 <= 300.5f, c.blocks) << c.what << " at " << b.position.z;
  }
}

TEST_F(SweptModelTest, AOneSidedCollisionMeshStopsOnlyWhatComesAtItsFront) {
  // Model 1: a wall of two triangles at z 300 whose front faces -z.
  auto mesh = std::make_unique<Model>();
  mesh->loaded = 1;
  mesh->triangles = {0, 1, 2, 1, 3, 2};
  mesh->triangleCount = 2;
  g_Models.models[1] = std::move(mesh);
  g_Models.count = 2;
  GetModel(0)->hasCollisionMesh = 1;
  GetModel(0)->collisionMesh = 1;
  NakModel& wall = AddBoxInstance({0, 0, 290}, {600, 200, 310});
  wall.boxCornersWorld.clear();
  wall.collisionVertices = {Vec3(0, 0, 300), Vec3(600, 0, 300), Vec3(0, 200, 300), Vec3(600, 200, 300)};
  struct Case {
    const char* what;
    uint8_t cull;
    float from, move;
    bool stopped;
  } cases[] = {
      {"two-sided, from the front", 0, 200, 200, true},
      {"two-sided, from behind", 0, 400, -200, true},
      {"one-sided, from the front", 1, 200, 200, true},
      {"one-sided, from behind", 1, 400, -200, false},
  };
  for (const Case& c : cases) {
    GetModel(1)->cullMode = c.cull;
    GroundProbeBody b = Body({300, 10, c.from}, {0, 0, c.move});
    MoveWithCollision(b, 0, 0, -1);
    EXPECT_EQ(std::fabs(b.position.z - (c.from + c.move)) > 1.0f, c.stopped) << c.what << " at " << b.position.z;
  }
}

TEST_F(SweptModelTest, AnExplosiveSetToGoOffOnApproachGoesOffOnceAMoverComesNear) {
  std::vector<int32_t> exploded, lit;
  g_App.combat.explodeNakModel = [&](int32_t i) { exploded.push_back(i); };
  g_App.combat.startNakModelFuse = [&](int32_t i) { lit.push_back(i); };
  AddPerson({100, 0, 100});  // the mover
  struct Case {
    const char* what;
    uint8_t kind;
    float radius;
    int32_t mover;
    size_t explodes, lights;
  } cases[] = {
      {"kind 1 within its radius", 1, 400, 0, 1, 0},
      {"kind 2 lights the fuse", 2, 400, 0, 0, 1},
      {"out of its radius", 1, 100, 0, 0, 0},
      {"no mover person", 1, 400, -1, 0, 0},
      {"not set to go off on approach", 0, 400, 0, 0, 0},
  };
  for (const Case& c : cases) {
    exploded.clear();
    lit.clear();
    g_NakModels.models.clear();
    NakModel& mine = AddBoxInstance({400, 0, 400}, {440, 40, 440});
    mine.approachKind = c.kind;
    mine.approachRadius = c.radius;
    GroundProbeBody b = Body({200, 10, 200}, {10, 0, 10});
    MoveWithCollision(b, 0, 0, c.mover);
    EXPECT_EQ(exploded.size(), c.explodes) << c.what;
    EXPECT_EQ(lit.size(), c.lights) << c.what;
  }
}

TEST_F(SweptModelTest, APersonRunningIntoSomeoneOfAHostileGroupTargetsHim) {
  Person& mover = AddPerson({300, 0, 100});
  Person& other = AddPerson({300, 0, 320});
  mover.group = 1;
  other.group = 2;
  mover.aiTarget = other.aiTarget = -1;
  struct Case {
    const char* what;
    int relation;
    uint8_t otherDead, disableAi, entityDriven, otherAiOff;
    int32_t target;
  } cases[] = {
      {"a hostile group", -1, 0, 0, 0, 0, 1},
      {"a neutral group", 0, 0, 0, 0, 0, -1},
      {"a dead enemy", -1, 1, 0, 0, 0, -1},
      {"the AI switched off", -1, 0, 1, 0, 0, -1},
      {"a mover its entity drives", -1, 0, 0, 1, 0, -1},
      {"an enemy whose AI is off", -1, 0, 0, 0, 1, -1},
  };
  const int32_t keepDisableAi = DisableAI;
  for (const Case& c : cases) {
    mover.aiTarget = -1;
    other.dead = c.otherDead;
    DisableAI = c.disableAi;
    mover.entityDriven = c.entityDriven;
    other.aiOffB = c.otherAiOff;
    GroupRelationTable[1][2] = GroupRelationTable[2][1] = c.relation;
    GroundProbeBody b = Body({300, 10, 200}, {0, 0, 60});
    MoveWithCollision(b, 0, 0, 0);
    EXPECT_EQ(mover.aiTarget, c.target) << c.what;
    EXPECT_EQ(other.aiTarget, -1) << c.what;
  }
  DisableAI = keepDisableAi;
}

// Running into an enemy alerts the mover (its stance at least 128, unless
// held); within its attack range a bare-handed or melee fighter stops in its
// idle motion, a gunman only takes the target.
TEST_F(SweptModelTest, AMoverBumpingIntoAnEnemyIsAlertedAndAFistFighterStops) {
  constexpr int32_t kRifle = 5, kKnife = 6;
  g_App.tools.toolMagazineSize = [](int32_t tool) { return tool == kRifle ? 30 : -1; };  // restored by the fixture
  AnimationSet& set = GetModel(0)->ownAnimSet;
  for (uint32_t idle : {0u, 128u}) set.motions[idle].present = 1, set.motions[idle].lastFrame = 9;
  Person& mover = AddPerson({300, 0, 100});
  Person& other = AddPerson({300, 0, 320});  // 220 apart
  mover.group = 1;
  other.group = 2;
  GroupRelationTable[1][2] = GroupRelationTable[2][1] = -1;
  struct Case {
    const char* what;
    int32_t tool;
    float range;
    uint8_t locked;
    uint32_t stance;  // after the bump
    bool idles;
    uint8_t sliding = 0;  // walked by a slide: its motion carries the slide
  } cases[] = {
      {"bare hands within reach", 0, 300, 0, 128, true},
      {"bare hands out of reach", 0, 150, 0, 128, false},
      {"a knife within reach", kKnife, 300, 0, 128, true},
      {"a knife out of reach", kKnife, 150, 0, 128, false},
      {"a rifle within reach", kRifle, 300, 0, 128, false},
      {"a rifle out of reach", kRifle, 150, 0, 128, false},
      {"a held stance, bare hands within reach", 0, 300, 1, 0, true},
      {"a slide, bare hands within reach", 0, 300, 0, 0, false, 1},
  };
  for (const Case& c : cases) {
    mover.aiTarget = -1;
    mover.modelIndex = 0;
    mover.motionBase = 0;
    mover.baseLocked = c.locked;
    mover.weaponRange = c.range;
    PersonWeaponTool(mover) = c.tool;
    PersonWeaponPresent(mover) = c.tool != 0 ? 1 : 0;
    mover.aiState = 3;  // walking somewhere
    mover.slideActive = c.sliding;
    mover.trackA.motion = mover.trackB.motion = NO_MOTION;
    GroundProbeBody b = Body({300, 10, 200}, {0, 0, 60});
    MoveWithCollision(b, 0, 0, 0);
    EXPECT_EQ(mover.aiTarget, 1) << c.what;
    EXPECT_EQ(mover.motionBase, c.stance) << c.what;
    EXPECT_EQ(mover.aiState, c.idles ? 0 : 3) << c.what;
    EXPECT_EQ(mover.trackB.motion, c.idles ? c.stance : NO_MOTION) << c.what;
  }
  // A friend bumped into is no alarm.
  mover.slideActive = 0;
  GroupRelationTable[1][2] = GroupRelationTable[2][1] = 1;
  mover.motionBase = 0;
  mover.baseLocked = 0;
  mover.aiTarget = -1;
  mover.aiState = 3;
  GroundProbeBody b = Body({300, 10, 200}, {0, 0, 60});
  MoveWithCollision(b, 0, 0, 0);
  EXPECT_EQ(mover.aiTarget, -1);
  EXPECT_EQ(mover.motionBase, 0u);
  EXPECT_EQ(mover.aiState, 3);
}

}  // namespace
