// The perception ability: the frustum's point test, the senses read from the
// description, and the full visibility test (hostility, death and the brains,
// the player's lighting and "unvisible", the rays' fall-back body points) with
// the visible list built from the manager's active entities.
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Misc/ConfigNode.h"
#include "Misc/Console.h"
#include "PhysX/PhysX.h"
#include "PhysX/PhysXActors.h"
#include "PhysX/Nx/NxPhysics.h"
#include "Render/Camera.h"
#include "tests/entity/EntityFixture.h"

namespace entitytest {
namespace {

TEST(PerceptionFrustumTest, PointsOnAPlaneAreOutside) {
  // Near 10, far 20, a 90-degree view both ways: planes with exact normals.
  D3DXMATRIX projection(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  projection._11 = projection._22 = 1;
  projection._33 = 2;
  projection._43 = -20;
  projection._34 = 1;
  struct Case {
    Vec3 eye, point;
    bool inside;
  } cases[] = {
      {Vec3(0, 0, 0), Vec3(0, 0, 15), true},       {Vec3(0, 0, 0), Vec3(-15, 0, 15), false},  // left plane
      {Vec3(0, 0, 0), Vec3(-10, 0, 15), true},     {Vec3(0, 0, 0), Vec3(0, 15, 15), false},   // top plane
      {Vec3(0, 0, 0), Vec3(0, 0, 10), false},      {Vec3(0, 0, 0), Vec3(0, 0, 20), false},    // near, far
      {Vec3(0, 0, 0), Vec3(-12, 0, 19), false},    // within the planes, past the far distance
      {Vec3(0, 0, 0), Vec3(0, 0, -15), false},     {Vec3(100, 0, 0), Vec3(100, 0, 15), true},
      {Vec3(100, 0, 0), Vec3(0, 0, 15), false},
  };
  for (const Case& c : cases) {
    D3DXMATRIX eye;
    D3DXMatrixTranslation(&eye, c.eye.x, c.eye.y, c.eye.z);
    PerceptionFrustum f;
    f.Build(projection, eye, 20);
    EXPECT_EQ(f.IsPointInside(c.point), c.inside) << c.point.x << " " << c.point.y << " " << c.point.z;
  }
}

TEST_F(EntityTest, PerceptionSensesFromTheDescription) {
  TestDir::Write("persons/p.xml",
                 "<root><PerceptionAb><nowpn vertical=\"30\" horizontal=\"abc\" distance=\"x\" hear=\"5\" "
                 "ignore_lighting=\"1\" other=\"9\"/><avtomat horizontal=\"70\" ignore_lighting=\"no\"/>"
                 "</PerceptionAb></root>");
  std::unique_ptr<ConfigNode> root(LoadXmlConfig("persons/p.xml"));
  CPerceptionAb ab;
  ab.senses["kept"].hear = 1;
  ab.defaults.hear = 3;
  ab.Load(root.get());
  struct Case {
    const char* group;
    float vertical, horizontal, distance, hear;
    bool ignore;
  } cases[] = {
      {"nowpn", 30, 100, 20, 5, true},
      {"avtomat", 40, 70, 20, 20, false},
      {"kept", 40, 100, 20, 1, false},
      {"Nowpn", 40, 100, 20, 20, false},  // unnamed groups take the defaults
  };
  for (const Case& c : cases) {
    const CPerceptionAb::TParam& t = ab.GetParams(c.group);
    EXPECT_EQ(t.vertical, c.vertical) << c.group;
    EXPECT_EQ(t.horizontal, c.horizontal) << c.group;
    EXPECT_EQ(t.distance, c.distance) << c.group;
    EXPECT_EQ(t.hear, c.hear) << c.group;
    EXPECT_EQ(t.ignore_lighting, c.ignore) << c.group;
  }
  EXPECT_NE(LogText().find("horizontal&quot; of nowpn is not a number: abc"), std::string::npos);
}

class PerceptionTest : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    GameMode = 2;
    PhysicsAvailable = 1;
    physics_ = new Physics;
    // Observer 0 at the origin looking along +z; target 1 500 ahead; the hero 2 800 ahead.
    observer = Add(MakePerson("persons/observer.per", 10));
    target = Add(MakePerson("persons/target.per", 10));
    hero = Add(MakePerson("persons/hero.per", 0));
    Place(target, Vec3(0, 0, 500));
    Place(hero, Vec3(0, 0, 800));
    Make(hero);
    Ent(observer)->hostilityGroup = 1;
    Ent(target)->hostilityGroup = 2;
    Ent(hero)->hostilityGroup = 0;
    savedEye_ = g_Camera.eye;
    g_Camera.eye = D3DXVECTOR3(0, 170, 800);
  }
  void TearDown() override {
    g_Camera.eye = savedEye_;
    Unvisible = 0;
    EntityTest::TearDown();
    delete physics_;
  }
  void Place(int32_t index, const Vec3& at) {
    Person& p = *table_.persons[size_t(index)];
    p.position = at;
    for (int k = 0; k < 11; ++k) p.keyBonePositions[k] = at + Vec3(0, 20.0f * float(k), 0);
    // A person with a character controller (the hero) is seen where his capsule is.
    if (CEntity* e = manager_ ? manager_->GetEntity(index) : nullptr)
      if (const auto* mover = e->Ability<CMoverAb>(SLOT_MOVER); mover && mover->Capsule())
        mover->Capsule()->setPosition(NxExtendedVec3(at.x * 0.01, at.y * 0.01, at.z * 0.01));
  }
  CEntity* Ent(int32_t index) { return manager_->GetEntity(index); }
  CPerceptionAb* Eyes() { return Ent(observer)->Ability<CPerceptionAb>(SLOT_PERCEPTION); }
  // A static box (world units) that blocks sight.
  void Block(const Vec3& centre, const Vec3& half) {
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(half.x * 0.01f, half.y * 0.01f, half.z * 0.01f);
    NxActorDesc ad;
    ad.shapes.push_back(&box);
    ad.globalPose.t = NxVec3(centre.x * 0.01f, centre.y * 0.01f, centre.z * 0.01f);
    physics_->m_scene->createActor(ad);
  }

  Physics* physics_ = nullptr;
  D3DXVECTOR3 savedEye_;
  int32_t observer = 0, target = 0, hero = 0;
};

TEST_F(PerceptionTest, WhoIsSeen) {
  CPerceptionAb* eyes = Eyes();
  ASSERT_NE(eyes, nullptr);
  EXPECT_EQ(eyes->name, "CPerceptionAb");
  eyes->BuildViewFrustum();
  CRpgAb* targetRpg = Ent(target)->Ability<CRpgAb>(SLOT_RPG);
  CRpgAb* heroRpg = Ent(hero)->Ability<CRpgAb>(SLOT_RPG);

  struct Case {
    const char* what;
    int32_t group;        // the target's hostility group
    bool dead;
    int brains;           // 0 a brain ability without the found-corpse brain, 1 with it, 2 no brain ability
    bool seen;
  } cases[] = {
      {"a living enemy", 2, false, 0, true},
      {"a dead ally without the found-corpse brain", 1, true, 0, false},
      {"a living ally", 1, false, 1, false},
      {"a dead ally with the found-corpse brain", 1, true, 1, true},
      {"a dead ally without any brain ability", 1, true, 2, true},
  };
  for (const Case& c : cases) {
    Ent(target)->hostilityGroup = c.group;
    targetRpg->SetParamFloat(RPG_HP, c.dead ? 0 : 100);
    if (c.brains == 2)
      Ent(observer)->DeleteAbility(SLOT_BRAIN);
    else if (c.brains == 1 && !Ent(observer)->Ability<CBrainAb>(SLOT_BRAIN)->HasBrainOfType(16))
      Brain(observer, 16);
    Vec3 seen;
    EXPECT_EQ(eyes->CheckVisibility(Ent(target), &seen), c.seen) << c.what;
    if (c.seen) {
      EXPECT_EQ(seen, Vec3(0, 160, 500)) << c.what;  // body point 8
    }
  }
  targetRpg->SetParamFloat(RPG_HP, 100);
  Ent(target)->hostilityGroup = 2;

  // Behind the observer: out of the frustum.
  Place(target, Vec3(0, 0, -500));
  EXPECT_FALSE(eyes->CheckVisibility(Ent(target)));
  Place(target, Vec3(0, 0, 500));

  // The player: seen at the camera's eye; in darkness or "unvisible" never.
  Vec3 seen;
  EXPECT_TRUE(eyes->CheckVisibility(Ent(hero), &seen));
  EXPECT_EQ(seen, Vec3(0, 170, 800));
  heroRpg->SetParam0(0);
  EXPECT_FALSE(eyes->CheckVisibility(Ent(hero)));
  eyes->senses["nowpn"].ignore_lighting = true;
  EXPECT_TRUE(eyes->CheckVisibility(Ent(hero)));
  Unvisible = 1;
  EXPECT_FALSE(eyes->CheckVisibility(Ent(hero)));
  EXPECT_TRUE(eyes->CheckVisibility(Ent(target)));
}

TEST_F(PerceptionTest, BlockedRaysFallBackAlongTheBodyPoints) {
  CPerceptionAb* eyes = Eyes();
  eyes->BuildViewFrustum();
  // Boxes halfway across the rays to body points 8 (height 160) and 1 (height 20).
  Block(Vec3(0, 80, 250), Vec3(100, 10, 10));
  Block(Vec3(0, 10, 250), Vec3(100, 5, 10));
  Vec3 seen;
  ASSERT_TRUE(eyes->CheckVisibility(Ent(target), &seen));
  EXPECT_EQ(seen, Vec3(0, 80, 500));  // body point 4
  // A wall across every ray.
  Block(Vec3(0, 100, 300), Vec3(200, 200, 10));
  EXPECT_FALSE(eyes->CheckVisibility(Ent(target), &seen));
  EXPECT_EQ(seen, Vec3(0, 80, 500));
}

TEST_F(PerceptionTest, RaysStartAtTheEyeMatrixPlace) {
  CPerceptionAb* eyes = Eyes();
  eyes->BuildViewFrustum();
  // A slab just under an eye 400 up: every ray from there crosses it, none from the origin.
  Block(Vec3(0, 380, 20), Vec3(100, 10, 100));
  D3DXMATRIX raised;
  D3DXMatrixTranslation(&raised, 0, 400, 0);
  eyes->SetEyeMatrix(raised);
  EXPECT_EQ(eyes->EyePosition(), Vec3(0, 400, 0));
  EXPECT_FALSE(eyes->CheckVisibility(Ent(target)));
  D3DXMATRIX origin;
  eyes->SetEyeMatrix(*D3DXMatrixIdentity(&origin));
  EXPECT_EQ(eyes->EyePosition(), Vec3(0, 0, 0));
  EXPECT_TRUE(eyes->CheckVisibility(Ent(target)));
}

TEST_F(PerceptionTest, VisibleListFromTheActiveEntities) {
  CPerceptionAb* eyes = Eyes();
  eyes->Update();
  EXPECT_TRUE(eyes->IsVisible(Ent(target)));
  EXPECT_TRUE(eyes->IsVisible(Ent(hero)));
  EXPECT_FALSE(eyes->IsVisible(Ent(observer)));
  // An entity whose behavior ability is off never enters the list.
  Ent(target)->GetAbility(SLOT_BEHAVIOR)->Disable();
  eyes->Update();
  EXPECT_FALSE(eyes->IsVisible(Ent(target)));
  EXPECT_TRUE(eyes->CheckVisibility(Ent(target)));
  // A disabled perception keeps its last list.
  eyes->Disable();
  Ent(target)->GetAbility(SLOT_BEHAVIOR)->Enable();
  eyes->Update();
  EXPECT_FALSE(eyes->IsVisible(Ent(target)));
  // Watching a target aims the frustum at it: the hero behind the observer is then seen.
  eyes->Enable();
  Place(hero, Vec3(0, 0, -800));
  g_Camera.eye = D3DXVECTOR3(0, 170, -800);
  eyes->Update();
  EXPECT_FALSE(eyes->IsVisible(Ent(hero)));
  eyes->SetTarget(Ent(hero));
  EXPECT_TRUE(eyes->targetIsPlayer);
  EXPECT_EQ(eyes->targetIndex, hero);
  eyes->Update();
  EXPECT_TRUE(eyes->IsVisible(Ent(hero)));
}

}  // namespace
}  // namespace entitytest
