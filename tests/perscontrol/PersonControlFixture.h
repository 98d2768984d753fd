/*
 * Builds a small level afresh before each test and takes it down afterwards, so that a test can
 * queue states on a person's state machine and step it by hand. SetUp fills the global person and
 * way point tables first and creates the controllers last, keeping them in g_Game. Tests then
 * reach a person, its state machine or the log text through the static helpers.
 */
#pragma once
// A level of a few persons (zeroed records in slots 0..count-1), a line of way
// points, the game clock and the renderer's world time under the test's
// control, and the level's person controllers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Control/GameMgr.h"
#include "PersonControllers/PersonControllers.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "load3d/Scene.h"
#include "persons/NakModel.h"
#include "persons/PersonSlide.h"
#include "persons/Persons.h"
#include "persons/WayPoint.h"
#include "tests/GameTime.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"

class PersonControlTest : public ::testing::Test {
 protected:
  ScopedServices services;
  ScopedGameTime gameTime_{0.0f};
  // A reference, so a test that assigns to it moves the global time itself.
  float& worldTime = g_FrameTiming.gameTime;

  void SetUp() override {
    std::filesystem::create_directories("scripts");
    SetLogMgr(new LogMgr(LOG_FILE_NAME));
    ClearPersons();
    MainHeroIndex = SecondHeroIndex = -1;
    for (int i = 0; i < 4; ++i) {
      AllocPerson(i);
      Person& p = *GetPerson(i);
      p.slotUsed = p.placed = p.spawned = 1;
      p.maxHealth = p.health = 100;
      p.trackA.motion = p.trackB.motion = 0;
      PersonWeaponTool(p) = -1;
    }
    g_Persons.count = 4;
    // Group 0: 0 (0,0,0) - 1 (100,0,0) - 2 (200,0,0); 3 (0,0,300) is in group 1.
    g_WayPoints.clear();
    const Vec3 at[4] = {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}, {0, 0, 300}};
    for (int i = 0; i < 4; ++i) {
      WayPoint w;
      w.group = i == 3 ? 1 : 0;
      w.position = at[i];
      w.enabled = 1;
      // Links run both ways along the line: point 0 gets {1}, point 1 {0, 2}, point 2 {1}. Point 3
      // gets none and stays cut off.
      if (i > 0 && i < 3) w.links.push_back(uint16_t(i - 1));
      if (i < 2) w.links.push_back(uint16_t(i + 1));
      w.linkCount = int32_t(w.links.size());
      g_WayPoints.push_back(w);
    }
    BuildWayPointRoutes();
    g_NakModels.models.clear();
    WirePersonControlServices();
    g_Game.personControllers = CallService(g_App.personControl.createPersonControllers);
  }
  void TearDown() override {
    // The controllers go first, while the persons and way points still exist.
    CallService(g_App.personControl.releasePersonControllers, g_Game.personControllers);
    g_Game.personControllers = nullptr;
    g_WayPoints.clear();
    FreePersons();
    ClearPersons();
    delete g_LogMgr;
  }

  static Person& P(int i) { return *GetPerson(i); }
  static SimpleStateMachine& M(int i) { return *FindPersonController(uint32_t(i))->stateMachine; }
  static std::string Log() { return TestDir::Read(LOG_FILE_NAME); }

  TestDir dir_;
};
