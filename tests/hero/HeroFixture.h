/*
 * Gives each hero test a fresh global hero state whose calls to the entity, network, vehicle and
 * input services land in plain fields. The constructor replaces those callbacks with lambdas that
 * read and write the fixture's own members, so a test sets a field, runs ability updates and then
 * checks what came back. The ability set is not built up front but on first request. Game mode,
 * physics and the slow-time globals are set to known values before the hero state is created.
 */
#pragma once
// A hero state in a scratch folder with a fake hero entity: its "HP" and
// "maxHP", the entities' "HP" by index and the drain events they receive.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Hero/Abilities.h"
#include "Hero/HeroState.h"
#include "Hero/MutantAbilities.h"
#include "Misc/Console.h"
#include "Misc/FrameTime.h"
#include "Misc/SharedState.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"

struct FakeEntities {
  float heroHp = 50, heroMaxHp = 100;
  std::map<int32_t, float> hp;               // entity index -> "HP"
  float maxHp = 100;                         // every entity's "maxHP"
  std::vector<std::pair<int32_t, int>> asphyxiate;  // (entity, 1 start / 0 cancel)
  float damage = 0;
  int32_t underCrosshair = -1;
  bool multiplayer = false;
};

class HeroTest : public ::testing::Test {
 public:
  HeroTest()
      : entity_(g_App.entity), network_(g_App.network), app_(g_App.app), vehicles_(g_App.vehicles),
        tools_(g_App.tools) {
    EntityServices& e = g_App.entity;
    e.heroEntityParam = [this](const std::string& name, float* v) {
      if (name == "HP") return *v = fake.heroHp, true;
      if (name == "maxHP") return *v = fake.heroMaxHp, true;
      return false;
    };
    e.setHeroEntityParam = [this](const std::string& name, float v) {
      if (name == "HP") fake.heroHp = v;
    };
    // An entity exists only if it has an entry in the health map; without one even "maxHP" fails,
    // though that value is shared by all entities.
    e.entityParamByIndex = [this](int32_t i, const std::string& name, float* v) {
      auto it = fake.hp.find(i);
      if (it == fake.hp.end() || (name != "HP" && name != "maxHP")) return false;
      return *v = name == "HP" ? it->second : fake.maxHp, true;
    };
    e.postAsphyxiateEvent = [this](int32_t i, int value) {
      fake.asphyxiate.push_back({i, value});
      return true;
    };
    // Draining an index with no entry creates it at 0 first, so an amount of 5 leaves -5.
    e.postDrainDamage = [this](int32_t i, float amount) {
      fake.damage += amount;
      fake.hp[i] -= amount;
    };
    e.drainTargetUnderCrosshair = [this](float) { return fake.underCrosshair; };
    g_App.network.multiplayerRunning = [this] { return fake.multiplayer; };
    g_App.vehicles.currentVehicle = [] { return int32_t(-1); };
    g_App.app.actionPressed = [this](int a) { return pressed.count(a) > 0; };
    g_App.app.actionDown = [](int) { return false; };
    g_App.app.mouseInput = [this](int32_t* dx, int32_t* dy, int32_t* wheel, uint8_t*) {
      *dx = mouseDx, *dy = mouseDy, *wheel = 0;
    };
    GameMode = 2;
    PhysicsOn = 1;
    SlowMo = 0;
    SlowMoMult = 0.1f;
    FrameTime = 0.1f;
    AbilityInputBlocked = 0;
    ResetSlowMotion();
    g_HeroState = new HeroStateAbilities();
  }
  // Tests may delete and replace the global state themselves, but must leave it either null or
  // owning a live object, since it is deleted here.
  ~HeroTest() override {
    delete g_HeroState;
    g_HeroState = nullptr;
    ResetSlowMotion();
    SlowMoMult = 0.1f;
  }

  HeroStateAbilities& Hero() { return *g_HeroState; }
  // After the set is deleted, the next call builds an empty one, so earlier references must not be
  // reused.
  MutantAbilities& Set() {
    if (!Hero().abilities) Hero().CreateMutantAbilities(true);
    return *Hero().abilities;
  }
  // Frames of dt seconds (the frame time follows).
  void Run(MutantAbilities& set, float seconds, float dt = 0.1f) {
    FrameTime = dt;
    // Adding a half rounds to the nearest frame count: 0.3 s at 0.1 gives 3.5, cut to 3 updates.
    for (int i = 0, n = int(seconds / dt + 0.5f); i < n; ++i) set.Update(dt);
  }

  TestDir dir;
  FakeEntities fake;
  std::set<int> pressed;
  int32_t mouseDx = 0, mouseDy = 0;

 private:
  ScopedServiceGroup<EntityServices> entity_;
  ScopedServiceGroup<NetworkServices> network_;
  ScopedServiceGroup<ApplicationServices> app_;
  ScopedServiceGroup<VehicleServices> vehicles_;
  ScopedServiceGroup<ToolServices> tools_;
};
