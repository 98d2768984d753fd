// The entity script functions: references that read as nil once their entity
// is gone, the answers for nil, behaviors handed over (a second move merges),
// the helicopter message for a soldier, and the door functions.
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/BattleBehaviors.h"
#include "Entity/Behavior.h"
#include "Entity/ClipBehaviors.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Misc/AIObjDoor.h"
#include "LUA/ScriptApi.h"
#include "tests/script/ScriptTestFixture.h"

// EntityScriptPersons.cpp: a hero (person 0) and soldier B (person 1,
// "guard_b.xml", at (10, 20, 30)) with a new manager each call; one placed
// model of a kind.
CEntityManager* MakeEntityScriptManager();
void ReleaseEntityScriptManager();
void PlaceOneModelOfKind(uint32_t kind);
void ClearPlacedModels();

namespace {

struct EntityScriptTest : ScriptFixture {
  void SetUp() override {
    ScriptFixture::SetUp();
    manager_ = MakeEntityScriptManager();
  }
  void TearDown() override {
    ReleaseEntityScriptManager();
    ScriptFixture::TearDown();
  }
  CEntityManager* manager_ = nullptr;
};

TEST_F(EntityScriptTest, ReferencesNilAndBehaviors) {
  EXPECT_EQ(Run("p = GetEntityPlayer() g = GetEntityByTechName('guard_b.xml') n = GetEntityByTechName('none')"), "");
  EXPECT_EQ(Num("p:GetPers()"), 0);
  EXPECT_EQ(Num("g:GetPers()"), 1);
  EXPECT_TRUE(Bool("n == nil and GetEntityByID(7) == nil"));
  // A soldier no behavior has been handed to yet has no active one (-1); once
  // its stay behavior is its default and the only one it runs, it reads 1.
  EXPECT_EQ(Num("GetEntityBehavior(g)"), -1);
  EXPECT_EQ(Run("EntityStay(g) SetAsDefaultBehavior(g)"), "");
  EXPECT_EQ(Num("GetEntityBehavior(g)"), 1);
  EXPECT_EQ(Run("SetHostilityGroup(g, 5)"), "");
  EXPECT_EQ(Num("GetHostilityGroup(g)"), 5);
  EXPECT_EQ(Num("GetEntityPosition(g).y"), 20);
  EXPECT_EQ(Num("BehaviorType.Patrol + BehaviorType.CriticalDamage"), 34);

  // nil reads as -1, 0, false and the zero vector.
  EXPECT_EQ(Num("GetHostilityGroup(nil)"), -1);
  EXPECT_EQ(Num("GetEntityBehavior(nil)"), -1);
  EXPECT_EQ(Num("GetEntityDirection(nil)"), 0);
  EXPECT_TRUE(Bool("GetEntityPosition(nil).x == 0 and GetEntityPosition(nil).z == 0"));

  // The position is a Vec3 of its own: writable, and taken by the other functions;
  // in a script's thread as in the main one; other arguments meet the binding
  // library's error.
  EXPECT_EQ(Run("v = GetEntityPosition(g) v.x = 5 w = GetEntityPosition(g)"), "");
  EXPECT_EQ(Num("v.x + w.x + w.z"), 5 + 10 + 30);
  EXPECT_EQ(Num("coroutine.wrap(function() return GetEntityPosition(g).z end)()"), 30);
  EXPECT_TRUE(Bool("GetEntityPosition(g).w == nil"));
  EXPECT_NE(Run("GetEntityPosition(5)").find("No matching overload"), std::string::npos);
  EXPECT_NE(Run("GetEntityPosition(Vec3(1, 2, 3))").find("No matching overload"), std::string::npos);
  EXPECT_NE(Run("GetEntityPosition(g, 1)").find("No matching overload"), std::string::npos);

  // Two moves: the second merges into the first.
  EXPECT_EQ(Run("EntityMove(g, Vec3(100, 0, 0), true) EntityMove(g, Vec3(200, 0, 0), false)"), "");
  CBehaviorAb* behaviors = manager_->GetEntity(1)->Ability<CBehaviorAb>(SLOT_BEHAVIOR);
  ASSERT_NE(behaviors, nullptr);
  const CBehavior* move = behaviors->GetPending() ? behaviors->GetPending() : behaviors->GetCurrent();
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(move->type, BEHAVIOR_MOVE);

  // A soldier has no helicopter behavior: the message names its person.
  EXPECT_EQ(Run("EntityHelicopterMove(g, Vec3(0, 0, 0))"), "");
  EXPECT_EQ(Count(Log(), "у entity ( 1 ) отсутствует поведение Behavior::Helicopter"), 1);

  // The player entity cannot be disabled by a script.
  EXPECT_EQ(Run("EntityEnable(p, false)"), "");
  EXPECT_TRUE(manager_->GetPlayer()->enabled);

  // A new manager (a load): the old references read as nil.
  manager_ = MakeEntityScriptManager();
  EXPECT_EQ(Num("GetHostilityGroup(g)"), -1);
  EXPECT_TRUE(Bool("GetEntityByTechName('guard_b.xml') ~= nil"));
}

TEST_F(EntityScriptTest, DoorFunctionsAddressDoorsByTheirPlacedModel) {
  PlaceOneModelOfKind(MODEL_KIND_HINGED_DOOR);
  SpecAIObjectsManager* keep = g_Game.aiObjects;
  SpecAIObjectsManager markers;
  g_Game.aiObjects = &markers;
  std::vector<SpecAIObject*> doors;
  ASSERT_TRUE(markers.FindByKind(AIOBJ_DOOR, doors));
  auto& door = *static_cast<AIObjDoor*>(doors[0]);

  EXPECT_EQ(Run("setAIDoorLock(0, true) openAIDoorLeft(0) setAIDoorOpenDistance(0, 123) "
                "setAIDoorSelfOpened(0, true) setAIDoorOpenSound(0, 'o.wav') setAIDoorCloseSound(0, 'c.wav') "
                "setAIDoorLock(5, false)"),
            "");
  EXPECT_EQ(door.state, AIObjDoor::Locked);
  EXPECT_EQ(door.Animation(), 0);  // a locked door does not open
  EXPECT_FLOAT_EQ(door.openDistance, 123);
  EXPECT_EQ(door.selfOpened, 1);
  EXPECT_EQ(door.openSound, "o.wav");
  EXPECT_EQ(door.closeSound, "c.wav");
  EXPECT_EQ(Run("setAIDoorLock(0, false) openAIDoorRight(0)"), "");
  EXPECT_EQ(door.Animation(), 3);
  EXPECT_EQ(door.state, AIObjDoor::Open);

  g_Game.aiObjects = keep;
  ClearPlacedModels();
}

}  // namespace

namespace {

// The functions that hand over animations and the investigation and battle
// behaviors, attach a brain or the player's mover, and ask whether an entity
// fires; what they do for nil and for names this build has no behavior for.
TEST_F(EntityScriptTest, AnimationsBattleAttachmentsAndFire) {
  EXPECT_EQ(Run("p = GetEntityPlayer() g = GetEntityByTechName('guard_b.xml')"), "");
  CBehaviorAb* behaviors = manager_->GetEntity(1)->Ability<CBehaviorAb>(SLOT_BEHAVIOR);
  ASSERT_NE(behaviors, nullptr);
  auto handed = [&] { return behaviors->GetPending() ? behaviors->GetPending() : behaviors->GetCurrent(); };

  const struct {
    const char* code;
    int32_t type;
  } hand[] = {{"EntityCheck(g, Vec3(1, 0, 1))", BEHAVIOR_CHECK},
              {"EntitySearch(g, Vec3(1, 0, 1))", BEHAVIOR_SEARCH},
              {"EntityPursuit(g, p)", BEHAVIOR_PURSUIT},
              {"EntityAnimation(g, 12, false)", BEHAVIOR_ANIMATION},
              {"EntityBattle(g, p)", BEHAVIOR_BATTLE}};
  for (const auto& h : hand) {
    behaviors->ClearPending();
    behaviors->ClearCurrent();
    EXPECT_EQ(Run(h.code), "") << h.code;
    ASSERT_NE(handed(), nullptr) << h.code;
    EXPECT_EQ(handed()->type, h.type) << h.code;
  }
  // A battle fires only in its firing state.
  auto* battle = new CBattleBehavior();
  behaviors->SetCurrentBehavior(battle);
  EXPECT_FALSE(Bool("IsEntityFire(g)"));
  battle->state = CBattleBehavior::FIRE;
  EXPECT_TRUE(Bool("IsEntityFire(g)"));
  EXPECT_FALSE(Bool("IsEntityFire(nil)"));

  // An instant animation replaces even a behavior that cannot be interrupted.
  behaviors->GetCurrent()->interruptible = false;
  EXPECT_EQ(Run("EntityInstantAnimation(g, 7)"), "");
  auto* clip = static_cast<const CAnimationBehavior*>(behaviors->GetCurrent());
  ASSERT_EQ(clip->type, BEHAVIOR_ANIMATION);
  EXPECT_EQ(clip->motionId, 7);
  EXPECT_EQ(clip->instant, 1);
  EXPECT_EQ(clip->applyRootMotion, 1);
  EXPECT_EQ(Run("EntityAnimation(g, 'wave')"), "");

  // One attached brain per entity; none for nil.
  EXPECT_TRUE(Bool("AttachEntityToNakModelBone(g, 0, 'Bip01', vector3(0, 10, 0), vector3(90, 0, 0))"));
  EXPECT_FALSE(Bool("AttachEntityToNakModelBone(g, 0, 'Bip01', vector3(0, 10, 0), vector3(90, 0, 0))"));
  EXPECT_FALSE(Bool("AttachEntityToNakModelBone(nil, 0, 'Bip01', vector3(0, 0, 0), vector3(0, 0, 0))"));

  // The player's mover lets go; there is no placed model 99 to ride.
  EXPECT_TRUE(Bool("EntityPlayerDetachFromActor()"));
  EXPECT_FALSE(Bool("EntityPlayerAttachToActorShape(99, 0)"));
  EXPECT_FALSE(Bool("EntityPlayerAttachToActorShape(99, 0, Vec3(0, 0, 0))"));

  // Nil hands nothing over and raises no error.
  EXPECT_EQ(Run("EntityCheck(nil, Vec3(0, 0, 0)) EntityAnimation(nil, 3) EntityInstantAnimation(nil, 3, false)"), "");
}

}  // namespace
