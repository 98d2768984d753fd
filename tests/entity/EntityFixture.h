#pragma once
// Entities over a person table the test builds, in a fresh working folder with
// its own HTML log; test-side brains and behaviors that record what reaches them.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Behavior.h"
#include "Entity/Brain/Brain.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Event.h"
#include "Entity/Factories.h"
#include "Control/GameMgr.h"
#include "Misc/LogMgr.h"
#include "Misc/SharedState.h"
#include "persons/Persons.h"
#include "tests/TestDir.h"

namespace entitytest {

// A person of the table: its file, type and active flag.
inline std::unique_ptr<Person> MakePerson(const std::string& file, int32_t type, uint8_t active = 1) {
  auto p = std::make_unique<Person>();
  std::snprintf(p->fileName, sizeof p->fileName, "%s", file.c_str());
  PersonType(*p) = type;
  p->active = active;
  return p;
}

// The active entity of the running entity manager with the given name (null
// when there is none).
inline CEntity* ActiveEntityNamed(const std::string& name) {
  const CEntityManager* m = GetEntityManager();
  if (!m) return nullptr;
  for (int32_t i : m->ActiveList())
    if (CEntity* e = m->GetEntity(i); e && e->name == name) return e;
  return nullptr;
}

// A place on room A's floor in sight of its soldiers: the fighting soldier
// (soldier_c, in the pillar's shadow, looking east) and soldier A on his patrol
// there, with nothing between. The demo's start is out of their sight, so the
// checks of their fights put the hero here first.
inline const Vec3 kInRoomASoldiersSight(700, 0, 300);
inline int PutHeroInRoomASoldiersSight() {
  const CEntityManager* m = GetEntityManager();
  CEntity* hero = m ? m->GetPlayer() : nullptr;
  return hero ? SetEntityPosition(hero, kInRoomASoldiersSight) : 0;
}

// Room A's fighting soldier (soldier_c) out in the room's south-east corner,
// at (760, 0, 110), turned to see the hero's start across the room with
// nothing between (a scene yaw of 104 degrees, as a person's yaw): the checks
// of a soldier that sees the hero at his start put it there.
inline int PutSoldierCInSightOfTheStart() {
  CEntity* soldier = ActiveEntityNamed("soldier_c");
  if (!soldier || !soldier->GetPers() || SetEntityPosition(soldier, Vec3(760, 0, 110)) != 1) return 0;
  soldier->GetPers()->yaw = 104.0f * TWO_PI_F / 360.0f - 3.0f * HALF_PI_F;
  return 1;
}

// A brain that records the events offered to it and answers `handles`.
class RecordingBrain : public CBrain {
 public:
  explicit RecordingBrain(int32_t type = 100, bool handles = false) : CBrain(type, "RecordingBrain"), handles(handles) {}
  void Update() override { ++updates; }
  bool OnEvent(CEvent* e) override {
    seen.push_back(e->type);
    if (onEvent) onEvent(e);
    return handles;
  }
  bool RunsWithoutAi() const override { return body; }
  bool handles;
  bool body = false;  // one of the brains that go on while "disable_ai" is on
  int updates = 0;
  std::vector<int32_t> seen;
  std::function<void(CEvent*)> onEvent;
};

// A behavior whose type, interruptibility and end the test chooses; it counts
// what the ability does with it (into a record that outlives it).
struct BehaviorLog {
  int activations = 0, updates = 0, merges = 0, deleted = 0;
};
class TestBehavior : public CBehavior {
 public:
  TestBehavior(BehaviorLog& log, int32_t type = BEHAVIOR_MOVE, bool interruptible = true, bool finishes = false)
      : CBehavior(type, "TestBehavior"), log(log), finishes(finishes) {
    this->interruptible = interruptible;
  }
  ~TestBehavior() override { ++log.deleted; }
  void Activate() override { ++log.activations; }
  bool Update() override {
    ++log.updates;
    return finishes;
  }
  void MergeFrom(CBehavior* newer) override {
    ++log.merges;
    delete newer;
  }
  bool OnEvent(CEvent* e) override {
    ++events;
    return true;
  }
  BehaviorLog& log;
  bool finishes;
  int events = 0;
};

// The rows of the test's HTML log.
inline std::string LogText() { return TestDir::Read("scripts/entity_test.html"); }

class EntityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories("scripts");
    SetLogMgr(new LogMgr("scripts/entity_test.html"));
    RegisterAiFactories();
    savedMode_ = GameMode;
  }
  void TearDown() override {
    g_Game.entityManager = nullptr;
    manager_.reset();
    GameMode = savedMode_;
    delete SetLogMgr(nullptr);
  }
  // Adds a person to the table the test's manager reads.
  int32_t Add(std::unique_ptr<Person> p) {
    const int32_t i = table_.count++;
    table_.persons[size_t(i)] = std::move(p);
    return i;
  }
  // A manager over the table, installed as the game's.
  CEntityManager& Make(int32_t hero, const std::string& scene = "scenes/level.scn") {
    manager_ = std::make_unique<CEntityManager>(table_.count);
    g_Game.entityManager = manager_.get();
    manager_->CreateEntities(table_, hero, scene);
    return *manager_;
  }
  // An entity of the manager with a recording brain added to its brain ability.
  RecordingBrain* Brain(int32_t index, int32_t type = 100, bool handles = false) {
    auto* b = new RecordingBrain(type, handles);
    manager_->GetEntity(index)->Ability<CBrainAb>(SLOT_BRAIN)->AddBrain(b);
    return b;
  }

  // A record for a test behavior that lives as long as the test's manager.
  BehaviorLog& NewLog() { return logs_.emplace_back(); }

  TestDir dir_;
  std::deque<BehaviorLog> logs_;
  PersonTable table_;
  std::unique_ptr<CEntityManager> manager_;
  int32_t savedMode_ = 2;
};

}  // namespace entitytest
