// The level's doors (use from either side, the locked door's sound and code
// lock, self-opening doors and their second wing, the saved record) and the
// mine traps (arming, a shot, a beam that finds nothing, the game manager's
// removal).
#include <memory>
#include <cfloat>
#include <fstream>
#include <sstream>

#include "Entity/EntityWiring.h"
#include "Entity/Misc/AIObjDoor.h"
#include "Entity/Misc/AIObjInteractive.h"
#include "Entity/Misc/AIObjMineTrap.h"
#include "Entity/Misc/EntitySound.h"
#include "Entity/Save/EntitySave.h"
#include "Control/EntityMgr.h"
#include "Control/GameMgr.h"
#include "Misc/GameConfig.h"
#include "PhysX/BodyServices.h"
#include "load3d/Scene.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/entity/EntityFixture.h"
#include "persons/PersonSlots.h"

namespace entitytest {
namespace {

std::vector<std::string> g_Sounds;
bool RecordSound(const std::string& file, const Vec3&, float, float) {
  g_Sounds.push_back(file);
  return true;
}

class FakeLock : public DoorCodeLock {
 public:
  void Show() override { showing = true; }
  void Hide() override { showing = false; }
  bool Update(float) override {
    ++updates;
    return !locked;
  }
  int32_t GetState() const override { return locked ? (showing ? WAITING : CLOSED) : UNLOCKED; }
  bool IsLocked() const override { return locked; }
  bool IsClosed() const override { return !showing; }
  bool showing = false, locked = true;
  int updates = 0;
};

class DoorsMinesTest : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    g_Sounds.clear();
    oldPlayer_ = std::make_unique<ScopedService<decltype(g_App.sound.playSoundAt)>>(g_App.sound.playSoundAt, RecordSound);
    savedSound_ = GameConfig.soundOn;
    GameConfig.soundOn = 1;
    savedHero_ = MainHeroIndex;
    auto hero = std::make_unique<Person>();
    hero->slotUsed = 1;
    g_Persons.persons[0] = std::move(hero);
    NotePersonFilled(0);
    g_Persons.count = 1;
    MainHeroIndex = 0;
  }
  void TearDown() override {
    g_Game.aiObjects = nullptr;
    markers_.reset();
    g_NakModels.models.clear();
    g_Scene.nakPhysics.clear();
    ClearModelTable();
    g_Persons.persons[0].reset();
    g_Persons.count = 0;
    MainHeroIndex = savedHero_;
    GameConfig.soundOn = savedSound_;
    oldPlayer_.reset();
    EntityTest::TearDown();
  }
  int32_t Place(uint32_t kind, const Vec3& at, const char* name = "") {
    auto m = std::make_unique<Model>();
    m->loaded = 1;
    m->modelKind = kind;
    const int32_t slot = g_Models.count;
    g_Models.models[size_t(g_Models.count++)] = std::move(m);
    NakModel n = NewNakModel();
    n.active = 1;
    n.model = slot;
    n.position = at;
    n.motion = 0;
    std::snprintf(n.instanceName, sizeof n.instanceName, "%s", name);
    g_NakModels.models.push_back(n);
    g_Scene.nakPhysics.emplace_back(kJointSlots * kJointSlotSize, 0);
    return int32_t(g_NakModels.models.size()) - 1;
  }
  SpecAIObjectsManager& Build() {
    markers_ = std::make_unique<SpecAIObjectsManager>();
    g_Game.aiObjects = markers_.get();
    return *markers_;
  }
  AIObjDoor* Door(int32_t n) {
    std::vector<SpecAIObject*> doors;
    markers_->FindByKind(AIOBJ_DOOR, doors);
    return static_cast<AIObjDoor*>(doors.at(size_t(n)));
  }
  void HeroAt(const Vec3& p) { g_Persons.persons[0]->position = p; }

  std::unique_ptr<SpecAIObjectsManager> markers_;
  std::unique_ptr<ScopedService<decltype(g_App.sound.playSoundAt)>> oldPlayer_;
  int32_t savedSound_ = 0, savedHero_ = -1;
};

TEST_F(DoorsMinesTest, HingedDoorUseFromEitherSide) {
  Place(MODEL_KIND_HINGED_DOOR, Vec3(0, 0, 0));
  Build();
  AIObjDoor& door = *Door(0);
  EXPECT_EQ(door.name, "Door [0]");
  door.openSound = "open.wav", door.closeSound = "close.wav";
  const Vec3 plusSide(100, 0, 0), minusSide(-100, 0, 10);

  // Standing open in pose 5, the hero on side +1: the use closes the door,
  // a use while it closes does nothing, and once closed it opens the other way.
  door.SetAnimation(5);
  door.state = AIObjDoor::Open;
  EXPECT_TRUE(door.CanOpenToward(plusSide));
  EXPECT_FALSE(door.CanOpenToward(minusSide));
  door.OpenToward(plusSide);
  EXPECT_EQ(door.Animation(), 2);
  EXPECT_EQ(door.state, AIObjDoor::Closed);
  door.OpenToward(plusSide);
  EXPECT_EQ(door.Animation(), 2);
  EXPECT_FALSE(door.CanOpenToward(plusSide));
  door.SetAnimation(0);
  door.OpenToward(plusSide);
  EXPECT_EQ(door.Animation(), 3);
  EXPECT_EQ(door.state, AIObjDoor::Open);
  EXPECT_EQ(g_Sounds, (std::vector<std::string>{"close.wav", "open.wav"}));

  // From side -1 a closed door opens with animation 1; pose 6 closes for side -1.
  door.SetAnimation(0);
  door.state = AIObjDoor::Closed;
  door.OpenToward(minusSide);
  EXPECT_EQ(door.Animation(), 1);
  // Pose 6 closes for a person on its side -1 only (turned by the pose-6 direction).
  door.SetAnimation(6);
  EXPECT_FALSE(door.CanOpenToward(Vec3(-100, 0, 0)));
  door.OpenToward(Vec3(-100, 0, 0));
  EXPECT_EQ(door.Animation(), 6);
  door.OpenToward(Vec3(100, 0, 0));
  EXPECT_EQ(door.Animation(), 4);
}

TEST_F(DoorsMinesTest, LockedDoorSoundAndCodeLock) {
  FakeLock* made = nullptr;
  ScopedService lockMaker(g_App.handheld.makeCodeLock, [&](const std::string& file) -> DoorCodeLock* {
    EXPECT_EQ(file, "locks/door_a.xml");
    return made = new FakeLock();
  });
  Place(MODEL_KIND_HINGED_DOOR, Vec3(0, 0, 0), "locks/door_a.xml");
  Build();
  AIObjDoor& door = *Door(0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(door.state, AIObjDoor::Locked);
  door.selfOpened = 1;

  // The timer runs while nobody tries the door: the first try sounds, a
  // second within 1.5 s does not, one after it does.
  HeroAt(Vec3(1000, 0, 0));
  door.Update(2.0f);
  door.OpenToward(Vec3(100, 0, 0));
  door.Update(1.0f);
  door.OpenToward(Vec3(100, 0, 0));
  door.Update(0.6f);
  door.OpenToward(Vec3(100, 0, 0));
  EXPECT_EQ(g_Sounds.size(), 2u);
  EXPECT_EQ(g_Sounds[0], "sounds/objects/doors/zakrito/metal.wav");
  EXPECT_EQ(door.Animation(), 0);

  // The lock screen shows within 250 of the hero and hides beyond it.
  HeroAt(Vec3(249, 0, 0));
  door.Update(0.1f);
  EXPECT_TRUE(made->showing);
  HeroAt(Vec3(251, 0, 0));
  door.Update(0.1f);
  EXPECT_FALSE(made->showing);
  EXPECT_EQ(door.state, AIObjDoor::Locked);

  // Solved: closed and unlocked, and it never opens by itself, even with the
  // hero beside it and the self-opened flag set.
  made->locked = false;
  HeroAt(Vec3(50, 0, 0));
  door.Update(0.1f);
  EXPECT_EQ(door.state, AIObjDoor::Closed);
  door.Update(0.1f);
  EXPECT_EQ(door.Animation(), 0);
  door.OpenToward(Vec3(100, 0, 0));
  EXPECT_EQ(door.Animation(), 3);
}

TEST_F(DoorsMinesTest, SelfOpeningDoorsAndTheirWing) {
  const int32_t hinged = Place(MODEL_KIND_HINGED_DOOR, Vec3(0, 0, 0));
  const int32_t sliding = Place(MODEL_KIND_SLIDING_DOOR, Vec3(2000, 0, 0));
  const int32_t wing = Place(0, Vec3(2100, 0, 0));
  JointSlot link;
  link.used = 1;
  link.linked = wing;
  WriteJointSlot(g_Scene.nakPhysics[size_t(sliding)].data(), 0, link);
  g_NakModels.models[size_t(Place(MODEL_KIND_HINGED_DOOR, Vec3(0, 0, 900)))].doorExcluded = 1;
  Build();
  ASSERT_EQ(markers_->markers.count(AIOBJ_DOOR), 2u);
  AIObjDoor& door = *Door(0);
  AIObjDoor& slider = *Door(1);
  EXPECT_EQ(slider.linkedInstance, wing);
  EXPECT_EQ(door.modelInstance, hinged);

  // A sliding door opens with its wing while someone is near and closes when nobody is.
  HeroAt(Vec3(2400, 0, 0));
  slider.Update(0.1f);
  EXPECT_EQ(slider.Animation(), 1);
  EXPECT_EQ(g_NakModels.models[size_t(wing)].motion, 1);
  slider.SetAnimation(3);
  HeroAt(Vec3(3000, 0, 0));
  slider.Update(0.1f);
  EXPECT_EQ(slider.Animation(), 2);
  EXPECT_EQ(g_NakModels.models[size_t(wing)].motion, 2);
  // Locked, it does not move.
  slider.SetAnimation(0);
  slider.state = AIObjDoor::Locked;
  HeroAt(Vec3(2000, 0, 0));
  slider.Update(0.1f);
  EXPECT_EQ(slider.Animation(), 0);

  // A self-opened hinged door opens for the hero and closes once he has gone.
  door.Update(0.1f);
  EXPECT_EQ(door.Animation(), 0);
  door.selfOpened = 1;
  HeroAt(Vec3(100, 0, 0));
  door.Update(0.1f);
  EXPECT_EQ(door.Animation(), 3);
  door.SetAnimation(6);
  HeroAt(Vec3(1000, 0, 0));
  door.Update(0.1f);
  EXPECT_EQ(door.Animation(), 4);
  EXPECT_EQ(door.state, AIObjDoor::Closed);
}

TEST_F(DoorsMinesTest, InteractiveObjectDefinitionsAndSector) {
  std::filesystem::create_directories("objects");
  std::ofstream("objects/lever.xml") << "<o><use_point tool_name=\"Crowbar\" person_angle=\"90\" "
                                        "use_point=\"0 0 1 7\"/><person_sector maximal_distance=\"4\"/>"
                                        "<object_sector sector_angle=\"30\"/><motions object_motion=\"2\"/>"
                                        "<script script=\"x = 1\"/></o>";
  std::ofstream("objects/no_use_point.xml") << "<o><motions object_motion=\"2\"/></o>";
  Place(MODEL_KIND_INTERACTIVE, Vec3(100, 0, 200), "objects/lever.xml");
  Place(MODEL_KIND_INTERACTIVE, Vec3(0, 0, 0), "objects/no_use_point.xml");
  Place(MODEL_KIND_INTERACTIVE, Vec3(0, 0, 0), "objects/missing.xml");
  Build();
  std::vector<SpecAIObject*> objects;
  ASSERT_TRUE(markers_->FindByKind(AIOBJ_INTERACTIVE, objects));
  ASSERT_EQ(objects.size(), 2u);  // the file without "use_point" makes no object
  EXPECT_NE(LogText().find("element, the object is skipped"), std::string::npos);

  auto& lever = *static_cast<AIObjInteractive*>(objects[0]);
  EXPECT_EQ(lever.toolName, "crowbar");
  EXPECT_EQ(lever.usePoint, Vec3(100, 0, 300));  // the first three words, metres
  EXPECT_FLOAT_EQ(lever.maximalDistance, 400);
  EXPECT_FLOAT_EQ(lever.minimalDistance, 50);
  EXPECT_FLOAT_EQ(lever.personAngle, 90);
  EXPECT_EQ(lever.objectMotion, 2);
  EXPECT_EQ(lever.script, "x = 1");
  auto& plain = *static_cast<AIObjInteractive*>(objects[1]);
  EXPECT_EQ(plain.usePoint, Vec3(0, 0, 0));
  EXPECT_FLOAT_EQ(plain.sectorHalfAngle, 45);

  // The sector ignores height; without a physics body nothing is posted.
  EXPECT_TRUE(lever.InSector(Vec3(300, 900, 250)));
  EXPECT_FALSE(lever.InSector(Vec3(300, 0, 400)));
  EXPECT_FALSE(lever.InSector(Vec3(0, 0, 200)));
  EXPECT_EQ(lever.GetCameraDistance(), FLT_MAX);
  const size_t before = CEventDispatcher::Get().PendingCount();
  markers_->Update(0.1f);
  EXPECT_EQ(CEventDispatcher::Get().PendingCount(), before);
}

TEST_F(DoorsMinesTest, DoorRecordRoundTripAndDamagedRecord) {
  Place(MODEL_KIND_HINGED_DOOR, Vec3(0, 0, 0));
  Build();
  AIObjDoor& door = *Door(0);
  door.state = AIObjDoor::Locked;
  door.selfOpened = 1;
  door.openDistance = 321;
  door.openSound = "a.wav";
  door.soundTimer = 7;
  std::stringstream saved;
  markers_->Save(saved);
  const std::string record = saved.str();

  Build();
  std::istringstream in(record);
  markers_->Load(in);
  EXPECT_FALSE(in.fail());
  AIObjDoor& loaded = *Door(0);
  EXPECT_EQ(loaded.state, AIObjDoor::Locked);
  EXPECT_EQ(loaded.selfOpened, 1);
  EXPECT_FLOAT_EQ(loaded.openDistance, 321);
  EXPECT_EQ(loaded.openSound, "a.wav");
  EXPECT_FLOAT_EQ(loaded.soundTimer, 7);

  // A cut record changes nothing and says so.
  Build();
  std::istringstream cut(record.substr(0, record.size() - 3));
  markers_->Load(cut);
  EXPECT_TRUE(cut.fail());
  EXPECT_EQ(Door(0)->state, AIObjDoor::Closed);
  EXPECT_FLOAT_EQ(Door(0)->openDistance, 500);
}

// The markers' file of a saved game: two doors in the markers' order, one
// still locked, one whose lock was solved; a cut file changes no door.
TEST_F(DoorsMinesTest, AiObjectsFileKeepsLockedAndSolvedDoors) {
  std::vector<FakeLock*> made;
  ScopedService lockMaker(g_App.handheld.makeCodeLock, [&](const std::string&) -> DoorCodeLock* {
    made.push_back(new FakeLock());
    return made.back();
  });
  Place(MODEL_KIND_HINGED_DOOR, Vec3(0, 0, 0), "locks/door_a.xml");
  Place(MODEL_KIND_HINGED_DOOR, Vec3(2000, 0, 0), "locks/door_b.xml");
  Build();
  ASSERT_EQ(made.size(), 2u);
  HeroAt(Vec3(1000, 0, 0));
  made[1]->locked = false;
  Door(1)->Update(0.1f);
  ASSERT_EQ(Door(1)->state, AIObjDoor::Closed);
  Door(0)->openDistance = 123;
  Door(1)->openSound = "b.wav";
  std::stringstream saved;
  ASSERT_TRUE(SaveAiObjects(*markers_, saved));

  made.clear();
  Build();  // the level again: both doors locked
  std::istringstream in(saved.str());
  ASSERT_TRUE(LoadAiObjects(*markers_, in));
  EXPECT_EQ(Door(0)->state, AIObjDoor::Locked);
  EXPECT_FLOAT_EQ(Door(0)->openDistance, 123);
  EXPECT_EQ(Door(1)->state, AIObjDoor::Closed);
  EXPECT_EQ(Door(1)->openSound, "b.wav");
  // The solved door stays unlocked (its new lock is not asked) and never
  // opens by itself.
  HeroAt(Vec3(2050, 0, 0));
  Door(1)->Update(0.1f);
  Door(1)->Update(0.1f);
  EXPECT_EQ(Door(1)->state, AIObjDoor::Closed);
  EXPECT_EQ(Door(1)->Animation(), 0);

  made.clear();
  Build();
  const std::string bytes = saved.str();
  std::istringstream cut(bytes.substr(0, bytes.size() - 5));
  EXPECT_FALSE(LoadAiObjects(*markers_, cut));
  EXPECT_EQ(Door(1)->state, AIObjDoor::Locked);
  EXPECT_FLOAT_EQ(Door(0)->openDistance, 500);
}

TEST_F(DoorsMinesTest, MineTrapArmsExplodesOnceAndIsRemoved) {
  Build();
  EntityMgr registry;
  g_Game.registry = &registry;
  std::vector<std::string> explosions;
  ScopedService blast(g_App.combat.createExplosion,
                      [&](const std::string& name, const D3DXVECTOR3&, int32_t, int) { explosions.push_back(name); });
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 10, 20, 30);
  AIObjMineTrap* trap = CreateMineTrap(world);
  ASSERT_NE(trap, nullptr);
  EXPECT_EQ(FindMineTrap(trap->id), trap);
  EXPECT_EQ(trap->position, Vec3(10, 20, 30));
  EXPECT_EQ(registry.SelfRemovableCount(), 1u);

  // A shot while arming does nothing; the trap arms after three seconds.
  GetGameClock()->frameDelta = 1.0f;
  trap->Detonate();
  for (int i = 0; i < 3; ++i) markers_->Update(1.0f);
  EXPECT_EQ(trap->state, AIObjMineTrap::Arming);
  markers_->Update(1.0f);
  EXPECT_EQ(trap->state, AIObjMineTrap::Armed);
  EXPECT_TRUE(explosions.empty());

  // Its placement ray found nothing (no physics here), so its beam reads as
  // broken at the first armed update: "Grenade" once, then finished.
  markers_->Update(1.0f);
  markers_->Update(1.0f);
  markers_->Update(1.0f);
  EXPECT_EQ(explosions, std::vector<std::string>{"Grenade"});
  EXPECT_TRUE(trap->IsFinished());

  // The game manager's removal deletes it, and it leaves the markers.
  registry.Update(0.1f);
  EXPECT_EQ(registry.SelfRemovableCount(), 0u);
  EXPECT_EQ(markers_->markers.count(AIOBJ_MINE_TRAP), 0u);
  g_Game.registry = nullptr;
}

TEST_F(DoorsMinesTest, ShotsReachTrapsAndDoorsThroughTheServices) {
  Place(MODEL_KIND_HINGED_DOOR, Vec3(0, 0, 0));
  Build();
  ScopedServices services;
  WireMarkerServices();
  D3DXMATRIX world;
  D3DXMatrixIdentity(&world);
  ASSERT_NE(CreateMineTrap(world), nullptr);
  std::vector<SpecAIObject*> traps;
  ASSERT_TRUE(markers_->FindByKind(AIOBJ_MINE_TRAP, traps));
  auto* trap = static_cast<AIObjMineTrap*>(traps[0]);
  EXPECT_EQ(trap->owner.objectIndex, trap->id);
  trap->state = AIObjMineTrap::Armed;
  g_App.entity.detonateMineTrap(trap->id + 1, 100);
  EXPECT_EQ(trap->state, AIObjMineTrap::Armed);
  g_App.entity.detonateMineTrap(trap->id, 100);
  EXPECT_EQ(trap->state, AIObjMineTrap::Exploding);
  delete trap;  // takes itself out of the markers
  EXPECT_EQ(markers_->markers.count(AIOBJ_MINE_TRAP), 0u);

  // The hero state's door handling addresses doors by their placed model.
  EXPECT_EQ(g_App.entity.doorsWithin(D3DXVECTOR3(0, 0, 400), 500), std::vector<int32_t>{0});
  EXPECT_TRUE(g_App.entity.doorsWithin(D3DXVECTOR3(0, 0, 600), 500).empty());
  EXPECT_TRUE(g_App.entity.doorCanOpenToward(0, D3DXVECTOR3(100, 0, 0)));
  g_App.entity.openDoorToward(0, D3DXVECTOR3(100, 0, 0));
  EXPECT_EQ(Door(0)->Animation(), 3);
  GameMode = 3;
  g_App.entity.highlightDoor(0);
  EXPECT_EQ(g_NakModels.models[0].shieldOn, 1);
  g_App.entity.unhighlightDoors();
  EXPECT_EQ(g_NakModels.models[0].shieldOn, 0);
}

}  // namespace
}  // namespace entitytest
