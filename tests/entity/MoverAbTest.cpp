// The movers of entities over a floor box of a real physics scene: arming and
// falling, the placement rule, distance culling, the speed modes, crouching
// under a low box, fall damage, zones and pushes between controllers; the
// inventory's rolls and the carry ability's choice of bodies and throw.
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/CarryAb.h"
#include "Entity/Ability/InventoryAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RagdollAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Misc/Console.h"
#include "Misc/ConfigNode.h"
#include "Misc/HeroJumpReset.h"
#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysX.h"
#include "Render/Camera.h"
#include "Hero/HeroController.h"
#include "load3d/PropertyZone.h"
#include "persons/NakModel.h"
#include "tests/ScopedServices.h"
#include "tests/entity/EntityFixture.h"

namespace entitytest {
namespace {

constexpr float kDt = 1.0f / 50.0f;

class MoverTest : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    PhysicsAvailable = 1;
    physics_ = std::make_unique<Physics>();
    ASSERT_NE(physics_->m_scene, nullptr);
    Box(NxVec3(0, -0.5f, 0), NxVec3(50, 0.5f, 50), PSG_STATIC, PAG_TERRAIN);  // floor top at y 0
    g_App.app.actionDown = [this](int a) { return held.count(a) != 0; };
    g_App.app.actionPressed = [this](int a) { return pressed.count(a) != 0; };
    g_App.hero.heroSlowTime = [this] { return slowTime; };
    GetGameClock()->frameDelta = kDt;
    g_ViewAngles = ViewAnglesState();
    savedDistance_ = AiDebugDistance;
    savedSpeed_ = GameSpeedPercent;
    GameSpeedPercent = 100;
  }
  void TearDown() override {
    EntityTest::TearDown();
    physics_.reset();
    AiDebugDistance = savedDistance_;
    GameSpeedPercent = savedSpeed_;
    DisableHeroControls = 0;
    ReleaseGameClock();
    g_Hero = HeroMoveState();
  }
  NxActor* Box(const NxVec3& centre, const NxVec3& half, int shapeGroup, int actorGroup, float mass = 0) {
    NxBoxShapeDesc shape;
    shape.dimensions = half;
    shape.group = NxCollisionGroup(shapeGroup);
    NxBodyDesc body;
    body.mass = mass;
    NxActorDesc desc;
    desc.shapes.push_back(&shape);
    desc.globalPose.t = centre;
    desc.group = NxActorGroup(actorGroup);
    if (mass > 0) desc.body = &body;
    return physics_->m_scene->createActor(desc);
  }
  // An AI person (type 10) and the hero, both with descriptions holding `rpg`
  // (attributes of "RpgAb"); the movers' controllers made.
  CEntityManager& Level(const Vec3& npcAt, const Vec3& heroAt, const std::string& rpg = "") {
    TestDir::Write("persons/a.xml", "<entity group=\"1\"><RpgAb " + rpg + "/></entity>");
    TestDir::Write("persons/mhero.xml", "<entity group=\"0\"><RpgAb " + rpg + "/></entity>");
    auto npc = MakePerson("persons/a.per", 10);
    npc->position = npcAt;
    npc_ = Add(std::move(npc));
    auto hero = MakePerson("persons/hero.per", 1);
    hero->position = heroAt;
    hero_ = Add(std::move(hero));
    return Make(hero_);
  }
  void Step() {
    physics_->m_scene->simulate(kDt);
    physics_->m_scene->flushStream();
    physics_->m_scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
  }
  CMoverAb* Mover(int32_t i) { return manager_->GetEntity(i)->Ability<CMoverAb>(SLOT_MOVER); }
  Person* Pers(int32_t i) { return manager_->GetEntity(i)->GetPers(); }
  // Mover and post-update of every entity, `n` times.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      manager_->Update(1u << SLOT_MOVER);
      manager_->Update(1u << SLOT_MOVER_POST_UPDATE);
      pressed.clear();
    }
  }

  ScopedServices services_;
  std::set<int> held, pressed;
  bool slowTime = false;
  std::unique_ptr<Physics> physics_;
  int32_t npc_ = -1, hero_ = -1;
  float savedDistance_ = 0;
  int32_t savedSpeed_ = 100;
};

TEST_F(MoverTest, NewEntityArmsFirstThenFallsToTheFloorAndTheCentreFollowsTheFeetRule) {
  Level(Vec3(100, 200, 100), Vec3(0, 0, 0), "CC_HeightOverSurface=\"0.05\"");
  CMoverAb* m = Mover(npc_);
  ASSERT_NE(m->controller, nullptr);
  // Centre = feet x 0.01 + (h / 2 + skin + r) with the defaults 0.5, 0.2, 0.3.
  const NxExtendedVec3 start = m->controller->getPosition();
  EXPECT_NEAR(start.y, 2.0 + 0.25 + 0.2 + 0.3, 1e-5);
  EXPECT_NEAR(start.x, 1.0, 1e-5);
  Frames(1);
  EXPECT_EQ(m->controller->getPosition().y, start.y);  // arming only
  EXPECT_FLOAT_EQ(Pers(npc_)->position.y, 200.0f);
  Frames(1);
  EXPECT_LT(m->controller->getPosition().y, start.y);
  Frames(200);
  // Landed: the post-update writes the feet plus "CC_HeightOverSurface".
  EXPECT_NEAR(Pers(npc_)->position.y, 5.0f, 3.0f);
  EXPECT_TRUE(m->grounded);
}

TEST_F(MoverTest, BeyondTheAiDistanceNothingMoves) {
  Level(Vec3(3000, 200, 0), Vec3(0, 0, 0));
  AiDebugDistance = 10;  // 1000 world units
  const double y = Mover(npc_)->controller->getPosition().y;
  Frames(20);
  EXPECT_EQ(Mover(npc_)->controller->getPosition().y, y);
  AiDebugDistance = 100;
  Frames(5);
  EXPECT_LT(Mover(npc_)->controller->getPosition().y, y);
}

TEST_F(MoverTest, SpeedModesFollowTheirOrder) {
  Level(Vec3(500, 0, 0), Vec3(0, 0, 0));
  CEntity* player = manager_->GetEntity(hero_);
  CMoverAb* m = Mover(hero_);
  struct Case {
    bool ladder, water, crouched, run, sneak, slow;
    int mode;
    const char* forward;
  } cases[] = {
      {true, true, true, true, true, false, 4, "PL_FwdSpeedLadder"},
      {false, true, true, true, true, false, 6, "PL_WaterSpeed"},
      {false, false, true, true, true, false, 0, "PL_FwdSpeedCrouch"},
      {false, false, false, true, true, false, 2, "PL_FwdSpeedRun"},
      {false, false, false, false, true, false, 3, "PL_FwdSpeedSneak"},
      {false, false, false, false, false, false, 1, "PL_FwdSpeed"},
      {true, false, false, false, false, true, 5, "PL_FwdSpeedSlowMode"},
  };
  for (const Case& c : cases) {
    m->onLadder = c.ladder;
    m->inWater = c.water;
    m->stance = c.crouched ? 0 : 1;
    held.clear();
    if (c.run) held.insert(35);
    if (c.sneak) held.insert(43);
    slowTime = c.slow;
    EXPECT_EQ(MoveSpeedMode(player), c.mode) << c.forward;
    EXPECT_FLOAT_EQ(GetMoveSpeed(player, 0), RpgValue(m->Rpg(), c.forward)) << c.forward;
  }
  // Water has no backward or sideways speed; an unknown axis none at all.
  m->onLadder = false;
  m->inWater = true;
  slowTime = false;
  EXPECT_EQ(GetMoveSpeed(player, 1), 0.0f);
  EXPECT_EQ(GetMoveSpeed(player, 3), 0.0f);
  // Without stamina the run key walks.
  m->inWater = false;
  m->stance = 1;
  held = {35};
  player->Ability<CRpgAb>(SLOT_RPG)->SetParamFloat(RPG_STAMINA, 0);
  EXPECT_EQ(MoveSpeedMode(player), 1);
}

TEST_F(MoverTest, ForwardHeldOneSecondMovesThePlayerItsForwardSpeed) {
  Level(Vec3(4000, 0, 0), Vec3(0, 0, 0));
  CMoverAb* m = Mover(hero_);
  Frames(10);
  const NxExtendedVec3 before = m->controller->getPosition();
  held = {0};
  g_ViewAngles.viewYaw = 0;
  Frames(50);
  const double moved = m->controller->getPosition().z - before.z;
  EXPECT_NEAR(moved, RpgValue(m->Rpg(), "PL_FwdSpeed"), 0.05 * RpgValue(m->Rpg(), "PL_FwdSpeed"));
  EXPECT_NEAR(g_Hero.position.z, float(m->controller->getPosition().z * 100.0), 0.01f);
}

TEST_F(MoverTest, CrouchShrinksWithTheBottomFixedAndALowBoxKeepsThePlayerDown) {
  Level(Vec3(4000, 0, 0), Vec3(0, 0, 0), "CC_CapHeight=\"1.2\" PL_ResizeHeight=\"0.4\"");
  CMoverAb* m = Mover(hero_);
  Frames(20);
  auto bottom = [&] { return m->controller->getPosition().y - m->Capsule()->getHeight() / 2; };
  const double floor = bottom();
  held = {4};
  Frames(5);
  // One step a frame at 1.5 m/s.
  EXPECT_NEAR(m->Capsule()->getHeight(), 1.2f - 5 * 1.5f * kDt, 1e-4);
  EXPECT_NEAR(bottom(), floor, 0.02);
  EXPECT_EQ(m->stance, 2);
  Frames(40);
  EXPECT_FLOAT_EQ(m->Capsule()->getHeight(), 0.4f);
  EXPECT_EQ(m->stance, 0);
  EXPECT_FLOAT_EQ(m->GetCrouchRatio(), 0.0f);
  // A low box over the head: releasing crouch keeps the player crouched.
  const NxExtendedVec3 at = m->controller->getPosition();
  NxActor* lid = Box(NxVec3(float(at.x), 1.5f, float(at.z)), NxVec3(1, 0.05f, 1), PSG_STATIC, PAG_STATIC_MODEL);
  held.clear();
  Frames(20);
  EXPECT_EQ(m->stance, 0);
  physics_->m_scene->releaseActor(*lid);
  Frames(40);
  EXPECT_EQ(m->stance, 1);
  EXPECT_FLOAT_EQ(m->Capsule()->getHeight(), 1.2f);
  // The hero's box follows the capsule: (skin + radius) wide, as tall as it.
  const float w = (0.2f + 0.3f) * 100.0f;
  for (const Vec3& box : {Vec3(g_Hero.boxMax), Pers(hero_)->boxMax})
    EXPECT_NEAR(box.Distance(Vec3(w, 2 * w + 120.0f, w)), 0.0f, 1e-3f);
  EXPECT_NEAR(Vec3(g_Hero.boxMin).Distance(Vec3(-w, 0, -w)), 0.0f, 1e-3f);
}

TEST_F(MoverTest, AHardLandingHurtsTheEntityThatFellOnce) {
  Level(Vec3(500, 300, 0), Vec3(0, 0, 0), "PH_FallDamageVelocity=\"-5\"");
  physics_->m_gravity = Vec3(0, -8, 0);
  std::vector<float> amounts;
  RecordingBrain* brain = Brain(npc_);
  brain->onEvent = [&](CEvent* e) {
    if (e->type == EVENT_DAMAGE) amounts.push_back(static_cast<CDamageEvent*>(e)->desc.amount);
  };
  RecordingBrain* heroBrain = Brain(hero_);
  for (int i = 0; i < 100; ++i) {
    Frames(1);
    CEventDispatcher::Get().Dispatch();
  }
  ASSERT_EQ(amounts.size(), 1u);
  EXPECT_NEAR(amounts[0], 30.0f, 0.5f);
  for (int32_t type : heroBrain->seen) EXPECT_NE(type, EVENT_DAMAGE);
}

TEST_F(MoverTest, JumpStartsOnlyOnTheGroundAndNotInWater) {
  Level(Vec3(4000, 0, 0), Vec3(0, 0, 0));
  CMoverAb* m = Mover(hero_);
  Frames(20);
  const double ground = m->controller->getPosition().y;
  pressed = {5};
  Frames(1);
  EXPECT_TRUE(m->jump.active);
  Frames(5);
  EXPECT_GT(m->controller->getPosition().y, ground);
  const float started = m->jump.elapsed;
  pressed = {5};
  Frames(1);
  EXPECT_GT(m->jump.elapsed, started);  // the same jump goes on
  Frames(100);
  EXPECT_FALSE(m->jump.active);
  // In water the jump key does nothing.
  PropertyZone water;
  m->SetWaterMode(1, &water, 100);
  pressed = {5};
  Frames(1);
  EXPECT_FALSE(m->jump.active);
}

TEST_F(MoverTest, ZonesPushAndHurtAndLaddersOnlyTakeThePlayer) {
  Level(Vec3(500, 0, 0), Vec3(0, 0, 0));
  CMoverAb* npc = Mover(npc_);
  NxShape& npcShape = *npc->controller->getActor()->getShapes()[0];
  PropertyZone zone;
  zone.active = 1;
  zone.pushDirection = D3DXVECTOR3(0, 0, 2);
  zone.pushStrength = 3;
  zone.value = 500;
  NxActor* trigger = Box(NxVec3(0, 10, 0), NxVec3(1, 1, 1), PSG_ZONE, PAG_GRAVITY);
  trigger->userData = &zone;
  NxShape& zoneShape = *trigger->getShapes()[0];
  PushZoneTrigger(zoneShape, npcShape, NX_TRIGGER_ON_STAY);
  EXPECT_NEAR(npc->externalDisplacement.z, kDt * 3, 1e-6);
  EXPECT_EQ(npc->externalDisplacement.x, 0.0f);
  zone.pushDirection = D3DXVECTOR3(0, 0, 0);
  PushZoneTrigger(zoneShape, npcShape, NX_TRIGGER_ON_STAY);
  EXPECT_NEAR(npc->externalDisplacement.z, kDt * 3, 1e-6);

  std::vector<float> amounts;
  Brain(npc_)->onEvent = [&](CEvent* e) {
    if (e->type == EVENT_DAMAGE) amounts.push_back(static_cast<CDamageEvent*>(e)->desc.amount);
  };
  for (NxTriggerFlag f : {NX_TRIGGER_ON_ENTER, NX_TRIGGER_ON_STAY, NX_TRIGGER_ON_LEAVE})
    DamageZoneTrigger(zoneShape, npcShape, f);
  zone.active = 0;
  DamageZoneTrigger(zoneShape, npcShape, NX_TRIGGER_ON_STAY);
  CEventDispatcher::Get().Dispatch();
  ASSERT_EQ(amounts.size(), 3u);
  for (float a : amounts) EXPECT_NEAR(a, kDt * 500 * 0.01f, 1e-6);

  zone.active = 1;
  LadderZoneTrigger(zoneShape, npcShape, NX_TRIGGER_ON_ENTER);
  EXPECT_FALSE(npc->onLadder);
  CMoverAb* hero = Mover(hero_);
  NxShape& heroShape = *hero->controller->getActor()->getShapes()[0];
  LadderZoneTrigger(zoneShape, heroShape, NX_TRIGGER_ON_ENTER);
  EXPECT_TRUE(hero->IsOnLadder());
  EXPECT_EQ(DisableHeroControls, 1);
  zone.active = 0;
  LadderZoneTrigger(zoneShape, heroShape, NX_TRIGGER_ON_STAY);
  EXPECT_FALSE(hero->onLadder);
  EXPECT_EQ(DisableHeroControls, 0);
}

TEST_F(MoverTest, AControllerIsShovedTwiceAFrameAtMostAndBodiesArePushed) {
  Level(Vec3(500, 0, 0), Vec3(0, 0, 0));
  CMoverAb* npc = Mover(npc_);
  CMoverAb* hero = Mover(hero_);
  NxControllersHit hit;
  hit.controller = hero->controller;
  hit.other = npc->controller;
  const double x0 = npc->controller->getPosition().x;
  EXPECT_EQ(MoverHitReportInstance->onControllerHit(hit), NX_ACTION_PUSH);
  const double x1 = npc->controller->getPosition().x;
  EXPECT_NEAR(x1 - x0, kDt, 1e-4);  // straight away at 1 m/s
  EXPECT_EQ(MoverHitReportInstance->onControllerHit(hit), NX_ACTION_PUSH);
  EXPECT_EQ(MoverHitReportInstance->onControllerHit(hit), NX_ACTION_NONE);
  EXPECT_NEAR(npc->controller->getPosition().x - x1, kDt, 1e-4);

  // Walking into a body pushes it along the walk with "PH_PushForce".
  NxActor* crate = Box(NxVec3(20, 5, 0), NxVec3(0.5f, 0.5f, 0.5f), PSG_DYNAMIC, PAG_DYNAMIC_BODY, 35);
  NxControllerShapeHit touch;
  touch.controller = hero->controller;
  touch.shape = crate->getShapes()[0];
  touch.worldNormal = NxVec3(-1, 0, 0);
  touch.dir = NxVec3(1, 0, 0);
  MoverHitReportInstance->onShapeHit(touch);
  Step();
  EXPECT_GT(crate->getLinearVelocity().x, 0.1f);
  EXPECT_NEAR(crate->getLinearVelocity().z, 0.0f, 1e-2f) << "along the walk";
}

// While the hero has his ability set, its movement hook moves the player (the
// mover hands it the mode's three speeds and takes its step and its jump and
// crouch flags); no other mover asks it, and without the set (the hook answers
// false) the player's keys move him by the mover's own rules. A body the
// player runs into is handed to the set's push as well, a body an NPC runs
// into is not.
TEST_F(MoverTest, TheHerosAbilitySetMovesThePlayerAndPushesWhatHeRunsInto) {
  Level(Vec3(500, 0, 0), Vec3(0, 0, 0));
  CMoverAb* hero = Mover(hero_);
  CMoverAb* npc = Mover(npc_);
  Frames(10);
  bool hasSet = true;
  int calls = 0;
  D3DXVECTOR3 speeds(0, 0, 0);
  uint8_t answerFlags[3] = {0, 0, 0};
  g_App.hero.heroMoveHook = [&](const D3DXVECTOR3& s, D3DXVECTOR3* step, uint8_t* flags) {
    if (!hasSet) return false;
    ++calls;
    speeds = s;
    *step = D3DXVECTOR3(0, -0.2f, 0.04f);  // 4 cm a frame along +z, pressed to the floor
    std::copy(answerFlags, answerFlags + 3, flags);
    return true;
  };
  const NxExtendedVec3 before = hero->controller->getPosition();
  const NxExtendedVec3 npcBefore = npc->controller->getPosition();
  Frames(25);  // no key held: only the hook moves him
  EXPECT_EQ(calls, 25) << "once a frame, for the player only";
  EXPECT_NEAR(hero->controller->getPosition().z - before.z, 1.0, 0.02);
  EXPECT_NEAR(npc->controller->getPosition().z, npcBefore.z, 1e-3) << "the NPC keeps its own source";
  EXPECT_FLOAT_EQ(speeds.x, RpgValue(hero->Rpg(), "PL_FwdSpeed"));
  EXPECT_FLOAT_EQ(speeds.y, RpgValue(hero->Rpg(), "PL_BkwSpeed"));
  EXPECT_FLOAT_EQ(speeds.z, RpgValue(hero->Rpg(), "PL_StrafeSpeed"));
  // The third flag is the crouch (the first, fly, is not).
  answerFlags[0] = 1;
  Frames(5);
  EXPECT_EQ(hero->stance, 1);
  answerFlags[0] = 0;
  answerFlags[2] = 1;
  Frames(5);
  EXPECT_LT(hero->GetCrouchRatio(), 1.0f);
  answerFlags[2] = 0;
  Frames(60);
  EXPECT_EQ(hero->stance, 1);

  // Without the set the keys move him at "PL_FwdSpeed".
  hasSet = false;
  const NxExtendedVec3 keysFrom = hero->controller->getPosition();
  held = {0};
  Frames(50);
  held.clear();
  EXPECT_NEAR(hero->controller->getPosition().z - keysFrom.z, RpgValue(hero->Rpg(), "PL_FwdSpeed"),
              0.05 * RpgValue(hero->Rpg(), "PL_FwdSpeed"));

  // The set's push: the player's touch of a body, not the NPC's.
  std::vector<std::pair<NxActor*, D3DXVECTOR3>> pushes;
  g_App.hero.heroHitHook = [&](NxActor* a, const D3DXVECTOR3& d, const D3DXVECTOR3&) { pushes.emplace_back(a, d); };
  NxActor* crate = Box(NxVec3(20, 5, 0), NxVec3(0.5f, 0.5f, 0.5f), PSG_DYNAMIC, PAG_DYNAMIC_BODY, 35);
  NxControllerShapeHit touch;
  touch.shape = crate->getShapes()[0];
  touch.worldNormal = NxVec3(-1, 0, 0);
  touch.dir = NxVec3(1, 0, 0);
  touch.controller = npc->controller;
  MoverHitReportInstance->onShapeHit(touch);
  EXPECT_TRUE(pushes.empty());
  touch.controller = hero->controller;
  MoverHitReportInstance->onShapeHit(touch);
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].first, crate);
  EXPECT_NEAR(pushes[0].second.x, 1.0f, 1e-5f);
  // Standing on a body presses it and is no push.
  touch.worldNormal = NxVec3(0, 1, 0);
  MoverHitReportInstance->onShapeHit(touch);
  EXPECT_EQ(pushes.size(), 1u);
}

// A kinematic level body of group 2 with one box shape that keeps its pose of
// one step ago, as an animated level object's shapes do.
struct MovingObject {
  NxActor* actor = nullptr;
  BoneShapeRecord record;
  GameObject owner;
  NxShape& Shape() const { return *actor->getShapes()[0]; }
  // Moves the body by `step` (metres) over `dt`, remembering where it was.
  void Move(const NxVec3& step, float dt) {
    record.previousPose = Shape().getGlobalPose();
    record.frameTime = dt;
    actor->moveGlobalPosition(actor->getGlobalPosition() + step);
  }
};

TEST_F(MoverTest, AMovingObjectsTriggerCarriesTheControllerAlongItsStepAndMayKill) {
  Level(Vec3(500, 0, 0), Vec3(0, 0, 0));
  CMoverAb* npc = Mover(npc_);
  EXPECT_EQ(physics_->m_triggerReport.handlers[PAG_DYNAMIC_BODY * kPhysActorGroups + PAG_CONTROLLER],
            &MovingPlatformTrigger);
  // The death request reaches the person's entity (its recording brain takes it).
  int32_t killed = -1;
  Brain(npc_, 100, true)->onEvent = [&](CEvent* e) {
    if (e->type == EVENT_DEATH_REQUEST && e->target) killed = e->target->GetPersIndex();
  };
  NxShape& npcShape = *npc->controller->getActor()->getShapes()[0];
  struct Case {
    NxVec3 step;
    bool kills;
    bool carries;
  } cases[] = {
      {NxVec3(0.1f, 0, 0), false, true},
      {NxVec3(0, 0.05f, -0.1f), true, true},
      {NxVec3(0.000001f, 0, 0), true, false},  // below 0.01 m/s: no ride, no kill
  };
  for (const Case& c : cases) {
    MovingObject object;
    object.actor = Box(NxVec3(5, 0.5f, 0), NxVec3(1, 1, 1), PSG_DYNAMIC, PAG_DYNAMIC_BODY, 10);
    object.actor->raiseBodyFlag(NX_BF_KINEMATIC);
    object.actor->userData = &object.owner;
    object.Shape().userData = &object.record;
    object.owner.flag = c.kills ? 1 : 0;
    object.Move(c.step, kDt);
    Step();
    npc->externalDisplacement = Vec3(0, 0, 0);
    npc->carriedByObject = false;
    killed = -1;
    MovingPlatformTrigger(object.Shape(), npcShape, NX_TRIGGER_ON_STAY);
    CEventDispatcher::Get().Dispatch();
    EXPECT_EQ(npc->carriedByObject, c.carries);
    const Vec3 expected = c.carries ? Vec3(c.step.x, c.step.y, c.step.z) * 1.1f : Vec3(0, 0, 0);
    EXPECT_NEAR(npc->externalDisplacement.Distance(expected), 0.0f, 1e-5f);
    EXPECT_EQ(killed, c.carries && c.kills ? npc_ : -1);
    object.Shape().userData = nullptr;
    physics_->m_scene->releaseActor(*object.actor);
  }
  // The carried move takes the object's displacement alone: the root motion
  // of the frame is dropped.
  Frames(2);
  npc->externalDisplacement = Vec3(0.2f, 0, 0);
  npc->carriedByObject = true;
  manager_->GetEntity(npc_)->Ability<CAnimationAb>(SLOT_ANIMATION)->rootMotion = Vec3(0, 0, 50);
  const NxExtendedVec3 before = npc->controller->getPosition();
  Frames(1);
  EXPECT_NEAR(npc->controller->getPosition().x - before.x, 0.2, 1e-4);
  EXPECT_NEAR(npc->controller->getPosition().z, before.z, 1e-4);
  EXPECT_FALSE(npc->carriedByObject);
}

TEST_F(MoverTest, AControllerStandingOnAnAnimatedShapeRidesItOncePerMove) {
  Level(Vec3(500, 30, 0), Vec3(0, 0, 0));
  MovingObject platform;
  platform.actor = Box(NxVec3(5, 0.1f, 0), NxVec3(2, 0.1f, 2), PSG_DYNAMIC, PAG_DYNAMIC_BODY, 10);
  platform.actor->raiseBodyFlag(NX_BF_KINEMATIC);
  platform.actor->userData = &platform.owner;
  platform.Shape().userData = &platform.record;
  CMoverAb* npc = Mover(npc_);
  // A shape that has not stepped yet (its record's identity pose) moves nothing.
  Frames(30);
  ASSERT_TRUE(npc->grounded);
  EXPECT_NEAR(npc->controller->getPosition().x, 5.0, 1e-3);
  const double x0 = npc->controller->getPosition().x;
  for (int i = 0; i < 25; ++i) {
    platform.Move(NxVec3(0.02f, 0, 0), kDt);
    Step();
    Frames(1);
  }
  // 0.5 m in 25 steps; a ride is one frame behind the platform.
  EXPECT_NEAR(npc->controller->getPosition().x - x0, 0.5, 0.05);
  // Touching the same shape twice in one move adds its step once.
  npc->externalDisplacement = Vec3(0, 0, 0);
  npc->riddenShape = nullptr;
  NxControllerShapeHit hit;
  hit.controller = npc->controller;
  hit.shape = &platform.Shape();
  hit.worldNormal = NxVec3(0, 1, 0);
  platform.Move(NxVec3(0.02f, 0, 0), kDt);
  Step();
  MoverHitReportInstance->onShapeHit(hit);
  MoverHitReportInstance->onShapeHit(hit);
  EXPECT_NEAR(npc->externalDisplacement.x, 0.02f, 1e-5f);
  platform.Shape().userData = nullptr;
}

TEST_F(MoverTest, RammingAtFlashSpeedHurtsOnlyOthersAheadInAMultiplayerGame) {
  Level(Vec3(100, 0, 0), Vec3(0, 0, 0));
  Frames(2);
  CMoverAb* hero = Mover(hero_);
  CMoverAb* npc = Mover(npc_);
  bool multiplayer = true;
  g_App.network.multiplayerRunning = [&] { return multiplayer; };
  static bool flash = true;
  // The hero's ability set answers through its service (ability 1, the flash speed).
  g_App.hero.heroAbilityActive = [](int32_t id) { return id == 1 && flash; };
  std::vector<CDamageEvent> blows;
  Brain(npc_)->onEvent = [&](CEvent* e) {
    if (e->type == EVENT_DAMAGE) blows.push_back(*static_cast<CDamageEvent*>(e));
  };
  struct Case {
    bool multiplayer, flash, sameGroup;
    Vec3 motion;
    bool hurts;
  } cases[] = {
      {true, true, false, Vec3(0.2f, 0, 0), true},
      {false, true, false, Vec3(0.2f, 0, 0), false},
      {true, false, false, Vec3(0.2f, 0, 0), false},
      {true, true, true, Vec3(0.2f, 0, 0), false},
      {true, true, false, Vec3(-0.2f, 0, 0), false},  // running away
      {true, true, false, Vec3(0.05f, 0, 0), false},  // too slow
  };
  const int32_t npcGroup = manager_->GetEntity(npc_)->hostilityGroup;
  for (const Case& c : cases) {
    multiplayer = c.multiplayer;
    flash = c.flash;
    manager_->GetEntity(npc_)->hostilityGroup = c.sameGroup ? manager_->GetEntity(hero_)->hostilityGroup : npcGroup;
    hero->lastHorizontal = c.motion;
    npc->pushesThisFrame = 0;
    blows.clear();
    const double y0 = npc->controller->getPosition().y;
    NxControllersHit hit;
    hit.controller = hero->controller;
    hit.other = npc->controller;
    MoverHitReportInstance->onControllerHit(hit);
    CEventDispatcher::Get().Dispatch();
    ASSERT_EQ(blows.size(), c.hurts ? 1u : 0u) << c.multiplayer << c.flash << c.sameGroup << c.motion.x;
    if (!c.hurts) continue;
    const CDamageEvent& blow = blows[0];
    EXPECT_FLOAT_EQ(blow.desc.amount, 5.0f);
    EXPECT_EQ(blow.desc.kind, 2);
    EXPECT_EQ(blow.sender, manager_->GetEntity(hero_));
    EXPECT_NEAR(blow.desc.direction.Length(), 1.0f, 1e-5f);
    EXPECT_GT(blow.desc.direction.x, 0.0f);
    EXPECT_GT(blow.desc.direction.y, 0.0f);
    EXPECT_GT(blow.desc.impulse, 1.0f);
    // The shove that follows lifts the rammed controller.
    EXPECT_GT(npc->controller->getPosition().y, y0);
  }
}

TEST_F(MoverTest, AttachingAtThePresentPlaceKeepsThePlayerWhereHeIsOnTheTurningShape) {
  Level(Vec3(500, 0, 0), Vec3(0, 0, 0));
  CMoverAb* hero = Mover(hero_);
  Frames(5);
  NxActor* wheel = Box(NxVec3(2, 0.5f, 1), NxVec3(0.5f, 0.5f, 0.5f), PSG_DYNAMIC, PAG_DYNAMIC_BODY, 10);
  wheel->raiseBodyFlag(NX_BF_KINEMATIC);
  NxMat33 turn;
  turn.rotY(0.5f);
  wheel->setGlobalOrientation(turn);
  EXPECT_FALSE(hero->AttachAtCurrentPosition(wheel, 1, 0));
  EXPECT_FALSE(Mover(npc_)->AttachAtCurrentPosition(wheel, 0, 0));  // the player only
  const NxExtendedVec3 at = hero->controller->getPosition();
  ASSERT_TRUE(hero->AttachAtCurrentPosition(wheel, 0, 3));
  EXPECT_EQ(hero->attachedObjectIndex, 3);
  // The anchor is the centre in the shape's frame: the player does not jump.
  Frames(1);
  const NxExtendedVec3 still = hero->controller->getPosition();
  EXPECT_NEAR(still.x, at.x, 1e-4);
  EXPECT_NEAR(still.y, at.y, 1e-4);
  EXPECT_NEAR(still.z, at.z, 1e-4);
  // A quarter turn about the shape's centre carries him round it.
  turn.rotY(0.5f + 1.5707964f);
  wheel->setGlobalOrientation(turn);
  Frames(1);
  const NxExtendedVec3 turned = hero->controller->getPosition();
  EXPECT_NEAR(turned.x - 2, at.z - 1, 1e-3);
  EXPECT_NEAR(turned.z - 1, -(at.x - 2), 1e-3);
  EXPECT_NEAR(turned.y, at.y, 1e-4);
}

TEST_F(MoverTest, InventoryRollsCountAndChance) {
  TestDir::Write("inv.xml",
                 "<entity><InventoryAb Rifle=\"3 100\" never=\"1 0\" single=\"5\" none=\"0 100\"/></entity>");
  std::unique_ptr<ConfigNode> root(LoadXmlConfig("inv.xml"));
  ASSERT_NE(root, nullptr);
  CInventoryAb inventory;
  inventory.Load(root.get());
  ASSERT_EQ(inventory.items.size(), 4u);
  Level(Vec3(500, 0, 0), Vec3(0, 0, 0));
  inventory.SetEntity(manager_->GetEntity(npc_));
  std::vector<std::string> asked;
  int placed = 0;
  g_App.tools.toolIdByName = [&](const std::string& n) {
    asked.push_back(n);
    return 7;
  };
  g_App.tools.placeTool = [&](int32_t id, const D3DXVECTOR3&, const D3DXVECTOR3& scale) {
    EXPECT_EQ(id, 7);
    EXPECT_EQ(scale.x, 100.0f);
    ++placed;
  };
  inventory.DropItems();
  EXPECT_EQ(placed, 3);
  for (const std::string& n : asked) EXPECT_EQ(n, "rifle");
  inventory.DropItems();  // dropping keeps the list
  EXPECT_EQ(placed, 6);
}

TEST_F(MoverTest, CarryTakesOnlyLightFreeBodiesAndThrowsByCharge) {
  Level(Vec3(500, 0, 0), Vec3(0, 0, 0));
  auto* carry = manager_->GetEntity(hero_)->Ability<CPlayerCarryAb>(SLOT_CARRY);
  ASSERT_NE(carry, nullptr);
  g_NakModels.models.resize(4);
  GameObject links[4];
  struct Case {
    float mass;
    bool kinematic;
    bool grabbed;
  } cases[] = {{20, false, false}, {50, false, false}, {35, true, false}, {35, false, true}};
  g_Camera.eye = D3DXVECTOR3(0, 100, -1000);
  g_Camera.target = D3DXVECTOR3(0, 100, 0);
  int index = 0;
  for (const Case& c : cases) {
    NxActor* body = Box(NxVec3(0, 1, -9), NxVec3(0.3f, 0.3f, 0.3f), PSG_DYNAMIC, PAG_DYNAMIC_BODY, c.mass);
    GameObject& link = links[index];
    link.header.kind = GOK_NAK_MODEL;
    link.header.objectIndex = index;
    body->userData = &link;
    if (c.kinematic) body->raiseBodyFlag(NX_BF_KINEMATIC);
    NxVec3 origin, direction;
    CPlayerCarryAb::AimRay(&origin, &direction);
    EXPECT_EQ(carry->TryGrab(origin, direction, 3.0f), c.grabbed) << c.mass;
    if (c.grabbed) {
      EXPECT_EQ(carry->carriedActor, body);
      EXPECT_TRUE(body->readBodyFlag(NX_BF_KINEMATIC));
      // Fire held past "PL_MaxThrowForceTime" (3 s): the charge stops there,
      // and the release throws with the full 300.
      carry->state = CPlayerCarryAb::CHARGE;
      held = {6};
      for (int i = 0; i < 200; ++i) carry->Update();
      EXPECT_FLOAT_EQ(carry->throwCharge, 3.0f);
      EXPECT_FLOAT_EQ(carry->GetThrowChargeRatio(), 1.0f);
      held.clear();
      carry->Update();
      EXPECT_EQ(carry->state, CPlayerCarryAb::COOL_DOWN);
      EXPECT_FALSE(body->readBodyFlag(NX_BF_KINEMATIC));
      EXPECT_EQ(carry->carriedActor, nullptr);
      Step();
      EXPECT_NEAR(body->getLinearVelocity().z, 300.0f / 35.0f, 0.5f);
    } else {
      physics_->m_scene->releaseActor(*body);
    }
    ++index;
  }
  // A held body destroyed: the hands are free at once.
  carry->state = CPlayerCarryAb::CARRY;
  carry->carriedActor = nullptr;
  DisableHeroControls = 1;
  carry->ForceRelease();
  EXPECT_EQ(carry->state, CPlayerCarryAb::IDLE);
  EXPECT_EQ(DisableHeroControls, 0);
  g_NakModels.models.clear();
}

// A carried body that belongs to a game body is let go in a fresh actor: a
// copy of the carried one at its pose, in its groups, now dynamic, that the
// game body and its placed model's link own; the carried actor leaves the
// scene. The throw moves the copy.
TEST_F(MoverTest, ACarriedGameBodyIsThrownInAFreshActor) {
  Level(Vec3(500, 0, 0), Vec3(0, 0, 0));
  auto* carry = manager_->GetEntity(hero_)->Ability<CPlayerCarryAb>(SLOT_CARRY);
  ASSERT_NE(carry, nullptr);
  g_NakModels.models.resize(1);
  physics_->m_modelBodies.resize(1);
  g_Camera.eye = D3DXVECTOR3(0, 100, -1000);
  g_Camera.target = D3DXVECTOR3(0, 100, 0);
  NxActor* carried = Box(NxVec3(0, 1, -9), NxVec3(0.3f, 0.3f, 0.3f), PSG_DYNAMIC, PAG_DYNAMIC_BODY, 35);
  auto* body = new GameDynamicBody;  // the physics object owns it from here
  physics_->m_gameDynBodies.push_back(body);
  body->gameObject()->header.kind = GOK_NAK_MODEL;  // placed model 0
  body->gameObject()->header.objectIndex = 0;
  body->bindActor(carried);
  physics_->m_modelBodies[0].actor = carried;
  NxVec3 origin, direction;
  CPlayerCarryAb::AimRay(&origin, &direction);
  ASSERT_TRUE(carry->TryGrab(origin, direction, 3.0f));
  ASSERT_EQ(carry->carriedActor, carried);
  const NxU32 actors = physics_->m_scene->getNbActors();
  const NxVec3 at = carried->getGlobalPosition();
  carry->Throw(NxVec3(0, 0, 300));
  NxActor* fresh = body->actor();
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, carried);
  EXPECT_EQ(physics_->m_scene->getNbActors(), actors) << "the copy takes the carried actor's place";
  EXPECT_EQ(physics_->m_modelBodies[0].actor, fresh);
  EXPECT_EQ(fresh->userData, body->gameObject());
  EXPECT_EQ(fresh->getGroup(), PAG_DYNAMIC_BODY);
  EXPECT_TRUE(fresh->isDynamic());
  EXPECT_FALSE(fresh->readBodyFlag(NX_BF_KINEMATIC));
  EXPECT_NEAR((fresh->getGlobalPosition() - at).magnitude(), 0.0f, 1e-4f);
  EXPECT_EQ(carry->carriedActor, nullptr);
  Step();
  EXPECT_NEAR(fresh->getLinearVelocity().z, 300.0f / 35.0f, 0.5f);
  g_NakModels.models.clear();
}

TEST_F(MoverTest, RagdollWithoutADescriptionIsRefused) {
  Level(Vec3(500, 0, 0), Vec3(0, 0, 0));
  auto* ragdoll = manager_->GetEntity(npc_)->Ability<CRagdollAb>(SLOT_RAGDOLL);
  ASSERT_NE(ragdoll, nullptr);
  ragdoll->Update();
  EXPECT_FALSE(ragdoll->built);
  EXPECT_FALSE(ragdoll->SetRagdoll(true));
  EXPECT_FALSE(ragdoll->dynamic);
}


// A switch of the hero's abilities ends the player's jump at his mover's next
// step (the AI person's mover, updated first, leaves the request alone); the
// jump key then starts a new jump in the air.
TEST_F(MoverTest, AnAbilitySwitchEndsThePlayersJumpAndHeMayJumpAgainInTheAir) {
  Level(Vec3(4000, 0, 0), Vec3(0, 0, 0));
  CMoverAb* m = Mover(hero_);
  HeroJumpResetRequest = 0;
  Frames(20);
  const double ground = m->controller->getPosition().y;
  pressed = {5};
  Frames(1);
  ASSERT_TRUE(m->jump.active);
  Frames(4);
  const float firstJump = m->jump.elapsed;
  ASSERT_GT(m->controller->getPosition().y, ground);
  HeroJumpResetRequest = 1;
  Frames(1);
  EXPECT_FALSE(m->jump.active);
  EXPECT_EQ(HeroJumpResetRequest, 0);
  ASSERT_GT(m->controller->getPosition().y, ground);
  pressed = {5};
  Frames(1);
  EXPECT_TRUE(m->jump.active);
  EXPECT_LT(m->jump.elapsed, firstJump) << "a new jump, started in the air";
  Frames(100);
  EXPECT_FALSE(m->jump.active);
}

// A person's mover and the player's, each set against a riser of 40 units
// (over the step offset of 30) with its capsule's rounded bottom touching the
// riser's edge or half a millimetre into it, walk into it in frames from a
// quarter to four times the usual length: the riser stops them on the floor.
bool WalkPlusX(CEntity*, Vec3& displacement, bool&, bool&, bool&) {
  displacement = Vec3(3.0f * GetGameClock()->frameDelta, 0, 0);
  return true;
}

TEST_F(MoverTest, ARiserAMoverStartsAgainstStopsItAtEveryFrameLength) {
  Level(Vec3(500, 0, 0), Vec3(0, 0, 0));
  // Riser faces at x 6 m before the person and at z 1.5 m before the player
  // (he walks along +z).
  Box(NxVec3(7, 0.2f, 0), NxVec3(1, 0.2f, 1), PSG_STATIC, PAG_TERRAIN);
  Box(NxVec3(0, 0.2f, 2.5f), NxVec3(1, 0.2f, 1), PSG_STATIC, PAG_TERRAIN);
  CMoverAb* person = Mover(npc_);
  CMoverAb* player = Mover(hero_);
  person->moveCallback = WalkPlusX;
  g_ViewAngles.viewYaw = 0;
  for (const float inside : {0.0f, 0.0005f})
    for (const float factor : {0.25f, 1.0f, 4.0f}) {
      SCOPED_TRACE(std::to_string(inside * 1000) + " mm inside, frames of " + std::to_string(factor) + " x 1/50 s");
      GetGameClock()->frameDelta = kDt;
      held.clear();
      person->SetPosition(Vec3(500, 0, 0));
      player->SetPosition(Vec3(0, 0, 0));
      person->moveCallback = nullptr;
      Frames(10);
      person->moveCallback = WalkPlusX;
      // Each capsule (skin 0.2) against its riser's edge, 0.4 m up below its
      // bottom sphere's centre; the box's edge is rounded by its margin of
      // 0.04 m.
      auto against = [&](CMoverAb* m, bool alongX) {
        NxCapsuleController* c = m->Capsule();
        const NxExtendedVec3 at = c->getPosition();
        constexpr double kMargin = 0.04;
        const double reach = c->getRadius() + 0.2 + kMargin - inside;
        const double over = at.y - c->getHeight() / 2 - (0.4 - kMargin);
        const double off = std::sqrt(reach * reach - over * over) - kMargin;
        c->setPosition(alongX ? NxExtendedVec3(6 - off, at.y, at.z) : NxExtendedVec3(at.x, at.y, 1.5 - off));
        return c->getPosition();
      };
      const NxExtendedVec3 personFrom = against(person, true), playerFrom = against(player, false);
      GetGameClock()->frameDelta = kDt * factor;
      held = {0};
      Frames(int(std::ceil(20 / factor)));
      EXPECT_LT(person->controller->getPosition().x, personFrom.x + 0.0005) << "the person not into the riser";
      EXPECT_NEAR(person->controller->getPosition().y, personFrom.y, 0.01) << "the person on the floor";
      EXPECT_LT(player->controller->getPosition().z, playerFrom.z + 0.0005) << "the player not into the riser";
      EXPECT_NEAR(player->controller->getPosition().y, playerFrom.y, 0.01) << "the player on the floor";
    }
}
}  // namespace
}  // namespace entitytest
