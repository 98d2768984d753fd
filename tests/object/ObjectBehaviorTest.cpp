// The object behaviors on a test entity manager: the manager's pass, the
// missile's phases, turning, path and life, the turret's aim, line and limits,
// and the behaviors' block through the entity manager's saved file. The game
// clock is stepped by hand; walls are kinematic boxes of a real physics scene.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Combat/Explosions.h"
#include "Entity/Brain/Turret/AimAngles.h"
#include "Misc/ConfigNode.h"
#include "Entity/Save/EntitySave.h"
#include "Misc/MathUtils.h"
#include "Object/OBehavior/MissileOBehavior.h"
#include "Object/OBehavior/ObjectBehavior.h"
#include "Object/OBehavior/ObjectBehaviorIo.h"
#include "Object/OBehavior/TurretOBehavior.h"
#include "PhysX/PhysX.h"
#include "tests/ScopedServices.h"
#include "tests/entity/AnimFigure.h"

namespace entitytest {
namespace {

constexpr float kDeg = 0.017453292f;

// Records its steps, models and relinks into a shared list; finishes at a
// given step and may add a child during a step.
struct Probe : CObjectBehavior {
  Probe(std::vector<std::string>* log, std::string id, int finishAt = 0) : log(log), id(std::move(id)), finishAt(finishAt) {}
  ~Probe() override { log->push_back(id + " deleted"); }
  bool Update() override {
    log->push_back(id + " step");
    ++steps;
    if (child) manager->Add(child.release());
    return steps == finishAt;
  }
  void OnModelUpdated(int32_t i) override { log->push_back(id + " model " + std::to_string(i)); }
  std::vector<std::string>* log;
  std::string id;
  int finishAt;
  int steps = 0;
  std::unique_ptr<Probe> child;
};

class ObjectBehaviorTest : public FigureTest {
 protected:
  void SetUp() override {
    FigureTest::SetUp();
    WireObjectBehaviorServices();
    PhysicsOn = 1;
    PhysicsAvailable = 1;
    physics_ = new Physics();
    ClearExplosionEvents();
    TestDir::Write("persons/mhero.xml", "<entity group=\"0\"/>");
    hero_ = Add(MakePerson("persons/hero.per", 0));
    Make(hero_);
    GetGameClock()->current = 10.0f;
    GetGameClock()->frameDelta = 0.1f;
  }
  void TearDown() override {
    FigureTest::TearDown();
    delete physics_;
    PhysicsOn = 0;
    ClearExplosionEvents();
  }
  CObjectBehaviorManager& Behaviors() { return *manager_->ObjectBehaviors(); }
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) {
      GetGameClock()->current += GetGameClock()->frameDelta;
      Behaviors().Update();
    }
  }
  void Hero(const Vec3& at) { table_.persons[size_t(hero_)]->position = at; }
  // A wall: a kinematic box (centre, half size, world units).
  void Wall(const Vec3& centre, const Vec3& half) {
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(half.x * 0.01f, half.y * 0.01f, half.z * 0.01f);
    box.group = PSG_STATIC;
    NxBodyDesc body;
    body.flags |= NX_BF_KINEMATIC;
    NxActorDesc ad;
    ad.body = &body;
    ad.density = 10;
    ad.group = PAG_TERRAIN;
    ad.shapes.push_back(&box);
    ad.globalPose.t = NxVec3(centre.x * 0.01f, centre.y * 0.01f, centre.z * 0.01f);
    physics_->m_scene->createActor(ad);
  }
  // A missile at the origin flying along +z (its launch matrix) toward `target`.
  CMissileOBehavior* Missile(const Vec3& target, const std::string& attributes) {
    TestDir::Write("missile.xml", "<Missile " + attributes + "/>");
    std::unique_ptr<ConfigNode> node(LoadXmlConfig("missile.xml"));
    auto* m = new CMissileOBehavior(target, node.get());
    Behaviors().Add(m);
    return m;
  }
  // A turret at the origin (no placed model: identity bone) resting along +x.
  CTurretOBehavior* Turret(const std::string& attributes) {
    TestDir::Write("turret.xml", "<turret " + attributes + "/>");
    auto* t = new CTurretOBehavior(-1, "gun");
    EXPECT_TRUE(t->LoadSettings("turret.xml"));
    Behaviors().Add(t);
    return t;
  }
  // Saved fields of a turret that its steps change or that are built from its settings.
  struct TurretFields {
    D3DXMATRIX boneMatrix, localMatrix;
    Vec3 aim;
    bool lineClear;
    CAlarmTimer fireTimer;
  };
  static TurretFields Copy(const CTurretOBehavior& t) {
    return {t.boneMatrix, t.settings.localMatrix, t.aim, t.lineClear, t.fireTimer};
  }
  static int Explosions() {
    int n = 0;
    for (const ExplosionEvent& e : ExplosionEvents) n += e.inUse ? 1 : 0;
    return n;
  }
  static float Forward(const CMissileOBehavior& m, const Vec3& against) {
    const Vec3 f = TransformNormal(Vec3(0, 0, 1), m.world);
    return std::acos(std::clamp(f.Dot(against) / f.Length(), -1.0f, 1.0f)) / kDeg;
  }

  std::vector<std::string> probeLog_;
  ScopedServices services_;
  Physics* physics_ = nullptr;
  int32_t hero_ = -1;
};

TEST_F(ObjectBehaviorTest, ManagerStepsAddedBehaviorsInTheSamePassAndNeverReachesEmptiedEntries) {
  std::vector<std::string>& log = probeLog_;  // outlives the manager
  auto* parent = new Probe(&log, "a", 1);
  parent->child = std::make_unique<Probe>(&log, "b");
  Behaviors().Add(parent);
  Behaviors().Update();
  // "a" finished in its first step and is deleted there; its child ran in the same pass.
  EXPECT_EQ(log, (std::vector<std::string>{"a step", "a deleted", "b step"}));
  ASSERT_EQ(Behaviors().Behaviors().size(), 2u);
  EXPECT_EQ(Behaviors().Behaviors()[0], nullptr);
  log.clear();
  Behaviors().NotifyModelUpdated(4);
  Behaviors().Update();
  EXPECT_EQ(log, (std::vector<std::string>{"b model 4", "b step"}));
  EXPECT_EQ(Behaviors().Behaviors().size(), 1u);
}

TEST_F(ObjectBehaviorTest, MissilePhasesFollowItsTimers) {
  struct Case {
    const char* attributes;
    int steps;
    int32_t state;
    int explosions;
    int32_t damage;
  } cases[] = {
      // Wait 0: the launch step finds the wait over, homing from step 2.
      {"wait=\"0\" life_time=\"50\"", 1, CMissileOBehavior::Homing, 0, 0},
      // Life 0: it explodes at its first step, where it stands.
      {"wait=\"1\" life_time=\"0\" explode_damage=\"49.9\"", 1, CMissileOBehavior::Exploded, 1, 49},
      // Not a number reads as 0.
      {"wait=\"1\" life_time=\"soon\"", 1, CMissileOBehavior::Exploded, 1, 50},
      {"wait=\"1\" life_time=\"50\"", 5, CMissileOBehavior::Launch, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    ClearExplosionEvents();
    CMissileOBehavior* m = Missile(Vec3(0, 0, 5000), c.attributes);
    Step(c.steps);
    EXPECT_EQ(m->state, c.state);
    EXPECT_EQ(Explosions(), c.explosions);
    if (c.explosions) {
      EXPECT_EQ(ExplosionEvents[0].damage, c.damage);
    }
    Step();  // an exploded missile reports finished and goes
  }
}

TEST_F(ObjectBehaviorTest, MissileHomesTurningAtMostThirtyDegreesASecond) {
  // The target lies behind: the forward axis turns 3 degrees a 0.1 s step.
  CMissileOBehavior* m = Missile(Vec3(0, 0, -100000), "wait=\"0\" life_time=\"50\" max_speed=\"100\" force=\"10\"");
  Step();  // launch
  for (int i = 1; i <= 20; ++i) {
    Step();
    EXPECT_NEAR(Forward(*m, Vec3(0, 0, 1)), 3.0f * float(i), 0.05f) << "step " << i;
  }
  EXPECT_EQ(m->state, CMissileOBehavior::Homing);
  // A small angle is followed at once its size a second.
  CMissileOBehavior* near = Missile(Vec3(0, 1000, 10000), "wait=\"0\" life_time=\"50\" max_speed=\"1\" force=\"1\"");
  Step(2);
  const float before = std::atan2(1000.0f, 10000.0f) / kDeg;
  EXPECT_NEAR(Forward(*near, Vec3(0, 0, 1)), before * 0.1f, 0.02f);
  // Arrival within the explode radius explodes it once.
  ClearExplosionEvents();
  CMissileOBehavior* close = Missile(Vec3(0, 0, 40), "wait=\"0\" life_time=\"50\" explode_radius=\"50\"");
  Step(2);
  EXPECT_EQ(close->state, CMissileOBehavior::Exploded);
  EXPECT_EQ(Explosions(), 1);
}

TEST_F(ObjectBehaviorTest, MissileFollowsItsTargetEntityOnlyWhileItsIndexNamesOne) {
  Hero(Vec3(500, 0, 900));
  const struct {
    int32_t index;
    Vec3 point;
  } cases[] = {{hero_, Vec3(500, 0, 900)}, {99, Vec3(0, 0, 5000)}, {-1, Vec3(0, 0, 5000)}};
  for (const auto& c : cases) {
    CMissileOBehavior* m = Missile(Vec3(0, 0, 5000), "wait=\"1\" life_time=\"50\"");
    m->targetMode = CMissileOBehavior::FollowEntity;
    m->targetIndex = c.index;
    Step();
    EXPECT_EQ(m->targetPoint, c.point) << "index " << c.index;
  }
}

TEST_F(ObjectBehaviorTest, MissileThatMeetsAWallAsItsLifeEndsExplodesOnceAtTheWall) {
  Wall(Vec3(0, -400, 300), Vec3(200, 400, 10));
  GetGameClock()->frameDelta = 0.125f;
  // The launch phase at speed 800: (0, -200, 100) a step. The path of step 3
  // meets the wall's face at z 290, and the 0.25 s life ends in that step.
  CMissileOBehavior* m = Missile(Vec3(0, 0, 5000), "wait=\"5\" life_time=\"0.25\" force=\"800\" max_speed=\"800\"");
  Step(2);
  EXPECT_EQ(m->state, CMissileOBehavior::Launch);
  Step();
  EXPECT_EQ(m->state, CMissileOBehavior::Exploded);
  EXPECT_EQ(Explosions(), 1);
  EXPECT_NEAR(m->Position().z, 290.0f, 1.0f);
  EXPECT_NEAR(m->Position().y, -580.0f, 2.0f);
  EXPECT_NEAR(ExplosionEvents[0].position.z, 290.0f, 1.0f);
}

TEST_F(ObjectBehaviorTest, TurretFiresOnlyWithinItsToleranceLineAndRate) {
  // A wall stands 300 units along -z; the wall cases turn the turret's rest
  // direction (local +x) toward it by a quarter turn about y.
  Wall(Vec3(0, 0, -300), Vec3(100, 100, 10));
  GetGameClock()->frameDelta = 0.125f;
  struct Case {
    const char* attributes;
    bool wall;
    int shots;
  } cases[] = {
      {"rof=\"4\"", false, 5},
      {"rof=\"4\" deviation=\"0\"", false, 0},                 // no angle is below 0
      {"rof=\"4\" local_rot=\"0 1.5707964 0\"", true, 0},      // the wall blocks the line
      {"rof=\"4\" local_rot=\"0 1.5707964 0\" notrace=\"1\"", true, 5},   // fires through it
      {"rof=\"4\" local_rot=\"0 1.5707964 0\" notrace=\"yes\"", true, 0}, // only "1" sets it
      {"rof=\"0\"", false, 0},                                   // never fires
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    // The hero's aim point (80 above his feet) at the turret's height.
    Hero(c.wall ? Vec3(0, -80, -1000) : Vec3(1000, -80, 0));
    CTurretOBehavior* t = Turret(c.attributes);
    // 2 s: a reading that fires is followed by one that restarts the period,
    // so the shots come every 3 steps of 0.125 s from the second step.
    Step(16);
    EXPECT_EQ(t->shots, c.shots);
    EXPECT_EQ(t->lineClear, !c.wall || c.shots > 0);
    std::istringstream empty(std::string(4, '\0'));
    ASSERT_TRUE(Behaviors().Load(empty));
  }
}

TEST_F(ObjectBehaviorTest, TurretTurnsTowardTheHeroWithinItsLimitsAndBackToRestOutsideThem) {
  CTurretOBehavior* t = Turret("min_hor=\"-60\" max_hor=\"60\" min_vert=\"-30\" max_vert=\"30\" dps=\"40\" rof=\"0\"");
  // 45 degrees to the left (yaw 45 turns +x toward -z): 40 degrees a second.
  Hero(Vec3(1000, -80, -1000));
  float yaw = 0, pitch = 0;
  Step(5);
  ComputeAimAngles(Vec3(1, 0, 0), t->aim, &yaw, &pitch);
  EXPECT_NEAR(yaw / kDeg, 20.0f, 0.1f);
  Step(10);
  ComputeAimAngles(Vec3(1, 0, 0), t->aim, &yaw, &pitch);
  EXPECT_NEAR(yaw / kDeg, 45.0f, 0.1f);
  // Behind it, outside its limits: back to rest at the same rate.
  Hero(Vec3(-1000, -80, 0));
  Step(5);
  ComputeAimAngles(Vec3(1, 0, 0), t->aim, &yaw, &pitch);
  EXPECT_NEAR(yaw / kDeg, 25.0f, 0.1f);
  Step(10);
  EXPECT_NEAR(t->aim.x, 1.0f, 1e-5f);
}

TEST_F(ObjectBehaviorTest, MissileAndTurretKeepTheirFieldsAndRelinkThroughTheEntityManagersSave) {
  CMissileOBehavior* m = Missile(Vec3(10, 20, 3000), "wait=\"0.5\" life_time=\"7\" max_speed=\"900\" mesh=\"none.msh\"");
  m->targetIndex = hero_;
  m->targetIsPlayer = true;
  m->name = "m1";
  CTurretOBehavior* t = Turret("rof=\"2\" damage=\"7\" local_pos=\"1 2 3\" local_rot=\"0, 0.5, 0\" fx_scale=\"x\" sound=\"s.wav\"");
  t->boneName = "gun";
  t->instance = 3;
  Hero(Vec3(1000, -80, 0));
  Step(3);
  const int32_t counter = CMissileOBehavior::emitterCounter;
  BehaviorWriter missileBefore;
  m->Write(missileBefore);
  const TurretFields kept = Copy(*t);
  std::ostringstream out;
  ASSERT_TRUE(SaveEntityManager(*manager_, out));

  Step(4);  // changes what the load must bring back
  CMissileOBehavior::emitterCounter = 99;
  std::istringstream in(out.str());
  ASSERT_TRUE(LoadEntityManager(*manager_, in));
  const auto& loaded = Behaviors().Behaviors();
  ASSERT_EQ(loaded.size(), 2u);
  auto* lm = dynamic_cast<CMissileOBehavior*>(loaded[0]);
  auto* lt = dynamic_cast<CTurretOBehavior*>(loaded[1]);
  ASSERT_TRUE(lm && lt);
  BehaviorWriter missileAfter;
  lm->Write(missileAfter);
  EXPECT_EQ(missileAfter.bytes, missileBefore.bytes);
  EXPECT_EQ(CMissileOBehavior::emitterCounter, counter);
  EXPECT_EQ(lm->name, "m1");
  EXPECT_EQ(lm->settings.maxSpeed, 900.0f);
  // Relinked: the manager, the target entity.
  EXPECT_EQ(lm->manager, &Behaviors());
  EXPECT_EQ(lt->manager, &Behaviors());
  EXPECT_EQ(lm->targetEntity, manager_->GetPlayer());
  EXPECT_EQ(std::memcmp(&lt->boneMatrix, &kept.boneMatrix, sizeof(D3DXMATRIX)), 0);
  EXPECT_EQ(std::memcmp(&lt->settings.localMatrix, &kept.localMatrix, sizeof(D3DXMATRIX)), 0);
  EXPECT_EQ(lt->boneName, "gun");
  EXPECT_EQ(lt->instance, 3);
  EXPECT_EQ(lt->aim, kept.aim);
  EXPECT_EQ(lt->lineClear, kept.lineClear);
  EXPECT_EQ(lt->settings.localPos, Vec3(1, 2, 3));
  EXPECT_EQ(lt->settings.localRot, Vec3(0, 0.5f, 0));
  EXPECT_EQ(lt->settings.rof, 2.0f);
  EXPECT_EQ(lt->settings.damage, 7.0f);
  EXPECT_EQ(lt->settings.fxScale, 1.0f);  // "x" kept the default
  EXPECT_EQ(lt->settings.sound, "s.wav");
  // The fire timer's period goes on where it was.
  EXPECT_EQ(lt->fireTimer.expired, kept.fireTimer.expired);
  EXPECT_EQ(lt->fireTimer.start, kept.fireTimer.start);
  EXPECT_EQ(lt->fireTimer.duration, 0.5f);
  // The loaded ones go on stepping.
  Step(2);
  EXPECT_NE(lm->state, CMissileOBehavior::New);
}

TEST_F(ObjectBehaviorTest, DamagedBlockIsRefusedAndTheBehaviorsStay) {
  Missile(Vec3(0, 0, 3000), "wait=\"1\"");
  Turret("rof=\"1\"");
  std::ostringstream out;
  ASSERT_TRUE(Behaviors().Save(out));
  const std::string good = out.str();
  std::string badKind = good, badFlag = good, nan = good;
  badKind[4] = 7;
  nan[8] = nan[9] = char(0xFF), nan[10] = char(0xFF), nan[11] = char(0x7F);  // the first position value
  std::vector<std::string> damaged = {good.substr(0, good.size() - 1), good + "x", badKind, nan};
  for (const std::string& bytes : damaged) {
    std::istringstream in(bytes);
    EXPECT_FALSE(Behaviors().Load(in));
    EXPECT_EQ(Behaviors().Behaviors().size(), 2u);
  }
  std::istringstream in(good);
  EXPECT_TRUE(Behaviors().Load(in));
  EXPECT_EQ(Behaviors().Behaviors().size(), 2u);
}

TEST(SafeDataPathTest, KeepsNamesInsideTheGameFolder) {
  const struct {
    const char* name;
    bool safe;
  } cases[] = {{"scripts/objects/demo_turret.xml", true}, {"a..b/c.xml", true}, {"../x.xml", false},
               {"scripts/../../x", false}, {"/etc/passwd", false}, {"c:/x", false}, {"a\\..\\b", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(SafeDataPath(c.name), c.safe) << c.name;
}

}  // namespace
}  // namespace entitytest
