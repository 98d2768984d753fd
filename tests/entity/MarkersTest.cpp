// The AI markers built from a level's placed models (kinds, ids, names, the
// navigation links through joint slot 0) and the patrol routes grouped from
// them (order, names, nearest point, debug lines, log rows).
#include "Entity/Misc/PatrolPath.h"
#include "Entity/Misc/SpecAIObject.h"
#include "Misc/Console.h"
#include "Misc/DebugQueue.h"
#include "PhysX/BodyServices.h"
#include "PhysX/DebugQueues.h"
#include "load3d/Scene.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "tests/entity/EntityFixture.h"

namespace entitytest {
namespace {

// Placed models of given model kinds (kind 0: a plain crate), with names and
// joint slot 0 links of a kind.
class MarkersTest : public EntityTest {
 protected:
  void TearDown() override {
    g_Game.aiObjects = nullptr;
    PatrolPathRegistry::Destroy();
    g_NakModels.models.clear();
    g_Scene.nakPhysics.clear();
    ClearModelTable();
    DropDebugQueues();
    EntityTest::TearDown();
  }
  // Instance i of model kind `kind` at `at`, named `name`.
  int32_t Place(uint32_t kind, const Vec3& at, const char* name = "") {
    const int32_t slot = ModelFor(kind);
    NakModel m = NewNakModel();
    m.active = 1;
    m.model = slot;
    m.position = at;
    m.angles = Vec3(0, 1.5707964f, 0);
    std::snprintf(m.instanceName, sizeof m.instanceName, "%s", name);
    g_NakModels.models.push_back(m);
    g_Scene.nakPhysics.emplace_back(kJointSlots * kJointSlotSize, 0);
    return int32_t(g_NakModels.models.size()) - 1;
  }
  void LinkSlot0(int32_t from, int32_t to, uint8_t kind = NAVIGATION_LINK_KIND) {
    JointSlot j;
    j.used = 1;
    j.linked = to;
    j.kind = kind;
    WriteJointSlot(g_Scene.nakPhysics[size_t(from)].data(), 0, j);
  }
  int32_t ModelFor(uint32_t kind) {
    for (int32_t i = 0; i < g_Models.count; ++i)
      if (g_Models.models[size_t(i)]->modelKind == kind) return i;
    auto m = std::make_unique<Model>();
    m->loaded = 1;
    m->modelKind = kind;
    g_Models.models[size_t(g_Models.count)] = std::move(m);
    return g_Models.count++;
  }
  static std::vector<int32_t> Instances(const std::vector<AIObjNavigation*>& points) {
    std::vector<int32_t> out;
    for (const AIObjNavigation* p : points) out.push_back(p->modelInstance);
    return out;
  }
};

TEST_F(MarkersTest, MarkersFromPlacedModels) {
  Place(MODEL_KIND_COVER_POINT, Vec3(10, 0, 20), "cover_a");
  Place(MODEL_KIND_CORNER_COVER, Vec3(0, 0, 0));
  Place(MODEL_KIND_NAVIGATION, Vec3(100, 0, 0), "north");
  Place(MODEL_KIND_NAVIGATION, Vec3(200, 0, 0), "north");
  Place(0, Vec3(300, 0, 0));
  const int32_t absent = Place(MODEL_KIND_COVER_POINT, Vec3(0, 0, 0));
  g_NakModels.models[size_t(absent)].active = 0;

  SpecAIObjectsManager m;
  struct Case {
    int32_t id, kind, instance;
    const char* name;
  } cases[] = {
      {0, AIOBJ_COVER_POINT, 0, "cover_a"},
      {1, AIOBJ_NAVIGATION, 2, "Navigation object [2]"},
      {2, AIOBJ_NAVIGATION, 3, "Navigation object [3]"},
  };
  ASSERT_EQ(m.markers.size(), 3u);
  EXPECT_EQ(m.nextId, 3);
  for (const Case& c : cases) {
    SpecAIObject* o = m.FindById(c.id);
    ASSERT_NE(o, nullptr) << c.id;
    EXPECT_EQ(o->kind, c.kind) << c.id;
    EXPECT_EQ(static_cast<AIObjPlaced*>(o)->modelInstance, c.instance) << c.id;
    EXPECT_EQ(o->name, c.name) << c.id;
  }
  EXPECT_EQ(m.FindById(3), nullptr);
  auto* nav = static_cast<AIObjNavigation*>(m.FindById(1));
  EXPECT_EQ(nav->GetPathName(), "north");
  EXPECT_EQ(nav->position, Vec3(100, 0, 0));
  // A quarter turn of yaw takes the facing from +x to -z.
  EXPECT_NEAR(nav->facing.x, 0, 1e-5f);
  EXPECT_NEAR(nav->facing.z, -1, 1e-5f);
  EXPECT_FLOAT_EQ(nav->GetAngles().y, 1.5707964f);

  std::vector<SpecAIObject*> found;
  EXPECT_FALSE(m.FindByKind(AIOBJ_CORNER_COVER, found));
  EXPECT_TRUE(m.FindByKind(AIOBJ_NAVIGATION, found));
  EXPECT_EQ(found.size(), 2u);
  // The radius is included: the cover point lies exactly 25 from the query point.
  EXPECT_TRUE(m.FindByKindWithin(AIOBJ_COVER_POINT, Vec3(10, 0, -5), 25, found));
  EXPECT_EQ(found.size(), 1u);
  EXPECT_FALSE(m.FindByKindWithin(AIOBJ_COVER_POINT, Vec3(10, 0, -5), 24.99f, found));
  EXPECT_TRUE(found.empty());

  // Taken out, not deleted.
  SpecAIObject* cover = m.FindById(0);
  m.Remove(cover);
  EXPECT_EQ(m.FindById(0), nullptr);
  delete cover;

  m.LogSummary();
  EXPECT_NE(LogText().find("SpecAIObjectsManager: 2 markers, 0 cover points, 2 navigation points, 0 doors, 0 interactive objects"), std::string::npos);
}

TEST_F(MarkersTest, NavigationLinksFollowKind29SlotZero) {
  const int32_t a = Place(MODEL_KIND_NAVIGATION, Vec3(0, 0, 0));
  const int32_t b = Place(MODEL_KIND_NAVIGATION, Vec3(100, 0, 0));
  const int32_t c = Place(MODEL_KIND_NAVIGATION, Vec3(200, 0, 0));
  const int32_t crate = Place(0, Vec3(300, 0, 0));
  const int32_t d = Place(MODEL_KIND_NAVIGATION, Vec3(400, 0, 0));
  const int32_t e = Place(MODEL_KIND_NAVIGATION, Vec3(500, 0, 0));
  LinkSlot0(a, b);
  LinkSlot0(c, b);      // a later link to the same target takes its previous
  LinkSlot0(b, crate);  // no marker there
  LinkSlot0(d, e, 0);   // not a navigation link
  LinkSlot0(e, 999);    // outside the table

  SpecAIObjectsManager m;
  std::vector<SpecAIObject*> list;
  m.FindByKind(AIOBJ_NAVIGATION, list);
  ASSERT_EQ(list.size(), 5u);
  auto nav = [&](int k) { return static_cast<AIObjNavigation*>(list[size_t(k)]); };
  EXPECT_EQ(nav(0)->next, nav(1));
  EXPECT_EQ(nav(2)->next, nav(1));
  EXPECT_EQ(nav(1)->previous, nav(2));
  EXPECT_EQ(nav(1)->next, nullptr);
  EXPECT_EQ(nav(3)->next, nullptr);
  EXPECT_EQ(nav(4)->previous, nullptr);
  EXPECT_EQ(nav(4)->next, nullptr);
  EXPECT_EQ(nav(0)->previous, nullptr);
}

TEST_F(MarkersTest, EmptyLevelGivesAnEmptyManagerAndRegistry) {
  Place(0, Vec3(0, 0, 0));
  auto* m = new SpecAIObjectsManager();
  g_Game.aiObjects = m;
  EXPECT_TRUE(m->markers.empty());
  m->Update(0.1f);
  std::vector<SpecAIObject*> found;
  EXPECT_FALSE(m->FindByKind(AIOBJ_NAVIGATION, found));
  EXPECT_FALSE(m->FindByKindWithin(AIOBJ_COVER_POINT, Vec3(0, 0, 0), 1e9f, found));
  PatrolPathRegistry::Rebuild();
  ASSERT_NE(PatrolPathRegistry::Get(), nullptr);
  EXPECT_TRUE(PatrolPathRegistry::Get()->paths.empty());
  EXPECT_EQ(PatrolPathRegistry::Get()->Find(""), nullptr);
  delete m;
}

TEST_F(MarkersTest, RoutesGroupNavigationMarkersByName) {
  // Instances 5, 7, 9 and 11 are navigation markers "A", "B", "A", "A"; "a" differs in case.
  for (int i = 0; i < 5; ++i) Place(0, Vec3(0, 0, 0));
  Place(MODEL_KIND_NAVIGATION, Vec3(0, 0, 0), "A");
  Place(0, Vec3(0, 0, 0));
  Place(MODEL_KIND_NAVIGATION, Vec3(50, 0, 0), "B");
  Place(MODEL_KIND_COVER_POINT, Vec3(0, 0, 0), "A");
  Place(MODEL_KIND_NAVIGATION, Vec3(100, 0, 0), "A");
  Place(MODEL_KIND_NAVIGATION, Vec3(200, 0, 0), "a");
  Place(MODEL_KIND_NAVIGATION, Vec3(300, 0, 0), "A");
  LinkSlot0(5, 9);
  auto* markers = new SpecAIObjectsManager();
  g_Game.aiObjects = markers;
  PatrolPathRegistry::Rebuild();
  const PatrolPathRegistry* r = PatrolPathRegistry::Get();
  ASSERT_EQ(r->paths.size(), 3u);
  EXPECT_EQ(r->paths[0]->name, "A");
  EXPECT_EQ(Instances(r->paths[0]->points), (std::vector<int32_t>{5, 9, 11}));
  EXPECT_EQ(r->paths[1]->name, "B");
  EXPECT_EQ(Instances(r->paths[1]->points), (std::vector<int32_t>{7}));
  EXPECT_EQ(r->Find("a"), r->paths[2]);
  EXPECT_EQ(r->Find("A "), nullptr);

  // Nearest point: the earlier one on a tie.
  const PatrolPath* a = r->Find("A");
  EXPECT_EQ(a->FindNearestPoint(Vec3(50, 0, 0))->modelInstance, 5);
  EXPECT_EQ(a->FindNearestPoint(Vec3(51, 0, 0))->modelInstance, 9);
  EXPECT_EQ(PatrolPath().FindNearestPoint(Vec3(0, 0, 0)), nullptr);

  // Debug lines 20 above the points, in array order (not along the links); one
  // point draws none.
  DropDebugQueues();
  a->DebugDraw();
  r->Find("B")->DebugDraw();
  const auto lines = DebugLineQueue();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].from, Vec3(0, 20, 0));
  EXPECT_EQ(lines[0].to, Vec3(100, 20, 0));
  EXPECT_EQ(lines[1].from, Vec3(100, 20, 0));
  EXPECT_EQ(lines[1].to, Vec3(300, 20, 0));
  EXPECT_EQ(lines[0].colour, 0xFFFF00FFu);

  r->LogRoutes();
  const std::string log = LogText();
  EXPECT_NE(log.find("PatrolPath A: 3 points, 1 links"), std::string::npos);
  EXPECT_NE(log.find("PatrolPath B: 1 points, 0 links"), std::string::npos);

  // The entity manager rebuilds the registry and, with "edebug", draws it.
  DropDebugQueues();
  Make(-1);
  ASSERT_NE(PatrolPathRegistry::Get(), nullptr);
  EXPECT_EQ(PatrolPathRegistry::Get()->paths.size(), 3u);
  const uint8_t savedDebug = EntityDebug;
  EntityDebug = 1;
  manager_->Update(UPDATE_MASK_GAME);
  EntityDebug = savedDebug;
  EXPECT_EQ(DebugLineQueue().size(), 2u);
  manager_.reset();
  g_Game.entityManager = nullptr;
  EXPECT_EQ(PatrolPathRegistry::Get(), nullptr);
  delete markers;
}

}  // namespace
}  // namespace entitytest
