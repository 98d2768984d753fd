// The level's collision queries: dropping points onto the floor, the segment
// walk with its game and map-build rules, the physics segment casts and the
// ground probe through the services table, the person contact test and the
// vector helpers.
#include <cmath>
#include <functional>
#include <vector>

#include "Misc/PersonProbe.h"
#include "Misc/Services.h"
#include "load3d/LevelCollision.h"
#include "persons/NakModel.h"
#include "PersonsWorld/NakModelUpdate.h"
#include "tests/ScopedServices.h"
#include "tests/level/LevelTestUtil.h"
#include "tests/level/LevelMapFixture.h"

namespace {

// Checks the level's collision queries on small quad maps with known coordinates, so that each
// expected hit can be worked out by hand. A test writes its map to a file and loads it into a
// global map such as MainMap, and the queries then read that global, so loading has to come first.
// The physics casts and the trip beam's effects go out through entries of g_App, which the tests
// replace with recording lambdas. The person contact test and the vector helpers take their data
// as arguments and need no map. The base class releases the maps at TearDown.
class LevelQueryTest : public LevelTest {
 protected:
  // None of these queries draws, so the base SetUp opens no render device and dev_ stays null.
  bool WithDevice() const override { return false; }
  void SetUp() override {
    LevelTest::SetUp();
  }
  void TearDown() override {
    LevelTest::TearDown();
  }
  // A floor 0..1000 at y 0, a wall at z 500 (facing -z, 0..200 high) and an
  // overhang slab top at y 80 over x, z 600..800.
  void LoadWorld() {
    using namespace world;
    // The order of the groups matters: the wall comes second and so becomes objects[1], which
    // WallFace() relies on.
    MapFile m = QuadMap({{Floor(0, 0, 1000, 1000, 0)},
                         {WallFacingMinusZ(0, 0, 1000, 200, 500, 1)},
                         {Floor(600, 600, 800, 800, 80)}},
                        {Material("floor.tga", true), Material("wall.tga", false)});
    WriteMap("levels/world.map", m);
    ASSERT_TRUE(LoadMap(&MainMap, "levels/world.map", 2));
  }
  // Valid only after LoadWorld(). It returns a reference into the loaded map, so a change made
  // through it is seen by the next query.
  MapFace& WallFace() { return MainMap.objects[1].faces[0]; }
  // A face names a slot and the slot names the material, so the lookup takes two steps. Using the
  // face's slot directly as a material index would skip the slot table.
  MapMaterial& WallMaterial() { return MainMap.materials[MainMap.materialSlots[WallFace().materialSlot].material]; }

  ScopedServices services;
};

// The search starts above the given point, so the result can lie higher than the point itself:
// from y 0 under the slab it is the slab's top at 80, not the floor at 0.
TEST_F(LevelQueryTest, PlaceOnTerrainFindsTheFirstSurfaceBelowARaisedStart) {
  LoadWorld();
  struct Case {
    const char* what;
    D3DXVECTOR3 point;
    bool found;
    D3DXVECTOR3 expected;
  } cases[] = {
      {"a point on the floor returns the floor point", {300, 0, 300}, true, {300, 0, 300}},
      {"a point above the floor drops onto it", {300, 40, 200}, true, {300, 0, 200}},
      {"under an overhang less than 100 above, the overhang", {700, 0, 700}, true, {700, 80, 700}},
      {"over a void nothing is found", {2000, 0, 2000}, false, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    D3DXVECTOR3 p = c.point;
    // A value that no row expects, so a miss that still wrote to the output would show.
    D3DXVECTOR3 out(-7, -7, -7);
    EXPECT_EQ(PlaceOnTerrain(&p, &out), c.found) << c.what;
    EXPECT_EQ(p, c.point) << c.what << ": the input point is restored";
    if (c.found) {
      EXPECT_NEAR(out.x, c.expected.x, 1e-3f) << c.what;
      EXPECT_NEAR(out.y, c.expected.y, 1e-3f) << c.what;
      EXPECT_NEAR(out.z, c.expected.z, 1e-3f) << c.what;
    } else {
      EXPECT_EQ(out, D3DXVECTOR3(-7, -7, -7)) << c.what << ": the output is left as it was";
    }
  }
}

// The start of the segment counts and its end does not. From z 400 to 500 the wall is met at t =
// 100, which equals the length, and is no hit; from 500 to 400 it is met at t = 0 and is one. That
// second row runs towards -z, as the rows from behind do, so it has to be two-sided.
TEST_F(LevelQueryTest, SegmentAgainstAWallFromBothSidesAndAtItsEnds) {
  LoadWorld();
  struct Case {
    const char* what;
    D3DXVECTOR3 a, b;
    uint8_t twoSided;
    bool hit;
  } cases[] = {
      {"front side", {300, 100, 400}, {300, 100, 600}, 0, true},
      {"from behind, one-sided", {300, 100, 600}, {300, 100, 400}, 0, false},
      {"from behind, two-sided", {300, 100, 600}, {300, 100, 400}, 1, true},
      {"ending exactly on the wall (t = L)", {300, 100, 400}, {300, 100, 500}, 0, false},
      {"starting on the wall (t = 0)", {300, 100, 500}, {300, 100, 400}, 1, true},
      {"passing beside the wall", {1300, 100, 400}, {1300, 100, 600}, 0, false},
      {"over the top of the wall", {300, 250, 400}, {300, 250, 600}, 0, false},
      {"a segment of length 0", {300, 100, 500}, {300, 100, 500}, 1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IntersectSegmentLevel(&c.a, &c.b, c.twoSided), c.hit) << c.what;
  // The shared query record holds the last segment.
  const D3DXVECTOR3 a(300, 100, 400), b(300, 100, 600);
  // From z 400 to 600 the length is 200 and the unit direction is (0, 0, 1), the values expected
  // of the record below.
  IntersectSegmentLevel(&a, &b, 1);
  EXPECT_EQ(g_LevelSegmentQuery.start, a);
  EXPECT_EQ(g_LevelSegmentQuery.end, b);
  EXPECT_EQ(g_LevelSegmentQuery.twoSided, 1);
  EXPECT_NEAR(g_LevelSegmentQuery.direction.z, 1.0f, 1e-6f);
  EXPECT_NEAR(g_LevelSegmentQuery.segment.length, 200.0f, 1e-3f);
}

// A long segment that crosses a small face near its corner while starting far
// from its centre: the reach test must not skip the face (a plain
// "distance^2 - radius^2 > length^2" test would, and the sight line would
// pass through the wall).
TEST_F(LevelQueryTest, ALongSegmentCrossingASmallFaceNearItsCornerHitsIt) {
  using namespace world;
  WriteMap("levels/small.map",
           QuadMap({{WallFacingMinusZ(0, 0, 40, 40, 500)}}, {Material("wall.tga", false)}));
  ASSERT_TRUE(LoadMap(&MainMap, "levels/small.map", 2));
  // The face spans 0..40 in x and y, so its centre is (20, 20, 500) and its radius squared is 800.
  // The start `a` lies 12483 from that centre, squared, and the whole segment is about 89.1 long,
  // 7939 squared. The plain test would find 12483 - 800 = 11683 > 7939 and skip the face, yet the
  // distance of 111.7 is within length plus radius, 89.1 + 28.3.
  const D3DXVECTOR3 cross(39, 39, 500), a(99, 99, 499);
  // Goes 5% past the crossing, to (36, 36, 500.05), so that the hit is not at the excluded end of
  // the segment.
  const D3DXVECTOR3 b = cross + (cross - a) * 0.05f;
  EXPECT_TRUE(IntersectSegmentLevel(&a, &b, 0));
  EXPECT_TRUE(IntersectSegmentLevelForMapBuild(&a, &b));
  const D3DXVECTOR3 shortEnd = cross + (a - cross) * 0.05f;  // stops before the face
  EXPECT_FALSE(IntersectSegmentLevel(&a, &shortEnd, 0));
}

// The two walks differ in three rows: FaceSolidB restores collision for the game only,
// FaceNoSegmentHit hides the face from the game only, and the map-build walk, which has no
// two-sided argument, misses a wall seen from behind.
TEST_F(LevelQueryTest, FaceAndMaterialRulesOfTheGameAndTheMapBuildWalks) {
  LoadWorld();
  const D3DXVECTOR3 front(300, 100, 400), behind(300, 100, 600);
  struct Case {
    const char* what;
    uint8_t noCollide;
    uint32_t flags;
    bool fromBehind;
    bool game, mapBuild;
  } cases[] = {
      {"plain wall", 0, 0, false, true, true},
      {"material without collision", 1, 0, false, false, false},
      {"without collision but FaceSolidA", 1, FaceSolidA, false, true, true},
      {"without collision but FaceSolidB", 1, FaceSolidB, false, true, false},
      {"without collision but FaceForceCollide", 1, FaceForceCollide, false, true, true},
      {"FaceNoSegmentHit", 0, FaceNoSegmentHit, false, false, true},
      {"seen from behind (two-sided game query)", 0, 0, true, true, false},
  };
  // Each row adds its flags to these, so the face keeps the flags it was loaded with and nothing
  // from the row before stays set.
  const uint32_t original = WallFace().flags;
  for (const Case& c : cases) {
    WallFace().flags = original | c.flags;
    WallMaterial().setU8(MapMaterial::kNoCollide, c.noCollide);
    const D3DXVECTOR3& a = c.fromBehind ? behind : front;
    const D3DXVECTOR3& b = c.fromBehind ? front : behind;
    EXPECT_EQ(IntersectSegmentLevel(&a, &b, 1), c.game) << c.what;
    EXPECT_EQ(IntersectSegmentLevelForMapBuild(&a, &b), c.mapBuild) << c.what;
  }
}

TEST_F(LevelQueryTest, QueriesReadTheFirstCollisionMapWhenItIsLoaded) {
  LoadWorld();
  using namespace world;
  WriteMap("levels/col.map", QuadMap({{Floor(0, 0, 1000, 1000, 50)}}, {Material("floor.tga", true)}));
  // The current map kind is switched for the load of the collision map and set back to the main
  // one before the queries run.
  CurrentMapIndex = MapKindCollision;
  ASSERT_TRUE(LoadMap(&CollideMap1, "levels/col.map", 2));
  CurrentMapIndex = MapKindMain;
  // A drop from above both floors would meet the one at 50 first even if both maps were searched.
  // It is the missed wall below that shows the main map is left out.
  D3DXVECTOR3 p(300, 0, 300), out;
  ASSERT_TRUE(PlaceOnTerrain(&p, &out));
  EXPECT_NEAR(out.y, 50.0f, 1e-3f);
  const D3DXVECTOR3 a(300, 100, 400), b(300, 100, 600);
  EXPECT_FALSE(IntersectSegmentLevel(&a, &b, 1)) << "the main map's wall is not in the collision map";
}

// A fake physics scene: one horizontal floor at `floorY` with material 9.
struct FakeFloor {
  float floorY = 0;
  std::vector<uint32_t> groups;
  std::vector<int> shapeTypes;
  // Solves o.y + d.y * t = floorY, so from y 100 straight down to a floor at 80 t is 20. t is a
  // distance only while d has length 1. A level ray is turned away first, as it would divide by
  // zero, and a negative t means that the floor lies behind the ray.
  bool Hit(const D3DXVECTOR3& o, const D3DXVECTOR3& d, float maxDist, float* t) const {
    if (d.y == 0) return false;
    *t = (floorY - o.y) / d.y;
    return *t >= 0 && *t <= maxDist;
  }
};

TEST_F(LevelQueryTest, PhysicsSegmentCastsAndTheGroundProbe) {
  FakeFloor fake;
  // Both lambdas hold `fake` by reference, so changing floorY later moves the floor for them too.
  // They must not be called after this test has returned.
  g_App.physics.rayCastAny = [&](const D3DXVECTOR3& o, const D3DXVECTOR3& d, float maxDist, uint32_t groups, int shape) {
    fake.groups.push_back(groups);
    fake.shapeTypes.push_back(shape);
    EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 1.0f, 1e-5f) << "a unit direction";
    float t;
    return fake.Hit(o, d, maxDist, &t);
  };
  // Writes through all four pointers without a check, so the cast with null outputs further down
  // passes only if RayCastClosestSegment hands over storage of its own.
  g_App.physics.rayCastHitInfo = [&](const D3DXVECTOR3& o, const D3DXVECTOR3& d, float maxDist, uint32_t groups,
                             D3DXVECTOR3* point, D3DXVECTOR3* normal, uint8_t* material, float* distance) {
    fake.groups.push_back(groups);
    float t;
    if (!fake.Hit(o, d, maxDist, &t)) return false;
    *point = o + d * t;
    *normal = D3DXVECTOR3(0, 1, 0);
    *material = 9;
    *distance = t;
    return true;
  };
  // The rows bracket the probe's reach: a floor at 80 is found from y 100 and one at 70 is not.
  // The floor at 110 shows that the probe starts less than 10 above the point. 255 stands for no
  // ground.
  struct Case {
    const char* what;
    float floorBelow;
    uint8_t material;
  } probes[] = {{"floor 20 below", 20, 9}, {"floor 30 below", 30, 255}, {"floor above", -10, 255}};
  for (const Case& c : probes) {
    fake.floorY = 100 - c.floorBelow;
    D3DXVECTOR3 p(5, 100, 5);
    EXPECT_EQ(ProbeGroundByRay(&p), c.material) << c.what;
    EXPECT_EQ(p, D3DXVECTOR3(5, 100, 5)) << c.what << ": the point is restored";
    EXPECT_EQ(fake.groups.back(), 135u) << c.what;
  }

  fake.floorY = 0;
  const D3DXVECTOR3 a(0, 50, 0), b(0, -50, 0), same(0, 50, 0);
  EXPECT_TRUE(RayCastAnySegment(&a, &b, 6));
  EXPECT_EQ(fake.groups.back(), 6u);
  EXPECT_EQ(fake.shapeTypes.back(), 3);
  // A segment of length 0 has no direction to make a unit vector from. The unchanged count proves
  // that both casts return before they reach the services.
  const size_t calls = fake.groups.size();
  EXPECT_FALSE(RayCastAnySegment(&a, &same, 6)) << "length 0 reports no hit";
  EXPECT_FALSE(RayCastClosestSegment(&a, &same, nullptr, 6, nullptr, nullptr, nullptr));
  EXPECT_EQ(fake.groups.size(), calls) << "and asks nothing of the physics";

  D3DXVECTOR3 hit(-1, -1, -1), normal(-1, -1, -1);
  uint8_t material = 0;
  float distance = -1;
  // The segment runs from y 50 to -50, so the floor at 0 is met halfway, 50 from the start.
  ASSERT_TRUE(RayCastClosestSegment(&a, &b, &hit, 1, &normal, &material, &distance));
  EXPECT_EQ(hit, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(normal, D3DXVECTOR3(0, 1, 0));
  EXPECT_EQ(material, 9);
  EXPECT_FLOAT_EQ(distance, 50.0f);
  EXPECT_TRUE(RayCastClosestSegment(&a, &b, nullptr, 1, nullptr, nullptr, nullptr)) << "null outputs are allowed";
  const D3DXVECTOR3 short_(0, 50, 0.5f), c(0, 40, 0);
  // Reset because the earlier hit filled it in. The next segment is only 10 long, from y 50 to 40,
  // and the floor is 50 away.
  hit = D3DXVECTOR3(-1, -1, -1);
  EXPECT_FALSE(RayCastClosestSegment(&a, &c, &hit, 1, nullptr, nullptr, nullptr));
  EXPECT_EQ(hit, D3DXVECTOR3(-1, -1, -1)) << "outputs are written only on a hit";

  // An empty entry is how a missing physics scene looks to the wrappers: they have to report no
  // hit, or 255, and not call it.
  g_App.physics.rayCastAny = nullptr;
  g_App.physics.rayCastHitInfo = nullptr;
  D3DXVECTOR3 p(5, 100, 5);
  EXPECT_FALSE(RayCastAnySegment(&a, &b, 1)) << "without a physics scene nothing is hit";
  EXPECT_EQ(ProbeGroundByRay(&p), 255);
}

// The limit is the sum of two reaches: the asker's 20 plus the hero box's 30 gives 50, and 20 plus
// person 2's radius of 15 gives 35. If either side has no bounds, the limit is 70. The asker,
// index 0, is passed over even though the points lie close to it.
TEST_F(LevelQueryTest, PersonContactUsesTheHeroBoxBoundsOrADefaultRadius) {
  std::vector<PersonCollisionProbe> persons(5);
  // 0: the person asking, with bounds (radius 20, half height 50).
  persons[0] = {true, false, true, 20, 50, 0, {0, 0, 0}};
  // 1: the main hero at x 100, hero box reaching 30: limit 50.
  persons[1] = {true, true, true, 25, 50, 30, {100, 0, 0}};
  // 2: bounds built, radius 15: limit 35, at x -34.
  persons[2] = {true, false, true, 15, 50, 0, {-34, 0, 0}};
  // 3: no bounds: limit 70, at height 200.
  persons[3] = {true, false, false, 0, 0, 0, {0, 200, 65}};
  // 4: not collidable.
  persons[4] = {false, false, false, 0, 0, 0, {0, 0, 1}};
  // The limit itself is outside: x 1 is exactly 35 from person 2 at -34 and finds nobody, while x
  // -5 is 29 away and does. Person 4 is nearer still to both points but is not collidable.
  struct Case {
    const char* what;
    D3DXVECTOR3 point;
    int32_t expected;
  } cases[] = {
      {"within the hero's limit", {60, 0, 0}, 1},
      {"near person 2 (limit 35)", {-5, 0, 0}, 2},
      {"just outside person 2's limit", {1, 0, 0}, -1},
      {"200 below person 3", {0, 0, 65}, -1},
      {"50 below person 3, within 70", {0, 150, 65}, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(FindPersonCollisionAmong(persons, 0, &c.point), c.expected) << c.what;

  persons[2].boundsHalfHeight = 20;  // a flat body is skipped when both have bounds
  const D3DXVECTOR3 p(-5, 0, 0);
  EXPECT_EQ(FindPersonCollisionAmong(persons, 0, &p), -1);
  // Now only one side has bounds, so the half-height rule no longer applies and person 2, 29 away,
  // is found again.
  persons[0].boundsBuilt = false;  // the asking person without bounds: 70
  EXPECT_EQ(FindPersonCollisionAmong(persons, 0, &p), 2);
  EXPECT_EQ(FindPersonCollisionAmong({}, 0, &p), -1) << "no persons, no contact";
}

TEST(LevelVectorHelpers, RayPlaneSphereAndClosestPoints) {
  const D3DXVECTOR3 up(0, 1, 0);
  // The result is the distance along the ray, from y 10 down to the plane at y 2, and -1 means no
  // hit.
  EXPECT_FLOAT_EQ(IntersectRayPlane({0, 10, 0}, {0, -1, 0}, {5, 2, 5}, up), 8.0f);
  EXPECT_FLOAT_EQ(IntersectRayPlane({0, 10, 0}, {1, 0, 0}, {5, 2, 5}, up), -1.0f) << "parallel: no hit";
  // The distance is to the near surface, 10 - 2 = 8. In the next check the centre is 5 off the
  // ray, more than the radius of 2.
  EXPECT_FLOAT_EQ(IntersectRaySphere({0, 0, 0}, {1, 0, 0}, {10, 0, 0}, 2), 8.0f);
  EXPECT_FLOAT_EQ(IntersectRaySphere({0, 0, 0}, {1, 0, 0}, {10, 5, 0}, 2), -1.0f);

  D3DXVECTOR3 out;
  const D3DXVECTOR3 a(0, 0, 0), b(10, 0, 0);
  // The segment version clamps to its ends and the line version does not: x 15 gives 10 on the
  // segment and 15 on the line.
  struct Case {
    D3DXVECTOR3 p, segment, line;
  } cases[] = {{{-5, 3, 0}, {0, 0, 0}, {-5, 0, 0}}, {{4, 3, 0}, {4, 0, 0}, {4, 0, 0}}, {{15, 3, 0}, {10, 0, 0}, {15, 0, 0}}};
  for (const Case& c : cases) {
    ClosestPointOnSegment(&out, a, b, c.p);
    EXPECT_EQ(out, c.segment);
    ClosestPointOnLine(&out, a, b, c.p);
    EXPECT_EQ(out, c.line);
  }
  const D3DXVECTOR3 tri[3] = {{0, 0, 0}, {10, 0, 0}, {0, 0, 10}};
  // Straight below the point lies (2, 0, -3), outside the triangle across the edge z = 0, so the
  // nearest point is on that edge.
  ClosestPointOnTriangle(&out, tri, {2, 5, -3});
  EXPECT_EQ(out, D3DXVECTOR3(2, 0, 0));
  ClosestPointOnTriangle(&out, tri, {0, 0, 0});
  EXPECT_EQ(out, D3DXVECTOR3(0, 0, 0)) << "a corner shared by two edges: the first edge's point";
  // The corners go row by row, not round the outline, so B and D are entries 1 and 3 and the edge
  // between them is x = 10.
  const D3DXVECTOR3 quad[4] = {{0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {10, 0, 10}};
  ClosestPointOnQuad(&out, quad, {12, 0, 5});
  EXPECT_EQ(out, D3DXVECTOR3(10, 0, 5)) << "edge B-D";
  // The slanted edge is x + z = 10: the point (2, 2) sums to 4 and is inside, (9, 9) sums to 18
  // and is outside. The last argument is the triangle's normal for this corner order.
  EXPECT_TRUE(IsPointInTriangle({2, 0, 2}, tri, {0, -1, 0}));
  EXPECT_FALSE(IsPointInTriangle({9, 0, 9}, tri, {0, -1, 0}));
  // Squared values are compared and equality counts as within.
  EXPECT_TRUE(IsWithinSphereSq({3, 0, 0}, 1, {0, 0, 0}, 8)) << "8 + 1 >= 9";
  EXPECT_FALSE(IsWithinSphereSq({3, 0, 0}, 0.5f, {0, 0, 0}, 8));
  D3DXVECTOR3 v(3, 0, 4);
  // The old length is 5, so each component is doubled.
  SetVectorLength(&v, 10);
  EXPECT_EQ(v, D3DXVECTOR3(6, 0, 8));
}

}  // namespace

namespace {

// A placed model's trip beam is a segment against the level: one that meets
// the wall explodes the instance (action 1) or lights its fuse (2), the beam
// pass logs the crossing once, and a beam short of the wall, one switched
// off and one whose fuse already burns do nothing.
TEST_F(LevelQueryTest, ATripBeamThatMeetsTheWallExplodesTheInstanceOrLightsItsFuse) {
  LoadWorld();
  std::vector<int32_t> exploded, lit;
  ScopedService explode(g_App.combat.explodeNakModel, [&](int32_t i) { exploded.push_back(i); });
  ScopedService fuse(g_App.combat.startNakModelFuse, [&](int32_t i) { lit.push_back(i); });
  // The wall is 100 from the beam's start: a length of 200 crosses it and 50 stops short. The last
  // row crosses it too, but action 0 has no effect.
  struct Case {
    uint8_t on, action, fuseBurning;
    float length;
    bool explodes, lights;
  } cases[] = {
      {1, 1, 0, 200, true, false}, {1, 2, 0, 200, false, true}, {1, 1, 0, 50, false, false},
      {0, 1, 0, 200, false, false}, {1, 2, 1, 200, false, false}, {1, 0, 0, 200, false, false},
  };
  for (const Case& c : cases) {
    exploded.clear();
    lit.clear();
    // A new model for each row, so that no crossing or fuse state carries over. The reference
    // taken next is good only until the table is assigned again.
    g_NakModels.models.assign(1, NewNakModel());
    NakModel& m = g_NakModels.models[0];
    m.active = m.enabled = m.hasModel = 1;
    m.beamOrigin = Vec3(300, 0, 400);  // 100 in front of the wall
    m.beamOffset = Vec3(0, 50, 0);
    m.beamOn = c.on;
    m.beamAction = c.action;
    m.beamLength = c.length;
    m.fuseArmed = c.fuseBurning;
    // Half a second before the update time of 10.5, so in the row with a burning fuse it has
    // already been running.
    m.fuseStart = 10.0f;
    UpdateNakModelBeams(10.5f);
    EXPECT_EQ(exploded.size(), c.explodes ? 1u : 0u) << "action " << int(c.action) << " length " << c.length;
    EXPECT_EQ(lit.size(), c.lights ? 1u : 0u) << "action " << int(c.action) << " length " << c.length;
  }
  // The model table is global and would otherwise hand the last row's model to later tests.
  g_NakModels.models.clear();
}

}  // namespace
