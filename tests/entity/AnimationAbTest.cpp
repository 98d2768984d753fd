// The animation ability: angles and turning, root motion of the figure's root
// bone (walk, a turn past 170 degrees, loops), the command windows of a playing
// descriptor, a missing descriptor; the mapping: descriptors, commands, markers
// and the inclusive command windows; the demo soldiers' descriptions over their
// clips.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behaviors.h"
#include "Entity/Misc/AnimationHelper/AnimationHelper.h"
#include "Misc/ConfigNode.h"
#include "persons/PersonMotion.h"
#include "tests/ScopedServices.h"
#include "tests/entity/AnimFigure.h"
#include "persons/HeldWeaponPlacement.h"
#include "persons/Persons.h"
#include "persons/PersAnimController.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Misc/GameConfig.h"
#include "PhysX/PhysX.h"
#include "PhysicsLevel/DynamicBody.h"
#include "Entity/Ability/AnimCommand/AnimCommand.h"
#include "generators/meshgen/DemoPerson.h"

namespace entitytest {
namespace {

constexpr float kTwoPi = 6.2831855f;

// The chunks the "script" commands ran, in order.
std::vector<std::string> g_Chunks;

struct ChunkRecorder {
  ChunkRecorder() { g_Chunks.clear(); }
  ScopedService<std::function<void(const std::string&)>> service{
      g_App.script.runScriptChunk, [](const std::string& text) { g_Chunks.push_back(text); }};
};

std::unique_ptr<ConfigNode> Xml(const std::string& text) {
  TestDir::Write("mapping.xml", text);
  return std::unique_ptr<ConfigNode>(LoadXmlConfig("mapping.xml"));
}

TEST(AnimationAngles, ShortestDeltaAndNormalize) {
  struct Case {
    float a, b, dir, out;
  } cases[] = {
      {0.1f, 6.2f, -1, 6.2f - 0.1f - kTwoPi},  // the short way back over 0
      {6.2f, 0.1f, 1, 0.1f - 6.2f + kTwoPi},
      {0.0f, 1.0f, 1, 1.0f},
      {1.0f, 0.0f, -1, -1.0f},
      {0.5f, 0.5f, -1, 0.0f},  // no difference turns -1
      {0.5f + 2 * kTwoPi, 1.5f, 1, 1.0f},  // whole turns fall away
      {-1.0f, 1.0f, 1, 2.0f},
  };
  for (const Case& c : cases) {
    float out = 99;
    EXPECT_EQ(ShortestAngleDelta(c.a, c.b, &out), c.dir) << c.a << " " << c.b;
    EXPECT_NEAR(out, c.out, 1e-5f) << c.a << " " << c.b;
    EXPECT_EQ(ShortestAngleDelta(c.a, c.b, nullptr), c.dir) << c.a << " " << c.b;
  }
  struct Norm {
    float in, out;
  } norms[] = {{-0.5f, kTwoPi - 0.5f}, {7.0f, 7.0f - kTwoPi}, {1.0f, 1.0f}, {-13.0f, -13.0f + 3 * kTwoPi}};
  for (const Norm& n : norms) {
    float a = n.in;
    NormalizeAngle(a);
    EXPECT_NEAR(a, n.out, 1e-5f) << n.in;
  }
}

TEST_F(FigureTest, TurningStepsAndLandsOnTheTarget) {
  CEntity* e = Soldier("<entity/>");
  auto* anim = e->Ability<CAnimationAb>(SLOT_ANIMATION);
  ASSERT_NE(anim, nullptr);
  Person* p = e->GetPers();
  // The direction angle the person faces, in [0, 2 pi).
  auto facing = [p] {
    float a = p->yaw + 1.5707964f;
    NormalizeAngle(a);
    return a;
  };
  anim->SetHeading(0.0f);
  EXPECT_NEAR(p->yaw, -1.5707964f, 1e-6f);
  // 90 degrees a second for 0.1 s: 9 degrees toward the target.
  anim->TurnToAngle(1.0f, 90.0f);
  EXPECT_NEAR(facing(), 9 * 0.017453292f, 1e-5f);
  // A speed that passes the target lands on it.
  anim->TurnToAngle(1.0f, 1000.0f);
  EXPECT_NEAR(facing(), 1.0f, 1e-5f);
  // The shortest way: from 1.0 toward 6.0 turns backward.
  anim->TurnToAngle(6.0f, 10.0f);
  EXPECT_NEAR(facing(), 1.0f - 0.017453292f, 1e-5f);

  p->position = Vec3(0, 0, 0);
  anim->FacePoint(Vec3(100, 0, 0));
  EXPECT_NEAR(p->yaw, 0.0f, 1e-6f);
  float out = 0;
  EXPECT_EQ(anim->GetTurnToPoint(Vec3(0, 0, 100), &out), -1.0f);
  EXPECT_NEAR(out, -1.5707964f, 1e-5f);
}

TEST_F(FigureTest, RootMotionMovesAndTurnsThePerson) {
  CEntity* e = Soldier("<entity/>");
  // Without a mover the root motion moves the person itself.
  e->DeleteAbility(SLOT_MOVER);
  auto* anim = e->Ability<CAnimationAb>(SLOT_ANIMATION);
  Person* p = e->GetPers();
  EXPECT_EQ(anim->rootBone, 1);
  EXPECT_EQ(anim->hipBone, 0);
  ASSERT_NE(anim->GetPalette(), nullptr);
  EXPECT_EQ(anim->GetPalette()->count, 2u);

  struct Case {
    const char* what;
    uint32_t motion;
    float prev, cur, yaw;
    Vec3 moved;
    float yawAfter;
  } cases[] = {
      // Forward along the facing direction: heading 0 faces +x.
      {"walk", MOTION_WALK, 2, 4, 0, Vec3(10, 0, 0), 0},
      {"walk facing +z", MOTION_WALK, 2, 4, -1.5707964f, Vec3(0, 0, 10), kTwoPi - 1.5707964f},
      // A loop: 8 to 9, then the restart frame 0 to 1.
      {"walk loop", MOTION_WALK, 8, 1, 0, Vec3(10, 0, 0), 0},
      // Frames outside the motion count as its first frame.
      {"outside", MOTION_WALK, 25, 3, 0, Vec3(15, 0, 0), 0},
      // 175 degrees in one update: no turn, but the step still moves.
      {"big turn", MOTION_TURN, 10, 11, 0, Vec3(5, 0, 0), 0},
  };
  for (const Case& c : cases) {
    p->position = Vec3(100, 40, 100);
    p->yaw = c.yaw;
    p->trackA.motion = c.motion;
    p->trackA.lastFrame = c.prev;
    p->trackA.frame = c.cur;
    anim->ApplyRootMotion();
    EXPECT_NEAR(p->position.x - 100, c.moved.x, 1e-3f) << c.what;
    EXPECT_NEAR(p->position.y - 40, c.moved.y, 1e-3f) << c.what;
    EXPECT_NEAR(p->position.z - 100, c.moved.z, 1e-3f) << c.what;
    EXPECT_NEAR(p->yaw, c.yawAfter, 1e-4f) << c.what;
  }
  // A loop whose restart frame lies past the current frame does nothing.
  p->position = Vec3(0, 0, 0);
  p->trackA.motion = MOTION_STAND;
  p->trackA.lastFrame = 20;
  p->trackA.frame = 1;
  anim->ApplyRootMotion();
  EXPECT_EQ(Vec3(p->position).Length(), 0.0f);
}

TEST_F(FigureTest, UpdateRunsTheCommandsOfThePassedFrames) {
  ChunkRecorder chunks;
  CEntity* e = Soldier(R"xml(<entity><AnimationAb><mapping><stay>
      <a id="3"><AnimCmd script1="2 PersA()" script2="3 PersB()" script3="28 PersC()" script4="30 PersD()"
                         script5="15 PersE()"/></a>
    </stay></mapping></AnimationAb></entity>)xml");
  auto* anim = e->Ability<CAnimationAb>(SLOT_ANIMATION);
  ASSERT_NE(anim->GetMapping(), nullptr);
  Person* p = e->GetPers();
  anim->PlayAnimationById(MOTION_STAND, false);
  ASSERT_NE(anim->GetCurrent(), nullptr);
  // A loop from 28 back to 3: 28 to the last frame 30, then the restart frame 2 to 3.
  p->trackA.motion = MOTION_STAND;
  p->trackA.lastFrame = 28;
  p->trackA.frame = 3;
  anim->Update();
  EXPECT_EQ(g_Chunks, (std::vector<std::string>{"PersC()", "PersD()", "PersA()", "PersB()"}));
  g_Chunks.clear();
  // Forward, and standing still.
  p->trackA.lastFrame = 10;
  p->trackA.frame = 15;
  anim->Update();
  p->trackA.lastFrame = 15;
  anim->Update();
  EXPECT_EQ(g_Chunks, std::vector<std::string>{"PersE()"});
}

TEST_F(FigureTest, MissingDescriptorLogsAndStillPlays) {
  CEntity* e = Soldier(R"xml(<entity><AnimationAb><mapping><a id="4"/></mapping></AnimationAb></entity>)xml");
  auto* anim = e->Ability<CAnimationAb>(SLOT_ANIMATION);
  anim->PlayAnimationById(77, false);
  EXPECT_EQ(anim->GetCurrent(), nullptr);
  // The row is the game's own code-page-1251 text.
  EXPECT_NE(LogText().find("\xe4\xe5\xf1\xea\xf0\xe8\xef\xf2\xee\xf0 ( 77 | persons/soldier.xml )"), std::string::npos);
  anim->PlayAnimationById(4, false);
  ASSERT_NE(anim->GetCurrent(), nullptr);
  EXPECT_EQ(anim->GetCurrent()->id, 4);
  // A null descriptor or one without a motion starts nothing.
  AnimationDesc none;
  anim->PlayAnimationDesc(&none, false);
  anim->PlayAnimationDesc(nullptr, false);
  EXPECT_EQ(anim->GetCurrent()->id, 4);
}

TEST_F(FigureTest, MappingReadsDescriptorsCommandsAndMarkers) {
  ChunkRecorder chunks;
  // Motion 2 starts at frame 10, so its frames shift by 10.
  auto root = Xml(R"xml(<mapping>
      <group>
        <first id="2" prob="3" lookat="0" spinelookat="yes" exit="1" cool_down="2.5">
          <AnimCmd PlaySound2="12 F.wav 500 0.8" script="1 Pers.Call(1)" junk="1 x"
                   footstep_long="1 2 3 4 5 6 7 8 9 10 11"/>
          <marker><block start="5" end="10"/><damage start="1"/><block start="12" end="14" bone="Bip01"/></marker>
        </first>
      </group>
      <second id="2"/>
      <third id="x"/>
    </mapping>)xml");
  CEntity* e = Soldier("<entity/>");
  AnimationMapping mapping(root.get(), e);
  const ConfigNode* first = mapping.Root()->GetChildByPath("group/first");
  AnimationDesc* d = mapping.FindDesc(first);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(mapping.FindDescById(2), d);  // the first in document order
  EXPECT_EQ(mapping.FindDesc(mapping.Root()->GetChild("group")), nullptr);
  EXPECT_EQ(mapping.FindDesc(mapping.Root()->GetChild("third"))->id, -1);
  EXPECT_EQ(d->prob, 3);
  EXPECT_FALSE(d->lookat);
  EXPECT_TRUE(d->spinelookat);  // only 1 and 0 change a flag
  EXPECT_TRUE(d->exit);
  EXPECT_FLOAT_EQ(d->coolDown, 2.5f);

  ASSERT_NE(d->commands, nullptr);
  const auto& groups = d->commands->groups;
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].frame, 22);
  const AnimCommand& sound = groups[0].commands[0];
  EXPECT_EQ(sound.kind, ANIMCMD_PLAYSOUND);
  EXPECT_EQ(sound.wordCount, 4);
  EXPECT_EQ(sound.words[1], "f.wav");
  EXPECT_EQ(sound.words[2], "500");
  EXPECT_EQ(sound.words[3], "0.8");
  EXPECT_EQ(groups[1].frame, 11);
  ASSERT_EQ(groups[1].commands.size(), 2u);
  EXPECT_EQ(groups[1].commands[0].kind, ANIMCMD_SCRIPT);
  EXPECT_EQ(groups[1].commands[0].words[1], "Pers.Call(1)");  // scripts keep their case
  EXPECT_EQ(groups[1].commands[1].kind, ANIMCMD_FOOTSTEP);
  EXPECT_EQ(groups[1].commands[1].wordCount, 9);
  EXPECT_EQ(groups[1].commands[1].words[8], "9");

  ASSERT_NE(d->markers, nullptr);
  ASSERT_EQ(d->markers->markers.size(), 2u);  // the one without an end is skipped
  struct Probe {
    const char* name;
    float frame;
    bool inside;
  } probes[] = {{"block", 15, true}, {"block", 19.9f, true}, {"block", 20, false}, {"block", 14.9f, false},
                {"Block", 15, false}, {"block", 23, true},   {"damage", 11, false}};
  for (const Probe& pr : probes)
    EXPECT_EQ(AnimationMapping::FindMarker(*d, pr.name, pr.frame) != nullptr, pr.inside) << pr.name << pr.frame;
  EXPECT_EQ(AnimationMapping::FindMarker(*d, "block", 23)->bone, "Bip01");

  struct Kind {
    const char* name;
    int32_t kind;
  } kinds[] = {{"PLAYSOUND", 0},  {"activatetool1", 1}, {"scriptfootstep", 3}, {"footstep", 2},
               {"attachmesh", 4}, {"detachmesh", 5},    {"throwphysmesh", 6},  {"sound", -1}};
  for (const Kind& k : kinds) EXPECT_EQ(AnimCommandKindOf(k.name), k.kind) << k.name;
}

TEST(AnimCommandWindows, BothEndsAreIncluded) {
  ChunkRecorder chunks;
  AnimCommandList list;
  list.Add("script", "12 twelve");
  list.Add("script", "13 thirteen");
  list.Add("script", "  12   again");
  list.Add("script", "12");  // too few words: nothing
  ASSERT_EQ(list.groups.size(), 2u);
  list.Run(12, 12);
  EXPECT_TRUE(g_Chunks.empty());
  list.Run(11, 12);
  list.Run(13, 12);
  EXPECT_EQ(g_Chunks, (std::vector<std::string>{"twelve", "again", "twelve", "again", "thirteen"}));
}

// "activatetool" puts the named tool in the person's hand; with nine words it
// also places the tool there: words 3 to 5 its offset, 6 to 8 its turn.
TEST_F(FigureTest, ActivateToolWithNineWordsPlacesTheToolInTheHand) {
  ScopedService byName(g_App.tools.toolIdByName, [](const std::string& name) { return name == "rifle" ? 9901 : -1; });
  ScopedService load(g_App.tools.loadTool, [](int32_t, uint8_t) {});
  CEntity* e = Soldier("<entity><AnimationAb><mapping><a id=\"3\"/></mapping></AnimationAb></entity>");
  const int32_t index = e->GetPersIndex();
  HeldWeaponPlacement* w = WeaponPlacementOf(index);
  ASSERT_NE(w, nullptr);
  *w = HeldWeaponPlacement();
  const struct {
    const char* value;
    D3DXVECTOR3 offset, rotation;
  } cases[] = {{"1 rifle 5", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0)},
               {"1 rifle 5 1 2 3 10 20 30", D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(10, 20, 30)}};
  for (const auto& c : cases) {
    AnimCommandList list;
    list.entity = e;
    list.Add("activatetool", c.value);
    list.Run(0, 1.5f);
    EXPECT_EQ(PersonWeaponTool(*e->GetPers()), 9901) << c.value;
    EXPECT_EQ(w->offset, c.offset) << c.value;
    EXPECT_EQ(w->rotation, c.rotation) << c.value;
  }
  *w = HeldWeaponPlacement();
}

// A figure with feet and a throwing hand: its skeleton's world matrices are
// set by the test (translations only), relative to the person's position.
class LimbedFigureTest : public FigureTest {
 protected:
  static constexpr int32_t kModel = 901, kMesh = 902;
  static constexpr int kHips = 0, kLeftFoot = 1, kRightFoot = 2, kHand = 3;
  void SetUp() override {
    FigureTest::SetUp();
    auto m = RootFigureModel(40);
    m->bones.resize(4);
    m->bones[kLeftFoot].name = "Bip01 L Foot";
    m->bones[kRightFoot].name = "Bip01 R Foot";
    m->bones[kHand].name = "Bip01 R Finger22";
    m->boneCount = 4;
    g_Models.models[kModel] = std::move(m);
    controller_.baseModel = kModel;
    controller_.worldMatrices.assign(4, Identity());
    controller_.previousWorldMatrices.assign(4, Identity());
  }
  void TearDown() override {
    for (CEntity* e : made_) e->GetPers()->animController = nullptr;
    g_Models.models[kModel].reset();
    FigureTest::TearDown();
  }
  // The thrower (with the limbs) and a second soldier as its target.
  void MakePair() {
    const std::string xml = "<entity><AnimationAb><mapping><a id=\"3\"/></mapping></AnimationAb></entity>";
    TestDir::Write("persons/thrower.xml", xml);
    TestDir::Write("persons/aim.xml", xml);
    const int32_t thrower = Add(FigurePerson("thrower")), aim = Add(FigurePerson("aim"));
    Make(-1);
    thrower_ = manager_->GetEntity(thrower);
    aim_ = manager_->GetEntity(aim);
    made_ = {thrower_};
    Person* p = thrower_->GetPers();
    p->modelIndex = kModel;
    controller_.person = p;
    p->animController = &controller_;
    for (int32_t& a : p->attachedModels) a = -1;
  }
  void PlaceBone(int bone, const D3DXVECTOR3& at) {
    controller_.worldMatrices[size_t(bone)]._41 = at.x;
    controller_.worldMatrices[size_t(bone)]._42 = at.y;
    controller_.worldMatrices[size_t(bone)]._43 = at.z;
  }
  void Run(const char* name, const char* value) {
    AnimCommandList list;
    list.entity = thrower_;
    list.Add(name, value);
    list.Run(0, 1.5f);
  }
  static D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
  }
  PersAnimController controller_;
  CEntity* thrower_ = nullptr;
  CEntity* aim_ = nullptr;
  std::vector<CEntity*> made_;
};

// A footstep probes the ground under the foot that is set down (the lower
// one), from 5 above the person's height; without a skeleton, under the person.
TEST_F(LimbedFigureTest, FootstepProbesTheGroundUnderTheLowerFoot) {
  MakePair();
  const int32_t soundWas = GameConfig.soundOn;
  GameConfig.soundOn = 1;
  std::vector<D3DXVECTOR3> probes;
  ScopedService ray(g_App.physics.rayCastHitInfo,
                    [&](const D3DXVECTOR3& from, const D3DXVECTOR3&, float, uint32_t, D3DXVECTOR3*, D3DXVECTOR3*,
                        uint8_t*, float*) {
                      probes.push_back(from);
                      return false;
                    });
  thrower_->GetPers()->position = Vec3(100, 50, 200);
  const struct {
    D3DXVECTOR3 left, right, probe;
    bool skeleton;
  } cases[] = {{D3DXVECTOR3(-12, 9, 4), D3DXVECTOR3(12, 2, -6), D3DXVECTOR3(112, 55, 194), true},
               {D3DXVECTOR3(-12, 1, 4), D3DXVECTOR3(12, 2, -6), D3DXVECTOR3(88, 55, 204), true},
               {D3DXVECTOR3(-12, 1, 4), D3DXVECTOR3(12, 2, -6), D3DXVECTOR3(100, 55, 200), false}};
  for (const auto& c : cases) {
    PlaceBone(kLeftFoot, c.left);
    PlaceBone(kRightFoot, c.right);
    thrower_->GetPers()->animController = c.skeleton ? &controller_ : nullptr;
    probes.clear();
    Run("footstep", "1 x 0.5");
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_NEAR(probes[0].x, c.probe.x, 1e-4f);
    EXPECT_NEAR(probes[0].y, c.probe.y, 1e-4f);
    EXPECT_NEAR(probes[0].z, c.probe.z, 1e-4f);
  }
  thrower_->GetPers()->animController = &controller_;
  GameConfig.soundOn = soundWas;
}

// "throwphysmesh" throws a copy of the mesh in the hand from the hand toward
// the perception's target, lifted by 0.3 before the second normalisation, at
// the force of word 2 and spinning at random below 15 about each axis; the mesh
// stays in the hand. Without a mesh in the hand or a target nothing is thrown.
TEST_F(LimbedFigureTest, ThrowPhysMeshThrowsTheHeldMeshAtTheTarget) {
  MakePair();
  const uint8_t physicsWas = PhysicsAvailable;
  PhysicsAvailable = 1;
  auto physics = std::make_unique<Physics>();
  // The mesh: one box collider of 20 units.
  auto mesh = std::make_unique<Model>();
  mesh->loaded = 1;
  mesh->mass = 1;
  mesh->collisionBoxes[0].used = 1;
  mesh->collisionBoxes[0].halfSize = D3DXVECTOR3(10, 10, 10);
  mesh->collisionBoxCount = 1;
  g_Models.models[kMesh] = std::move(mesh);

  Person* p = thrower_->GetPers();
  p->position = Vec3(0, 0, 0);
  aim_->GetPers()->position = Vec3(0, 100, 400);
  PlaceBone(kHand, D3DXVECTOR3(0, 100, 0));
  auto* eyes = thrower_->Ability<CPerceptionAb>(SLOT_PERCEPTION);
  ASSERT_NE(eyes, nullptr);
  auto& bodies = physics->m_gameDynBodies;
  const size_t before = bodies.size();

  // No mesh in the hand, then no target, then too few words: nothing.
  eyes->target = aim_;
  Run("throwphysmesh", "1 x 10");
  p->attachedModels[kHand] = kMesh;
  eyes->target = nullptr;
  Run("throwphysmesh", "1 x 10");
  eyes->target = aim_;
  Run("throwphysmesh", "1 x");
  EXPECT_EQ(bodies.size(), before);

  Run("throwphysmesh", "1 x 10");
  ASSERT_EQ(bodies.size(), before + 1);
  GameDynamicBody* b = bodies.back();
  EXPECT_EQ(b->gameObject()->modelIndex(), kMesh);
  EXPECT_EQ(b->lifetime, 30.0f);
  const NxVec3 at = b->actor()->getGlobalPosition(), v = b->actor()->getLinearVelocity(),
               w = b->actor()->getAngularVelocity();
  EXPECT_NEAR(at.y, 1.0f, 1e-5f);  // the hand, 100 units up
  EXPECT_NEAR(at.z, 0.0f, 1e-5f);
  // Toward +z, lifted: (0, 0.3, 1) normalised, times 10.
  const float n = std::sqrt(1.09f);
  EXPECT_NEAR(v.x, 0, 1e-4f);
  EXPECT_NEAR(v.y, 3.0f / n, 1e-4f);
  EXPECT_NEAR(v.z, 10.0f / n, 1e-4f);
  for (float s : {w.x, w.y, w.z}) {
    EXPECT_GE(s, -15.0f);
    EXPECT_LT(s, 15.0f);
  }
  EXPECT_GT(std::fabs(w.x) + std::fabs(w.y) + std::fabs(w.z), 0.0f);
  EXPECT_EQ(p->attachedModels[kHand], kMesh);
  eyes->target = nullptr;
  p->attachedModels[kHand] = -1;
  physics.reset();
  g_Models.models[kMesh].reset();
  PhysicsAvailable = physicsWas;
}

TEST_F(FigureTest, BlockMarkerOfAPerson) {
  CEntity* e = Soldier(R"xml(<entity><AnimationAb><mapping>
      <a id="3"><marker><block start="4" end="8"/></marker></a></mapping></AnimationAb></entity>)xml");
  Person* p = e->GetPers();
  p->trackA.motion = MOTION_STAND;
  p->trackA.frame = 5;
  EXPECT_TRUE(IsPersonInBlockMarker(e->GetPersIndex()));
  p->trackA.frame = 8;
  EXPECT_FALSE(IsPersonInBlockMarker(e->GetPersIndex()));
  EXPECT_FALSE(IsPersonInBlockMarker(e->GetPersIndex() + 5));
}

}  // namespace
}  // namespace entitytest

namespace entitytest {
namespace {

// The demo soldiers' descriptions over the demo soldiers' own clips.
class DemoSoldierTest : public FigureTest {
 protected:
  void SetUp() override {
    FigureTest::SetUp();
    Model& m = *g_Models.models[FIGURE_MODEL];
    m.bones.clear();
    for (const meshwriter::Bone& b : demoperson::SoldierFigure().bones) m.bones.emplace_back().name = b.name;
    m.boneCount = uint32_t(m.bones.size());
    m.ownAnimSet = demoperson::SoldierAnimations();
  }
  CEntity* DemoSoldier(const char* file) {
    CEntity* e = Soldier(TestDir::Read(std::string(KAVEL_DEMO_DATA) + "/persons/" + file));
    // Each bone plays the track of its name.
    Person* p = e->GetPers();
    const Model& m = *g_Models.models[FIGURE_MODEL];
    for (size_t b = 0; b < m.bones.size(); ++b)
      for (size_t t = 0; t < m.ownAnimSet.tracks.size(); ++t)
        if (m.ownAnimSet.tracks[t].boneName == m.bones[b].name) p->boneTrackMaps[0][b] = int32_t(t);
    e->Ability<CAnimationAb>(SLOT_ANIMATION)->Init();
    return e;
  }
};

void CollectIds(const ConfigNode* node, std::vector<int>& ids) {
  if (const ConfigAttribute* id = node->GetAttribute("id")) ids.push_back(std::stoi(id->value));
  for (const ConfigNode* c : node->children) CollectIds(c, ids);
}

TEST_F(DemoSoldierTest, MappingsNameTheSoldiersClips) {
  const AnimationSet clips = demoperson::SoldierAnimations();
  for (const char* file : {"soldier_a.xml", "soldier_b.xml"}) {
    TestDir::Write("check.xml", TestDir::Read(std::string(KAVEL_DEMO_DATA) + "/persons/" + file));
    std::unique_ptr<ConfigNode> root(LoadXmlConfig("check.xml"));
    ASSERT_NE(root, nullptr) << file;
    std::vector<int> ids;
    CollectIds(root->GetChildByPath("AnimationAb/mapping"), ids);
    EXPECT_GT(ids.size(), 40u) << file;
    for (int id : ids) {
      ASSERT_LT(id, 256) << file;
      EXPECT_TRUE(clips.motions[size_t(id)].present) << file << " " << id;
    }
  }
}

TEST_F(DemoSoldierTest, WalkClipMovesFiveUnitsAFrame) {
  CEntity* e = DemoSoldier("soldier_a.xml");
  auto* anim = e->Ability<CAnimationAb>(SLOT_ANIMATION);
  ASSERT_GE(anim->rootBone, 0);
  AnimationDesc* walk = GetAnimationHelper()->soldier.GetMoveAnim(e, 0, 0, false, false);
  ASSERT_NE(walk, nullptr);
  Person* p = e->GetPers();
  const MotionEntry& m = PersonAnimSet(*p)->motions[size_t(walk->id)];
  p->position = Vec3(0, 0, 0);
  p->yaw = 0;
  p->trackA.motion = uint32_t(walk->id);
  // The soldier's mover takes each frame's step.
  Vec3 walked(0, 0, 0);
  for (float f = m.firstFrame; f + 1 <= m.lastFrame; f += 1) {
    p->trackA.lastFrame = f;
    p->trackA.frame = f + 1;
    anim->ApplyRootMotion();
    walked += anim->rootMotion;
  }
  EXPECT_NEAR(walked.x, 5.0f * (m.lastFrame - m.firstFrame), 1e-3f);
  EXPECT_NEAR(walked.z, 0.0f, 1e-3f);
  EXPECT_EQ(p->position.x, 0.0f);
}

TEST_F(DemoSoldierTest, StayPlaysTheStayClipsInTurnAndToStayArms) {
  CEntity* e = DemoSoldier("soldier_b.xml");
  auto* anim = e->Ability<CAnimationAb>(SLOT_ANIMATION);
  Person* p = e->GetPers();
  CStayBehavior stay;
  stay.SetEntity(e);
  std::set<int> played;
  for (int clip = 0; clip < 40; ++clip) {
    p->trackA.endState = 0;
    stay.Update();
    ASSERT_NE(anim->GetCurrent(), nullptr);
    played.insert(anim->GetCurrent()->id);
    p->trackA.endState = 1;
    stay.Update();
    GetGameClock()->current += 1.0f;
  }
  EXPECT_EQ(played, (std::set<int>{20, 21, 33}));

  // Taking up the rifle: the take-up clip, then armed in "avtomat".
  EXPECT_EQ(RunToStay(e, "avtomat"), 23);
  auto* rpg = e->Ability<CRpgAb>(SLOT_RPG);
  EXPECT_EQ(rpg->weaponGroup, "avtomat");
  EXPECT_TRUE(rpg->armed);
}

}  // namespace
}  // namespace entitytest
