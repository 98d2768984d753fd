// Placed model instances: record image, key and path movement, sounds,
// triggers and the level-load preparation.
#include <cstring>

#include "Platform/LittleEndian.h"
#include "Render/FrameTiming.h"
#include "persons/WayPoint.h"
#include "tests/persons/MeshTestUtil.h"
#include "tests/persons/PersonTestUtil.h"
#include "tests/ScopedServices.h"

namespace {

float& g_Now = g_FrameTiming.gameTime;

class NakModelTest : public PersonTest {
 protected:
  void SetUp() override {
    PersonTest::SetUp();
    g_NakModels.models.clear();
    g_WayPoints.clear();
    g_Now = 0.0f;
  }
  void TearDown() override {
    g_NakModels.models.clear();
    g_WayPoints.clear();
    PersonTest::TearDown();
  }
  // A key instance at the origin with keys 1 and 2 along x.
  static int32_t KeyInstance() {
    NakModel m = NewNakModel();
    m.kind = 1;
    m.running = 1;
    m.keyPositions[0] = Vec3(100, 0, 0);
    m.keyPositions[1] = Vec3(200, 0, 0);
    m.keySpeeds[0] = m.keySpeeds[1] = 0.25f;
    m.keyWait = 1.0f;
    g_NakModels.models.push_back(m);
    return int32_t(g_NakModels.models.size() - 1);
  }
  // Runs steps until the instance reports `reached` (at most `limit` steps).
  static int RunUntilReached(int32_t i, int limit = 100) {
    for (int k = 1; k <= limit; ++k) {
      g_Now += 1.0f / 30.0f;
      StepNakModelMovement(i, 1.0f);
      if (g_NakModels.models[size_t(i)].reached) return k;
    }
    return -1;
  }
  static void AddPoint(float x, std::vector<uint16_t> links) {
    WayPoint w;
    w.group = 1;
    w.enabled = 1;
    w.position = Vec3(x, 0, 0);
    w.links = std::move(links);
    w.linkCount = int32_t(w.links.size());
    g_WayPoints.push_back(w);
  }
  // The renderer's world time is the test's clock.
  ScopedServiceGroup<RenderServices> render_{g_App.render};
};

TEST_F(NakModelTest, KeyInstancesStopAtTheirTargetAndReturnToTheStart) {
  const int32_t i = KeyInstance();
  NakModel& m = g_NakModels.models[size_t(i)];
  StartNakModelAnimation(i, 0);
  EXPECT_EQ(m.moving, 1);
  ASSERT_GT(RunUntilReached(i), 0);
  EXPECT_EQ(m.key, 1);
  EXPECT_TRUE(IsNakModelAtKey(i, 0));
  EXPECT_FALSE(IsNakModelAtKey(i, -1));
  EXPECT_FLOAT_EQ(m.movePosition.x, 100.0f);

  // While it waits at the key it does not move.
  StepNakModelMovement(i, 1.0f);
  EXPECT_FLOAT_EQ(m.movePosition.x, 100.0f);

  StartNakModelAnimation(i, -1);
  EXPECT_EQ(m.reverse, 1);
  ASSERT_GT(RunUntilReached(i), 0);
  EXPECT_EQ(m.key, 0);
  EXPECT_TRUE(IsNakModelAtKey(i, -1));
  EXPECT_FLOAT_EQ(m.movePosition.x, 0.0f);
}

TEST(WayPointTest, StoredRecordsDecodeFieldByField) {
  std::vector<uint8_t> r(WAY_POINT_RECORD_SIZE, 0);
  le::store_u32(r.data(), 1);
  le::store_u32(r.data() + 8, 0x42C80000);  // y = 100
  r[16] = 1;
  le::store_u32(r.data() + 20, 3);
  le::store_u32(r.data() + 24, 0xDEADBEEF);  // the link placeholder
  r[28] = 1;
  le::store_u32(r.data() + 36, 0x40A00000);  // 5
  const WayPoint w = DecodeWayPoint(r.data());
  EXPECT_EQ(w.group, 1);
  EXPECT_FLOAT_EQ(w.position.y, 100.0f);
  EXPECT_EQ(w.enabled, 1);
  EXPECT_EQ(w.linkCount, 3);
  EXPECT_TRUE(w.links.empty());
  EXPECT_EQ(w.off, 1);
  EXPECT_FLOAT_EQ(w.busyUntil, 5.0f);
}

TEST_F(NakModelTest, PathInstancesTravelOnlyTowardsReachablePoints) {
  // 0 - 1 - 2 - 3 in a line; 4 - 5 - 6 a ring apart from it.
  AddPoint(0, {1});
  AddPoint(100, {0, 2});
  AddPoint(200, {1, 3});
  AddPoint(300, {2});
  AddPoint(1000, {5, 6});
  AddPoint(1100, {6, 4});
  AddPoint(1200, {4, 5});
  EXPECT_FALSE(IsPathPointReachable(4, 6, 2));  // the ring ends without the target
  EXPECT_TRUE(IsPathPointReachable(1, 0, 3));
  EXPECT_FALSE(IsPathPointReachable(1, 2, 3));  // only by turning back

  NakModel m = NewNakModel();
  m.kind = 4;
  m.running = 1;
  m.keySpeeds[0] = 10.0f;
  m.movePosition = Vec3(90, 0, 0);
  g_NakModels.models.push_back(m);
  NakModel& n = g_NakModels.models[0];
  SnapNakModelToPath(n);
  EXPECT_EQ(n.pathPoint, 1);
  EXPECT_FLOAT_EQ(n.movePosition.x, 100.0f);

  StartNakModelAnimation(0, 5);  // on the ring: cannot be reached
  for (int k = 0; k < 20; ++k) StepNakModelMovement(0, 1.0f);
  EXPECT_FLOAT_EQ(n.movePosition.x, 100.0f);

  StartNakModelAnimation(0, 3);
  int steps = 0;
  while (!n.reached && steps < 100) {
    StepNakModelMovement(0, 1.0f);
    ++steps;
  }
  ASSERT_TRUE(n.reached);
  EXPECT_EQ(n.pathPoint, 3);
  EXPECT_FLOAT_EQ(n.movePosition.x, 300.0f);
  EXPECT_TRUE(IsNakModelAtKey(0, 3));
}

TEST_F(NakModelTest, SoundNamesNeedAStemAndTriggersFireOnlyWhenSet) {
  struct Case {
    const char* name;
    bool loads;
  };
  GameConfig.soundOn = 0;  // names only: LoadSound refuses with sound off, the handles stay -1
  for (const Case& c : {Case{"door.wav", true}, Case{".wav", false}, Case{"nodot", false}}) {
    NakModel m = NewNakModel();
    std::strcpy(m.soundName, c.name);
    m.soundStart = 5;
    g_NakModels.models = {m};
    LoadNakModelSounds(0);
    EXPECT_EQ(g_NakModels.models[0].soundStart, -1) << c.name;
  }
  // A stored name that fills its whole field is read with a terminator.
  std::vector<uint8_t> stored(NAK_MODEL_RECORD_SIZE, 0);
  std::memset(stored.data() + 1512, 'a', 164);
  NakModel full = NewNakModel();
  DecodeNakModelImage(full, stored.data(), stored.size());
  EXPECT_EQ(std::strlen(full.soundName), 163u);

  std::vector<int32_t> fired;
  ScopedService fire(g_App.level.fireTrigger, [&](int32_t t) { fired.push_back(t); });
  NakModel a = NewNakModel();
  a.hasTriggerA = 1;
  a.triggerA = 7;
  a.triggerB = 9;  // B not set
  g_NakModels.models = {a};
  FireNakModelTrigger(0);
  FireNakModelTrigger2(0);
  FireNakModelTrigger(5);  // no such instance
  EXPECT_EQ(fired, (std::vector<int32_t>{7}));
}

TEST_F(NakModelTest, StoredImagesKeepTheirUnnamedBytesAndPresets) {
  NakModel m = NewNakModel();
  EXPECT_FLOAT_EQ(m.preset1940, 100.0f);
  EXPECT_EQ(m.model, -1);
  std::vector<uint8_t> stored(1800, 0);  // the stored part ends before the path state
  stored[0] = 1;                                  // active
  le::store_u32(stored.data() + 1352, 0x447A0000);  // keySpeeds[0] = 1000
  stored[2] = 0x42;                               // a byte no field names
  std::memcpy(stored.data() + 60, "models/door.msh", 15);
  DecodeNakModelImage(m, stored.data(), stored.size());
  EXPECT_EQ(m.active, 1);
  EXPECT_FLOAT_EQ(m.keySpeeds[0], 1000.0f);
  EXPECT_STREQ(m.meshName, "models/door.msh");
  EXPECT_EQ(m.nextPathPoint, -1);  // past the stored part: the preset stays
  EXPECT_EQ(EncodeNakModelImage(m, stored.size()), stored);
}

TEST_F(NakModelTest, TypeTextsAreReadByLineAndCutToTheirField) {
  auto utf16 = [](const std::string& s) {
    std::string out = "\xFF\xFE";
    for (char c : s) out += c, out += '\0';
    return out;
  };
  TestDir::Write("txt/game_nak_type.txt", utf16("0 Crate\r\n2 " + std::string(600, 'x') + "\r\n"));
  LoadNakTypes();
  EXPECT_EQ(std::u16string(NakTypeTable[0]), u"Crate");
  EXPECT_EQ(NakTypeTable[1][0], 0);
  EXPECT_EQ(std::u16string(NakTypeTable[2]), std::u16string(NAK_TYPE_TEXT - 1, u'x'));
}

TEST_F(NakModelTest, CollisionBoxesBecomeWorldCornersAndRadiusBoxesCubes) {
  meshwriter::Mesh crate = meshwriter::Cube(10.0f);
  crate.boxes[0].halfSize = D3DXVECTOR3(10, 20, 30);
  WriteMesh("models/crate.msh", crate);
  const int32_t model = LoadMeshSlot("models/crate.msh", 0, 0);
  ASSERT_GE(model, 0);
  GetModel(model)->collisionBoxes[0].radiusFlag = 1;
  GetModel(model)->collisionBoxes[0].radius = 5;
  NakModel m = NewNakModel();
  m.model = model;
  m.active = m.enabled = 1;
  m.position = Vec3(1000, 0, 0);
  m.scale = Vec3(1, 1, 1);
  g_NakModels.models = {m};
  InitNakModels();
  const NakModel& n = g_NakModels.models[0];
  ASSERT_EQ(n.boxCorners.size(), 8u);
  EXPECT_TRUE(n.collisionVertices.empty());
  for (const Vec3& c : n.boxCornersWorld) {
    EXPECT_NEAR(std::fabs(c.x - 1000.0f), 5.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(c.z), 5.0f, 1e-3f);
  }
  EXPECT_NEAR(n.centre.x, 1000.0f, 1e-3f);
  EXPECT_NEAR(n.boundsMax.y, 5.0f, 1e-3f);
  // A spinning instance turns about its own origin: its corners stay around it.
  g_NakModels.models[0].spinSpeed = Vec3(0, 1, 0);
  g_NakModels.models[0].spin = Vec3(0, 0.7f, 0);
  BuildNakModelTransforms();
  for (const Vec3& c : g_NakModels.models[0].boxCornersWorld) {
    EXPECT_NEAR(std::hypot(c.x - 1000.0f, c.z), std::sqrt(50.0f), 1e-3f);
    EXPECT_GT(std::fabs(std::fabs(c.x - 1000.0f) - 5.0f), 0.1f);  // turned, not as before
  }
  FreeNakModelBuffers();
  EXPECT_TRUE(g_NakModels.models[0].boxCorners.empty());
}

// A model its body moves (model kind 2 or more), placed with the scene file's
// zero box, is looked for (by the view's cull and the collision queries)
// with the whole box of its collision boxes where its body puts it, and again
// where the body has carried it.
TEST_F(NakModelTest, ABodyMovedInstanceIsBoxedByItsCollisionBoxesWhereTheBodyIs) {
  meshwriter::Mesh crate = meshwriter::Cube(10.0f);
  crate.boxes[0].halfSize = D3DXVECTOR3(10, 20, 30);
  WriteMesh("models/crate.msh", crate);
  const int32_t model = LoadMeshSlot("models/crate.msh", 0, 0);
  ASSERT_GE(model, 0);
  GetModel(model)->modelKind = 2;
  NakModel m = NewNakModel();
  m.model = model;
  m.active = m.enabled = m.hasModel = 1;
  m.position = m.centre = Vec3(300, 97, 300);
  m.scale = Vec3(1, 1, 1);
  auto placeBody = [](NakModel& n, const Vec3& at) {
    std::memset(n.world, 0, sizeof n.world);
    n.world[0][0] = n.world[1][1] = n.world[2][2] = 1;
    n.world[3][0] = at.x, n.world[3][1] = at.y, n.world[3][2] = at.z;
    n.physicsPosition = at;
  };
  placeBody(m, Vec3(300, 97, 300));
  g_NakModels.models = {m};
  InitNakModels();
  BuildNakModelTransforms();
  struct Case {
    const char* where;
    Vec3 body;
  } cases[] = {{"at its place", Vec3(300, 97, 300)}, {"thrown aside", Vec3(520, 40, 180)}};
  for (const Case& c : cases) {
    NakModel& n = g_NakModels.models[0];
    placeBody(n, c.body);
    BuildNakModelTransform(n);
    EXPECT_NEAR(n.centre.x, c.body.x, 1e-3f) << c.where;
    EXPECT_NEAR(n.centre.y, c.body.y, 1e-3f) << c.where;
    EXPECT_NEAR(n.centre.z, c.body.z, 1e-3f) << c.where;
    EXPECT_NEAR(n.boundsMax.x, 10.0f, 1e-3f) << c.where;
    EXPECT_NEAR(n.boundsMax.y, 20.0f, 1e-3f) << c.where;
    EXPECT_NEAR(n.boundsMax.z, 30.0f, 1e-3f) << c.where;
  }
}

}  // namespace
